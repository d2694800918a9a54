// In Python terms:
//
//     def layout() -> dict[str, int]: ...
//     def has_thread_state() -> bool: ...
//     def as_long(number: int) -> int: ...
//     def c_function(descriptor, type, flags: str, self, *arg) -> object | None: ...
//     def random_layout_holds() -> bool: ...
//     def read_random_state(generator) -> tuple[tuple[int, ...], int] | None: ...
//     def write_random_state(generator, words: tuple[int, ...], index: int) -> None: ...
//
// The probe of interpreter_internals.hpp, built as the test module
// tessaro_layout_probe, for tests/test_platform_layout.py to hold against the
// running interpreter. layout() gives the sizes of the C types, as the compiler
// and the configuration header say them, and the interpreter's object layouts
// as this build's headers see them: a module built with a configuration that
// does not match the interpreter reads its objects at the wrong offsets. The
// other functions make the header's reads on the objects they are given:
// c_function calls what the header finds behind `descriptor` as `type`'s C
// method with the flags "O" or "NOARGS" (with `arg`, or none), or answers None
// where it finds nothing. random_layout_holds asks the header's check of the
// C generator's layout of _random.Random; the other two read and write a C
// generator's state in place, as the estimate does (None where the index is
// out of its range).
#define PY_SSIZE_T_CLEAN
#include "interpreter_internals.hpp"

#include <cstddef>
#include <cstring>
#include <ctime>
#include <cwchar>

namespace {

bool put(PyObject* dict, const char* name, long long value) {
    PyObject* number = PyLong_FromLongLong(value);
    if (!number) return false;
    const int status = PyDict_SetItemString(dict, name, number);
    Py_DECREF(number);
    return status == 0;
}

PyObject* layout(PyObject*, PyObject*) {
    PyObject* dict = PyDict_New();
    if (!dict) return nullptr;
    const bool ok =
        put(dict, "sizeof(int)", sizeof(int)) && put(dict, "sizeof(long)", sizeof(long)) &&
        put(dict, "sizeof(long long)", sizeof(long long)) &&
        put(dict, "sizeof(double)", sizeof(double)) && put(dict, "sizeof(void *)", sizeof(void*)) &&
        put(dict, "sizeof(size_t)", sizeof(size_t)) &&
        put(dict, "sizeof(Py_ssize_t)", sizeof(Py_ssize_t)) &&
        put(dict, "sizeof(Py_hash_t)", sizeof(Py_hash_t)) &&
        put(dict, "sizeof(wchar_t)", sizeof(wchar_t)) &&
        put(dict, "sizeof(time_t)", sizeof(time_t)) && put(dict, "SIZEOF_INT", SIZEOF_INT) &&
        put(dict, "SIZEOF_LONG", SIZEOF_LONG) && put(dict, "SIZEOF_LONG_LONG", SIZEOF_LONG_LONG) &&
        put(dict, "SIZEOF_VOID_P", SIZEOF_VOID_P) && put(dict, "SIZEOF_SIZE_T", SIZEOF_SIZE_T) &&
        put(dict, "SIZEOF_WCHAR_T", SIZEOF_WCHAR_T) && put(dict, "SIZEOF_TIME_T", SIZEOF_TIME_T) &&
        put(dict, "PY_SSIZE_T_MAX", PY_SSIZE_T_MAX) && put(dict, "PyLong_SHIFT", PyLong_SHIFT) &&
        put(dict, "sizeof(digit)", sizeof(digit)) &&
        put(dict, "sizeof(PyObject)", sizeof(PyObject)) &&
        put(dict, "offsetof(PyLongObject, ob_digit)",
            offsetof(PyLongObject, long_value.ob_digit)) &&
        put(dict, "sizeof(PyFloatObject)", sizeof(PyFloatObject)) &&
        put(dict, "offsetof(PyTupleObject, ob_item)", offsetof(PyTupleObject, ob_item)) &&
        put(dict, "sizeof(PyListObject)", sizeof(PyListObject)) &&
        put(dict, "sizeof(PyDictObject)", sizeof(PyDictObject)) &&
        put(dict, "sizeof(PyHeapTypeObject)", sizeof(PyHeapTypeObject)) &&
        put(dict, "sizeof(PyMethodDescrObject)", sizeof(PyMethodDescrObject)) &&
        put(dict, "sizeof(PyMethodObject)", sizeof(PyMethodObject)) &&
        put(dict, "sizeof(PyCFunctionObject)", sizeof(PyCFunctionObject)) &&
        put(dict, "sizeof(PyBaseExceptionObject)", sizeof(PyBaseExceptionObject)) &&
        put(dict, "sizeof(PyUnicodeObject)", sizeof(PyUnicodeObject)) &&
        put(dict, "offsetof(PyBytesObject, ob_sval)", offsetof(PyBytesObject, ob_sval)) &&
        put(dict, "sizeof(RandomObject)", sizeof(capi::RandomObject));
    if (!ok) {
        Py_DECREF(dict);
        return nullptr;
    }
    return dict;
}

PyObject* has_thread_state(PyObject*, PyObject*) {
    return PyBool_FromLong(capi::has_thread_state());
}

PyObject* as_long(PyObject*, PyObject* number) {
    if (!PyLong_CheckExact(number)) {
        PyErr_SetString(PyExc_TypeError, "an int");
        return nullptr;
    }
    const long value = capi::as_long(number);
    if (value == -1 && PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(value);
}

PyObject* c_function(PyObject*, PyObject* args) {
    PyObject *descriptor, *type, *self, *arg = nullptr;
    const char* flags;
    if (!PyArg_ParseTuple(args, "OOsO|O", &descriptor, &type, &flags, &self, &arg)) return nullptr;
    const bool one = std::strcmp(flags, "O") == 0;
    if (!one && std::strcmp(flags, "NOARGS") != 0) {
        PyErr_SetString(PyExc_ValueError, "flags \"O\" or \"NOARGS\"");
        return nullptr;
    }
    if (one != (arg != nullptr)) {
        PyErr_SetString(PyExc_TypeError, "one argument with \"O\", none with \"NOARGS\"");
        return nullptr;
    }
    PyCFunction function = capi::c_function(descriptor, type, one ? METH_O : METH_NOARGS);
    if (!function) Py_RETURN_NONE;
    return function(self, arg);
}

// _random.Random, with its own C getstate and setstate.
bool c_generator(PyTypeObject*& type, PyCFunction& getstate, PyCFunction& setstate) {
    PyObject* module = PyImport_ImportModule("_random");
    if (!module) return false;
    PyObject* cls = PyObject_GetAttrString(module, "Random");
    Py_DECREF(module);
    if (!cls) return false;
    PyObject* get = PyObject_GetAttrString(cls, "getstate");
    PyObject* set = PyObject_GetAttrString(cls, "setstate");
    getstate = capi::c_function(get, cls, METH_NOARGS);
    setstate = capi::c_function(set, cls, METH_O);
    Py_XDECREF(get);
    Py_XDECREF(set);
    type = reinterpret_cast<PyTypeObject*>(cls);
    Py_DECREF(cls);  // the module keeps it
    return !PyErr_Occurred();
}

PyObject* random_layout_holds(PyObject*, PyObject*) {
    PyTypeObject* type;
    PyCFunction getstate, setstate;
    if (!c_generator(type, getstate, setstate)) return nullptr;
    return PyBool_FromLong(capi::random_layout_holds(type, getstate, setstate));
}

// The generator must be a C generator, and the layout hold.
bool in_place(PyObject* generator) {
    PyTypeObject* type;
    PyCFunction getstate, setstate;
    if (!c_generator(type, getstate, setstate)) return false;
    if (!PyObject_TypeCheck(generator, type) ||
        !capi::random_layout_holds(type, getstate, setstate)) {
        PyErr_SetString(PyExc_TypeError, "not a C generator with the layout");
        return false;
    }
    return true;
}

PyObject* read_random_state(PyObject*, PyObject* generator) {
    if (!in_place(generator)) return nullptr;
    std::uint32_t words[624];
    int index;
    if (!capi::read_random_state(generator, words, index)) Py_RETURN_NONE;
    PyObject* tuple = PyTuple_New(624);
    if (!tuple) return nullptr;
    for (int i = 0; i < 624; ++i) PyTuple_SET_ITEM(tuple, i, PyLong_FromUnsignedLong(words[i]));
    return Py_BuildValue("(Ni)", tuple, index);
}

PyObject* write_random_state(PyObject*, PyObject* args) {
    PyObject *generator, *tuple;
    int index;
    if (!PyArg_ParseTuple(args, "OO!i", &generator, &PyTuple_Type, &tuple, &index)) return nullptr;
    if (!in_place(generator)) return nullptr;
    if (PyTuple_GET_SIZE(tuple) != 624) {
        PyErr_SetString(PyExc_ValueError, "624 words");
        return nullptr;
    }
    std::uint32_t words[624];
    for (int i = 0; i < 624; ++i) {
        words[i] = static_cast<std::uint32_t>(PyLong_AsUnsignedLong(PyTuple_GET_ITEM(tuple, i)));
        if (PyErr_Occurred()) return nullptr;
    }
    capi::write_random_state(generator, words, index);
    Py_RETURN_NONE;
}

PyMethodDef methods[] = {{"layout", layout, METH_NOARGS, nullptr},
                         {"has_thread_state", has_thread_state, METH_NOARGS, nullptr},
                         {"as_long", as_long, METH_O, nullptr},
                         {"c_function", c_function, METH_VARARGS, nullptr},
                         {"random_layout_holds", random_layout_holds, METH_NOARGS, nullptr},
                         {"read_random_state", read_random_state, METH_O, nullptr},
                         {"write_random_state", write_random_state, METH_VARARGS, nullptr},
                         {nullptr, nullptr, 0, nullptr}};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "tessaro_layout_probe", nullptr, 0, methods};

}  // namespace

PyMODINIT_FUNC PyInit_tessaro_layout_probe() { return PyModuleDef_Init(&definition); }
