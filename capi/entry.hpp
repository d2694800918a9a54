// The trampoline of every entry point: runs the body, and turns a Python error
// that travelled up as `PyErrOccurred` back into "error set, return NULL",
// with a traceback entry that names the entry point. Any other C++ exception
// becomes a Python one there too, so that none reaches the interpreter.
#pragma once

#include "ref.hpp"

#include <cstring>
#include <exception>
#include <new>
#include <system_error>

namespace capi {

// Where an entry point lives, for its traceback entry.
struct Site {
    const char* qualname;  // "Module.function"
    const char* file;
    int line;
};

// Adds a traceback entry for `site` to the Python error that is set.
void add_traceback(const Site& site, PyObject* globals);

// Sets the Python error that stands for the C++ exception being handled (to
// be called in a catch block): MemoryError for bad_alloc, OSError (with its
// errno) for a system error of the operating system, RuntimeError for any
// other, with the exception's text.
inline void set_error_of_exception() {
    auto set = [](PyObject* type, const char* text) {
        PyObject* message = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)),
                                                 "replace");
        if (!message) return;  // the decoding's own error is set
        PyErr_SetObject(type, message);
        Py_DECREF(message);
    };
    try {
        throw;
    } catch (std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (std::system_error& error) {
        const std::error_category& category = error.code().category();
        if (category == std::system_category() || category == std::generic_category()) {
            // OSError(errno, text) picks the subclass of the errno, as Python's own calls do.
            PyObject* raised = PyObject_CallFunction(PyExc_OSError, "is", error.code().value(),
                                                     error.what());
            if (!raised) return;
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised)), raised);
            Py_DECREF(raised);
        } else {
            set(PyExc_RuntimeError, error.what());
        }
    } catch (std::exception& error) {
        set(PyExc_RuntimeError, error.what());
    } catch (...) {
        set(PyExc_RuntimeError, "unknown C++ exception");
    }
}

template <class Body>
PyObject* entry(const Site& site, PyObject* module, Body&& body) {
    try {
        return body().release();
    } catch (PyErrOccurred&) {
    } catch (...) {
        set_error_of_exception();
    }
    add_traceback(site, PyModule_GetDict(module));
    return nullptr;
}

}  // namespace capi
