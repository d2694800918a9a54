// The benchmark's baseline: the draws of `spins` spins alone, as
// randint(0, 36) makes them (getrandbits(6) again while 37 or more), called
// on the generator by the same route the module uses.
#include <Python.h>
#include <cpython/longintrepr.h>
#include <descrobject.h>

namespace {

PyObject* draws(PyObject*, PyObject* args) {
    PyObject* generator;
    long long spins;
    if (!PyArg_ParseTuple(args, "OL", &generator, &spins)) return nullptr;
    PyObject* descriptor =
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(generator)), "getrandbits");
    if (!descriptor) return nullptr;
    if (!Py_IS_TYPE(descriptor, &PyMethodDescr_Type)) {
        Py_DECREF(descriptor);
        PyErr_SetString(PyExc_TypeError, "not the C generator's getrandbits");
        return nullptr;
    }
    PyCFunction getrandbits = reinterpret_cast<PyMethodDescrObject*>(descriptor)->d_method->ml_meth;
    Py_DECREF(descriptor);
    PyObject* six = PyLong_FromLong(6);
    long long calls = 0;
    for (long long i = 0; i < spins; ++i) {
        long value;
        do {
            PyObject* bits = getrandbits(generator, six);
            if (!bits) return nullptr;
            value = PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(bits))
                        ? static_cast<long>(
                              PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(bits)))
                        : PyLong_AsLong(bits);
            Py_DECREF(bits);
            ++calls;
        } while (value >= 37);
    }
    Py_DECREF(six);
    return PyLong_FromLongLong(calls);
}

PyMethodDef methods[] = {{"draws", draws, METH_VARARGS, nullptr}, {nullptr, nullptr, 0, nullptr}};
PyModuleDef module = {PyModuleDef_HEAD_INIT, "tessaro_bench_draws", nullptr, 0, methods};

}  // namespace

PyMODINIT_FUNC PyInit_tessaro_bench_draws(void) { return PyModule_Create(&module); }
