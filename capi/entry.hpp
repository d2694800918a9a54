// The trampoline of every entry point: runs the body, and turns a Python error
// that travelled up as `PyErrOccurred` back into "error set, return NULL",
// with a traceback entry that names the entry point.
#pragma once

#include "ref.hpp"

#include <new>

namespace capi {

// Where an entry point lives, for its traceback entry.
struct Site {
    const char* qualname;  // "Module.function"
    const char* file;
    int line;
};

// Adds a traceback entry for `site` to the Python error that is set.
void add_traceback(const Site& site, PyObject* globals);

template <class Body>
PyObject* entry(const Site& site, PyObject* module, Body&& body) {
    try {
        return body().release();
    } catch (PyErrOccurred&) {
    } catch (std::bad_alloc&) {
        PyErr_NoMemory();
    }
    add_traceback(site, PyModule_GetDict(module));
    return nullptr;
}

}  // namespace capi
