#include "native_draw.hpp"

#include "../capi/module_frame.hpp"
#include "../rule/draw_paths.hpp"
#include "module_state.hpp"

namespace tessaro {

namespace {

using capi::Ref;

// Spins between two checks for signals: about a millisecond of native work
// (an estimate takes the generator's state back and forth around each check).
constexpr long kSpinsPerSignalCheck = 65536;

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
    PyObject* randint =
        PyDict_GetItemWithError(PyModule_GetDict(random_global), constants().randint.get());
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
    // The C functions are called on it directly: it must have the C
    // generator's layout.
    if (!PyObject_TypeCheck(generator, originals.generator_type)) return nullptr;
    if (Py_TYPE(type) != &PyType_Type || type->tp_getattro != PyObject_GenericGetAttr)
        return nullptr;
    PyObject* dict = PyObject_GenericGetDict(generator, nullptr);
    if (!dict) {
        PyErr_Clear();
        return nullptr;
    }
    Ref owned_dict = Ref::steal(dict);
    if (!PyDict_CheckExact(dict) || randint_of(random_global) != randint) return nullptr;
    const Constants& k = constants();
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
    originals.getrandbits_c =
        base ? capi::c_function(originals.getrandbits, base, METH_O) : nullptr;
    PyCFunction getstate = nullptr, setstate = nullptr;
    if (base) {
        PyObject* descriptor = class_attribute(base, "getstate");
        getstate = capi::c_function(descriptor, base, METH_NOARGS);
        Py_XDECREF(descriptor);
        descriptor = class_attribute(base, "setstate");
        setstate = capi::c_function(descriptor, base, METH_O);
        Py_XDECREF(descriptor);
    }
    PyErr_Clear();
    originals.six = PyLong_FromLong(6);
    originals.usable = originals.randint && originals.randrange && originals.randbelow &&
                       originals.randbelow == with_getrandbits && originals.getrandbits_c &&
                       originals.six && PyFunction_Check(originals.randint);
    if (originals.usable) {
        // The type is kept for the life of the process, with the descriptors.
        originals.generator_type = reinterpret_cast<PyTypeObject*>(base);
        originals.getstate_c = getstate;
        originals.setstate_c = setstate;
        originals.state_in_place =
            capi::random_layout_holds(originals.generator_type, getstate, setstate);
        originals.random_class = random_class.release();
    } else {
        Py_XDECREF(base);
    }
    Py_XDECREF(with_getrandbits);
    PyErr_Clear();
}

void choose_draw_path() {
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    Ref environment = Ref::steal(PyObject_GetAttrString(os.get(), "environ"));
    PyObject* value = PyMapping_GetItemString(environment.get(), "TESSARO_DRAW_PATH");
    DrawPath path = fastest_draw_path();
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw capi::PyErrOccurred{};
        PyErr_Clear();
    } else {
        Ref owned = Ref::steal(value);
        const char* name = PyUnicode_Check(value) ? PyUnicode_AsUTF8(value) : nullptr;
        if (!name) {
            PyErr_Clear();
            name = "?";
        }
        if (*name && !draw_path_named(name, path)) {
            PyErr_Format(PyExc_ImportError,
                         "TESSARO_DRAW_PATH=%s: no such draw path (scalar, avx2 or avx512)", name);
            throw capi::PyErrOccurred{};
        }
        if (*name && !draw_path_runs(path)) {
            PyErr_Format(PyExc_ImportError, "TESSARO_DRAW_PATH=%s: this CPU does not run it", name);
            throw capi::PyErrOccurred{};
        }
    }
    state().draw_kernels = &draw_kernels(path);
}

SpinSource::SpinSource(PyObject* module, Spins spins)
    : module_(module), take_state_(spins == kMany), draws_(mt_, *state().draw_kernels) {}

SpinSource::~SpinSource() {
    // A thread that the interpreter ends while it finalizes unwinds without
    // a thread state: nothing can be called then.
    if (!taken_ || !capi::has_thread_state()) return;
    PyObject* pending = PyErr_GetRaisedException();
    try {
        put_state_back();
    } catch (capi::PyErrOccurred&) {
        // Only a failed allocation gets here: the error that was already on
        // its way up is the one the caller sees.
        PyErr_Clear();
    }
    PyErr_SetRaisedException(pending);
}

void SpinSource::find_generator() {
    Ref random = capi::lookup_global(module_, constants().random);
    PyObject* generator = untouched_generator(random.get());
    generator_ = generator ? Ref::borrow(generator) : Ref{};
}

// The generator's state: in place, or as the C type's getstate gives it, a
// tuple of the 624 words and the index.
void SpinSource::take_state() {
    const RandomOriginals& originals = state().random;
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(generator_.get()));
    in_place_ =
        originals.state_in_place && (type == originals.random_class ||
                                     type == reinterpret_cast<PyObject*>(originals.generator_type));
    if (in_place_) {
        taken_ = capi::read_random_state(generator_.get(), mt_.words.data(), mt_.index);
        return;
    }
    Ref words = Ref::steal(originals.getstate_c(generator_.get(), nullptr));
    if (!PyTuple_CheckExact(words.get()) || PyTuple_GET_SIZE(words.get()) != Mt19937::kWords + 1)
        return;  // not the layout drawn from natively: drawn by getrandbits
    for (int i = 0; i < Mt19937::kWords; ++i) {
        const unsigned long word = PyLong_AsUnsignedLong(PyTuple_GET_ITEM(words.get(), i));
        if (word == static_cast<unsigned long>(-1) && PyErr_Occurred()) throw capi::PyErrOccurred{};
        mt_.words[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(word);
    }
    const long index = PyLong_AsLong(PyTuple_GET_ITEM(words.get(), Mt19937::kWords));
    if (index == -1 && PyErr_Occurred()) throw capi::PyErrOccurred{};
    if (index < 0 || index > Mt19937::kWords) return;
    mt_.index = static_cast<int>(index);
    taken_ = true;
    // Its only reference is ours: the state goes back in the same tuple.
    if (Py_REFCNT(words.get()) == 1) state_tuple_ = std::move(words);
}

// The state drawn from goes back in place, or with the C type's setstate:
// either leaves everything else of the generator (gauss_next) as it was. The tuple is the
// one getstate gave when no one else holds it, its items replaced: each old
// word freed just before its new one is made, so one small block serves
// both.
void SpinSource::put_state_back() {
    if (!taken_) return;
    draws_.settle();
    if (in_place_) {
        capi::write_random_state(generator_.get(), mt_.words.data(), mt_.index);
        taken_ = false;
        return;
    }
    Ref words = std::move(state_tuple_);
    if (!words) words = Ref::steal(PyTuple_New(Mt19937::kWords + 1));
    for (int i = 0; i < Mt19937::kWords; ++i) {
        PyObject* word = PyLong_FromUnsignedLong(mt_.words[static_cast<std::size_t>(i)]);
        if (!word) throw capi::PyErrOccurred{};
        capi::Require(PyTuple_SetItem(words.get(), i, word));
    }
    PyObject* index = PyLong_FromLong(mt_.index);
    if (!index) throw capi::PyErrOccurred{};
    capi::Require(PyTuple_SetItem(words.get(), Mt19937::kWords, index));
    Ref done = Ref::steal(state().random.setstate_c(generator_.get(), words.get()));
    taken_ = false;
}

bool SpinSource::lend(NativeDraw& draw, long& budget, bool many) {
    if (until_signal_check_ <= 0) {
        // A signal handler is Python code: the generator holds its state
        // before it runs, and after it everything is looked up again.
        put_state_back();
        if (PyErr_CheckSignals() < 0) throw capi::PyErrOccurred{};
        until_signal_check_ = kSpinsPerSignalCheck;
        checked_ = false;
    }
    if (!checked_) {
        put_state_back();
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
    if (!many) {
        // One spin at a time: drawn by the generator itself.
        put_state_back();
    } else if (!taken_ && originals.getstate_c) {
        take_state();
    }
    if (taken_)
        draw = {&draws_, nullptr, nullptr, nullptr};
    else
        draw = {nullptr, originals.getrandbits_c, generator_.get(), originals.six};
    budget = until_signal_check_;
    until_signal_check_ = 0;
    return true;
}

Ref SpinSource::call_randint() {
    put_state_back();
    Ref random = capi::lookup_global(module_, constants().random);
    Ref randint = Ref::steal(PyObject_GetAttr(random.get(), constants().randint.get()));
    return capi::call(randint, constants().zero, constants().highest_number);
}

}  // namespace tessaro
