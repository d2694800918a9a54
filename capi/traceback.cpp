#include "entry.hpp"

#include <frameobject.h>

namespace capi {

void add_traceback(const Site& site, PyObject* globals) {
    // The code object and frame are made with the error put aside, so that
    // their own allocation sees a clean error state; if making them fails,
    // the original error is kept without the entry.
    PyObject* error = PyErr_GetRaisedException();
    PyCodeObject* code = PyCode_NewEmpty(site.file, site.qualname, site.line);
    PyFrameObject* frame = nullptr;
    if (code) frame = PyFrame_New(PyThreadState_Get(), code, globals, nullptr);
    PyErr_Clear();
    PyErr_SetRaisedException(error);
    if (frame) PyTraceBack_Here(frame);
    Py_XDECREF(frame);
    Py_XDECREF(code);
}

}  // namespace capi
