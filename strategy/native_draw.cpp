#include "native_draw.hpp"

#include "../capi/module_frame.hpp"
#include "module_state.hpp"

#include <descrobject.h>

namespace tessaro {

namespace {

using capi::Ref;

// Spins between two checks for signals: about a millisecond of native work.
constexpr long kSpinsPerSignalCheck = 16384;

PyObject* class_attribute(PyObject* cls, const char* name) {
    PyObject* dict = PyObject_GetAttrString(cls, "__dict__");
    if (!dict) return nullptr;
    PyObject* value = PyMapping_GetItemString(dict, name);
    Py_DECREF(dict);
    return value;  // new reference, kept for the life of the process
}

// Whether `name` on instances of `cls` finds `expected`: looked up through
// the type (a plain class attribute comes back as itself), and not shadowed
// in the instance's own dict.
bool resolves_to(PyObject* cls, PyObject* instance_dict, PyObject* name, PyObject* expected) {
    PyObject* found = PyObject_GetAttr(cls, name);
    if (!found) {
        PyErr_Clear();
        return false;
    }
    const bool same = found == expected;
    Py_DECREF(found);
    return same && PyDict_GetItemWithError(instance_dict, name) == nullptr && !PyErr_Occurred();
}

PyObject* randint_of(PyObject* random_global) {
    if (!PyModule_CheckExact(random_global)) return nullptr;
    PyObject* randint = PyDict_GetItemWithError(PyModule_GetDict(random_global), K().randint.get());
    if (!randint || !PyMethod_Check(randint) ||
        PyMethod_GET_FUNCTION(randint) != state().random.randint)
        return nullptr;
    return randint;
}

// The generator behind `random_global.randint`, when that is the untouched
// original chain; NULL otherwise. Runs no Python code, except that making the
// instance's dict could start a garbage collection: the checks that matter
// come after it.
PyObject* untouched_generator(PyObject* random_global) {
    const RandomOriginals& originals = state().random;
    PyObject* randint = originals.usable ? randint_of(random_global) : nullptr;
    if (!randint) return nullptr;
    PyObject* generator = PyMethod_GET_SELF(randint);
    PyTypeObject* type = Py_TYPE(generator);
    if (Py_TYPE(type) != &PyType_Type || type->tp_getattro != PyObject_GenericGetAttr)
        return nullptr;
    PyObject* dict = PyObject_GenericGetDict(generator, nullptr);
    if (!dict) {
        PyErr_Clear();
        return nullptr;
    }
    Ref owned_dict = Ref::steal(dict);
    if (!PyDict_CheckExact(dict) || randint_of(random_global) != randint) return nullptr;
    const Constants& k = K();
    PyObject* cls = reinterpret_cast<PyObject*>(type);
    if (!resolves_to(cls, dict, k.randint.get(), originals.randint) ||
        !resolves_to(cls, dict, k.randrange.get(), originals.randrange) ||
        !resolves_to(cls, dict, k.randbelow.get(), originals.randbelow) ||
        !resolves_to(cls, dict, k.getrandbits.get(), originals.getrandbits))
        return nullptr;
    return generator;
}

}  // namespace

void capture_random_originals(PyObject* random_module) {
    RandomOriginals& originals = state().random;
    if (originals.usable) return;
    PyObject* cls = PyObject_GetAttrString(random_module, "Random");
    if (!cls) {
        PyErr_Clear();
        return;
    }
    Ref random_class = Ref::steal(cls);
    originals.randint = class_attribute(cls, "randint");
    originals.randrange = class_attribute(cls, "randrange");
    originals.randbelow = class_attribute(cls, "_randbelow");
    PyObject* with_getrandbits = class_attribute(cls, "_randbelow_with_getrandbits");
    PyObject* base = PyObject_GetAttrString(cls, "__base__");
    originals.getrandbits = base ? class_attribute(base, "getrandbits") : nullptr;
    Py_XDECREF(base);
    PyErr_Clear();
    originals.six = PyLong_FromLong(6);
    PyObject* descriptor = originals.getrandbits;
    if (descriptor && Py_IS_TYPE(descriptor, &PyMethodDescr_Type)) {
        PyMethodDef* def = reinterpret_cast<PyMethodDescrObject*>(descriptor)->d_method;
        if (def->ml_flags == METH_O) originals.getrandbits_c = def->ml_meth;
    }
    originals.usable = originals.randint && originals.randrange && originals.randbelow &&
                       originals.randbelow == with_getrandbits && originals.getrandbits_c &&
                       originals.six && PyFunction_Check(originals.randint);
    Py_XDECREF(with_getrandbits);
    PyErr_Clear();
}

void SpinSource::find_generator() {
    Ref random = capi::lookup_global(module_, K().random);
    PyObject* generator = untouched_generator(random.get());
    generator_ = generator ? Ref::borrow(generator) : Ref{};
}

bool SpinSource::lend(NativeDraw& draw, long& budget) {
    if (until_signal_check_ <= 0) {
        // A signal handler is Python code: after it, everything is looked up again.
        if (PyErr_CheckSignals() < 0) throw capi::PyErrOccurred{};
        until_signal_check_ = kSpinsPerSignalCheck;
        checked_ = false;
    }
    if (!checked_) {
        find_generator();
        // While drawing natively no Python code runs, so the chain found
        // holds until the next check for signals.
        checked_ = static_cast<bool>(generator_);
    }
    if (!checked_) {
        --until_signal_check_;
        return false;
    }
    const RandomOriginals& originals = state().random;
    draw = {originals.getrandbits_c, generator_.get(), originals.six};
    budget = until_signal_check_;
    until_signal_check_ = 0;
    return true;
}

Ref SpinSource::call_randint() {
    Ref random = capi::lookup_global(module_, K().random);
    Ref randint = Ref::steal(PyObject_GetAttr(random.get(), K().randint.get()));
    return capi::call(randint, K().zero, K().highest_number);
}

}  // namespace tessaro
