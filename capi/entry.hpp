// The trampoline of every entry point: runs the body, and turns a Python error
// that travelled up as `PyErrOccurred` (or any other C++ exception) back into
// "error set, return NULL", with a traceback entry that names the entry point.
#pragma once

#include "ref.hpp"

namespace capi {

// Where an entry point lives, for its traceback entry.
struct Site {
    const char* qualname;  // "Module.function"
    const char* file;
    int line;
};

// Adds a traceback entry for `site` to the Python error that is set.
void add_traceback(const Site& site, PyObject* globals);

// Sets the Python error for the C++ exception being handled: none for
// `PyErrOccurred` (it is set already), MemoryError for bad_alloc, OSError for
// a system error of the operating system (with its errno), RuntimeError with
// the text of any other. Call it only in a catch block.
void set_error_from_exception();

template <class Body>
PyObject* entry(const Site& site, PyObject* module, Body&& body) {
    try {
        return body().release();
    } catch (...) {
        set_error_from_exception();
    }
    add_traceback(site, PyModule_GetDict(module));
    return nullptr;
}

}  // namespace capi
