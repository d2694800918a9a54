#include "entry.hpp"

#include <frameobject.h>

#include <cstring>
#include <exception>
#include <new>
#include <system_error>

namespace capi {

namespace {

// The file's name without its folders (either separator: a Windows build
// names its sources with backslashes).
const char* base_name(const char* file) {
    const char* name = file;
    for (const char* c = file; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return name;
}

}  // namespace

void add_traceback(const char* qualname, SourceSite where, PyObject* globals) {
    // The code object and frame are made with the error put aside, so that
    // their own allocation sees a clean error state; if making them fails,
    // the original error is kept without the entry.
    PyObject* error = PyErr_GetRaisedException();
    const char* file = where.file ? base_name(where.file) : "<unknown>";
    PyCodeObject* code = PyCode_NewEmpty(file, qualname, where.line);
    PyFrameObject* frame = nullptr;
    if (code) frame = PyFrame_New(PyThreadState_Get(), code, globals, nullptr);
    PyErr_Clear();
    PyErr_SetRaisedException(error);
    if (frame) PyTraceBack_Here(frame);
    Py_XDECREF(frame);
    Py_XDECREF(code);
}

namespace {

// Sets an error of `type` with `text`, decoded as UTF-8 (bytes that are not
// UTF-8 replaced).
void set_text(PyObject* type, const char* text) {
    PyObject* message =
        PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace");
    if (!message) return;  // the decoding's own error is set
    PyErr_SetObject(type, message);
    Py_DECREF(message);
}

}  // namespace

SourceSite set_error_from_exception(SourceSite otherwise) {
    try {
        throw;
    } catch (PyErrOccurred& error) {
        if (error.where.file) return error.where;
    } catch (std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (std::system_error& error) {
        const std::error_category& category = error.code().category();
        if (category == std::system_category() || category == std::generic_category()) {
            // OSError(errno, text) picks the subclass of the errno, as Python's own calls do.
            PyObject* raised =
                PyObject_CallFunction(PyExc_OSError, "is", error.code().value(), error.what());
            if (!raised) return otherwise;
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised)), raised);
            Py_DECREF(raised);
        } else {
            set_text(PyExc_RuntimeError, error.what());
        }
    } catch (std::exception& error) {
        set_text(PyExc_RuntimeError, error.what());
    } catch (...) {
        // No C++ exception: a thread being ended (the interpreter ends a
        // daemon thread that wakes while it finalizes with pthread_exit, which
        // unwinds its stack). The unwinding goes on, and the interpreter,
        // taken apart by then, is not touched.
        if (!std::current_exception()) throw;
        set_text(PyExc_RuntimeError, "unknown C++ exception");
    }
    return otherwise;
}

}  // namespace capi
