// What the modules read of the interpreter beyond its documented C API, all of
// it here: each read is of CPython 3.12, the one interpreter the modules are
// built for, as the headers they are compiled against lay it out.
//
//  - has_thread_state: whether the calling thread has a thread state, by the
//    interpreter's unchecked getter (PyThreadState_Get aborts without one);
//    the references and the lock guard of this layer ask it.
//  - as_long: a compact int's value, read from the object's own tag and
//    digit (cpython/longintrepr.h) rather than through PyLong_AsLong.
//  - c_function: the C function behind a method descriptor (PyMethodDescrObject,
//    its PyMethodDef and owning type), to call it without the descriptor.
//  The last two are the estimate's speed (strategy/native_draw): a spin drawn
//  by the generator's C getrandbits, called straight, its small result read
//  in place; the benchmark's baseline (bench/draws.cpp) draws the same way.
//
// Proved on Linux and on Windows by the tests' layout probe beside this file
// (interpreter_internals_probe.cpp, the test module tessaro_layout_probe): it
// compiles these reads and the layouts they rely on, and
// tests/test_platform_layout.py holds both against the running interpreter
// (sizes and offsets against its own type sizes, each read against what
// Python says of the same object) and checks that no other source reads the
// interpreter's internals. The estimate's native draws, built on the last two
// reads, are held to the interpreter's own draws by tests/test_native_generator.py
// and tests/test_native_path.py; a thread ended while the interpreter
// finalizes, which unwinds with no thread state, by tests/test_threads.py.
#pragma once

#include <Python.h>
#include <cpython/longintrepr.h>
#include <descrobject.h>

namespace capi {

// False in a thread that the interpreter ends while it finalizes: it unwinds
// its stack without a thread state (and without the GIL).
inline bool has_thread_state() { return _PyThreadState_UncheckedGet() != nullptr; }

// The value of an int object: a compact one (a single digit, as every small
// number is) read straight from it, any other by PyLong_AsLong (-1 with an
// error set when it does not fit a long).
inline long as_long(PyObject* number) {
    const PyLongObject* n = reinterpret_cast<const PyLongObject*>(number);
    return PyUnstable_Long_IsCompact(n) ? static_cast<long>(PyUnstable_Long_CompactValue(n))
                                        : PyLong_AsLong(number);
}

// The C function of a method that `type` itself defines in C with exactly
// these calling flags (METH_O, METH_NOARGS...), to be called as that
// signature says; NULL for anything else (a Python function, another type's
// method, other flags).
inline PyCFunction c_function(PyObject* descriptor, PyObject* type, int flags) {
    if (!descriptor || !Py_IS_TYPE(descriptor, &PyMethodDescr_Type)) return nullptr;
    const PyMethodDescrObject* method = reinterpret_cast<const PyMethodDescrObject*>(descriptor);
    if (reinterpret_cast<PyObject*>(PyDescr_TYPE(method)) != type) return nullptr;
    return method->d_method->ml_flags == flags ? method->d_method->ml_meth : nullptr;
}

}  // namespace capi
