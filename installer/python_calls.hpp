// Small helpers of the page edit for calling into the interpreter: its
// standard modules and methods by name (the names of installer_state.hpp).
#pragma once

#include "../capi/ref.hpp"
#include "installer_state.hpp"

namespace installer {

using capi::Borrowed;
using capi::Ref;

inline Ref integer(long long value) { return Ref::steal(PyLong_FromLongLong(value)); }

inline Ref attribute(Borrowed object, Borrowed name) {
    return Ref::steal(PyObject_GetAttr(object.get(), name.get()));
}

// `import name`, the module as the import gives it.
inline Ref stdlib(Borrowed name) { return Ref::steal(PyImport_Import(name.get())); }

template <class... Args>
Ref call_method(Borrowed object, Borrowed name, const Args&... args) {
    return capi::call(attribute(object, name), args...);
}

// `callable(*args, **keywords)` with keywords given as a dict.
inline Ref call_with(Borrowed callable, Borrowed args, Borrowed keywords) {
    return Ref::steal(PyObject_Call(callable.get(), args.get(), keywords.get()));
}

inline long long as_long(Borrowed number) {
    long long value = PyLong_AsLongLong(number.get());
    if (value == -1 && PyErr_Occurred()) throw capi::PyErrOccurred{};
    return value;
}

}  // namespace installer
