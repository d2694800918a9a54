// The benchmark's baselines:
//  - draws: the draws of `spins` spins alone, as randint(0, 36) makes them
//    (getrandbits(6) again while 37 or more), called on the generator by the
//    C route the module takes for a single session;
//  - native: an estimate's 1000 sessions as a plain C++ loop of the native
//    Mersenne Twister, its spins drawn many at a time on a draw path (the
//    fastest the CPU runs, unless named), and the rule on whole cents,
//    walked along the chain's flat table, on the generator's state taken
//    once and put back at the end, in place (as
//    capi/interpreter_internals.hpp reads it, where its layout holds);
//  - spins: the draws of `spins` spins alone on a draw path, the same way;
//  - handover: that taking and putting back alone;
//  - walk: the rule alone, its limit: sessions back to back on recorded
//    spins along the chain's flat table, with nothing kept of them but their
//    number.
#include "../capi/interpreter_internals.hpp"
#include "../rule/draw_paths.hpp"
#include "../rule/mt19937_draws.hpp"
#include "../rule/session_in_cents.hpp"
#include "../rule/variants.hpp"
#include "../strategy/native_path_settings.hpp"

#include <limits>
#include <string>

namespace {

using tessaro::Mt19937;

PyObject* draws(PyObject*, PyObject* args) {
    PyObject* generator;
    long long spins;
    if (!PyArg_ParseTuple(args, "OL", &generator, &spins)) return nullptr;
    // The C generator's type, under random.Random.
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(generator)->tp_base);
    PyObject* descriptor = PyObject_GetAttrString(type, "getrandbits");
    if (!descriptor) return nullptr;
    PyCFunction getrandbits = capi::c_function(descriptor, type, METH_O);
    Py_DECREF(descriptor);
    if (!getrandbits) {
        PyErr_SetString(PyExc_TypeError, "not the C generator's getrandbits");
        return nullptr;
    }
    PyObject* six = PyLong_FromLong(6);
    long long calls = 0;
    for (long long i = 0; i < spins; ++i) {
        long value;
        do {
            PyObject* bits = getrandbits(generator, six);
            if (!bits) return nullptr;
            value = capi::as_long(bits);
            Py_DECREF(bits);
            ++calls;
        } while (value >= 37);
    }
    Py_DECREF(six);
    return PyLong_FromLongLong(calls);
}

// Whether the C generator's state is read and written in place: asked once.
bool in_place(PyObject* generator) {
    static const int holds = [generator] {
        PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(generator)->tp_base);
        PyObject* get = PyObject_GetAttrString(type, "getstate");
        PyObject* set = PyObject_GetAttrString(type, "setstate");
        const bool found = capi::random_layout_holds(reinterpret_cast<PyTypeObject*>(type),
                                                     capi::c_function(get, type, METH_NOARGS),
                                                     capi::c_function(set, type, METH_O));
        Py_XDECREF(get);
        Py_XDECREF(set);
        PyErr_Clear();
        return found;
    }();
    return holds;
}

// The state of the generator, in place or by the C type's getstate.
bool take_state(PyObject* generator, Mt19937& mt) {
    if (in_place(generator)) return capi::read_random_state(generator, mt.words.data(), mt.index);
    PyObject* words = PyObject_CallMethod(reinterpret_cast<PyObject*>(Py_TYPE(generator)->tp_base),
                                          "getstate", "O", generator);
    if (!words) return false;
    for (int i = 0; i < Mt19937::kWords; ++i)
        mt.words[static_cast<std::size_t>(i)] =
            static_cast<std::uint32_t>(PyLong_AsUnsignedLong(PyTuple_GET_ITEM(words, i)));
    mt.index = static_cast<int>(PyLong_AsLong(PyTuple_GET_ITEM(words, Mt19937::kWords)));
    Py_DECREF(words);
    return !PyErr_Occurred();
}

bool put_state_back(PyObject* generator, const Mt19937& mt) {
    if (in_place(generator)) {
        capi::write_random_state(generator, mt.words.data(), mt.index);
        return true;
    }
    PyObject* words = PyTuple_New(Mt19937::kWords + 1);
    if (!words) return false;
    for (int i = 0; i < Mt19937::kWords; ++i)
        PyTuple_SET_ITEM(words, i, PyLong_FromUnsignedLong(mt.words[static_cast<std::size_t>(i)]));
    PyTuple_SET_ITEM(words, Mt19937::kWords, PyLong_FromLong(mt.index));
    PyObject* done = PyObject_CallMethod(reinterpret_cast<PyObject*>(Py_TYPE(generator)->tp_base),
                                         "setstate", "OO", generator, words);
    Py_DECREF(words);
    Py_XDECREF(done);
    return done != nullptr;
}

// One session along the chain's flat table, its spins from `draws`.
bool session(const tessaro::StakeChain& chain, const tessaro::StakeWalk& walk,
             tessaro::SpinDraws& draws) {
    long long balance = chain.start_balance, last_balance = balance;
    tessaro::StakeWalk::Place at = 0;
    if (chain.goes_on(balance, 0) && chain[0].cents == 0) return false;
    while (walk.goes_on(balance, at))
        walk.play(balance, last_balance, at, static_cast<unsigned>(draws.spin()));
    return balance >= chain.target;
}

// The kernels of the draw path named (the fastest that runs for None).
const tessaro::DrawKernels* kernels_named(const char* name) {
    tessaro::DrawPath path = tessaro::fastest_draw_path();
    if (name && (!tessaro::draw_path_named(name, path) || !tessaro::draw_path_runs(path))) {
        PyErr_Format(PyExc_ValueError, "no draw path %s on this CPU", name);
        return nullptr;
    }
    return &tessaro::draw_kernels(path);
}

// paths(): the names of the draw paths this CPU runs, the fastest first.
PyObject* paths(PyObject*, PyObject*) {
    PyObject* list = PyList_New(0);
    if (!list) return nullptr;
    for (int i = 2; i >= 0; --i) {
        const tessaro::DrawPath path = tessaro::kDrawPaths[i];
        if (!tessaro::draw_path_runs(path)) continue;
        PyObject* name = PyUnicode_FromString(tessaro::draw_path_name(path));
        if (!name || PyList_Append(list, name) < 0) {
            Py_XDECREF(name);
            Py_DECREF(list);
            return nullptr;
        }
        Py_DECREF(name);
    }
    return list;
}

// spins(generator, spins, path=None): `spins` spins drawn on the generator's
// state on a draw path; their sum.
PyObject* spins(PyObject*, PyObject* args) {
    PyObject* generator;
    long long count;
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "OL|z", &generator, &count, &name)) return nullptr;
    const tessaro::DrawKernels* kernels = kernels_named(name);
    if (!kernels) return nullptr;
    Mt19937 mt;
    if (!take_state(generator, mt)) return nullptr;
    tessaro::SpinDraws draws(mt, *kernels);
    long long sum = 0;
    for (long long i = 0; i < count; ++i) sum += draws.spin();
    draws.settle();
    if (!put_state_back(generator, mt)) return nullptr;
    return PyLong_FromLongLong(sum);
}

// native(generator, base_unit, initial_balance, goal, max_loss, path=None):
// the number of the 1000 sessions that reached the goal.
PyObject* native(PyObject*, PyObject* args) {
    PyObject *generator, *base_unit, *initial_balance, *goal, *max_loss;
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "OOOOO|z", &generator, &base_unit, &initial_balance, &goal,
                          &max_loss, &name))
        return nullptr;
    const tessaro::DrawKernels* kernels = kernels_named(name);
    if (!kernels) return nullptr;
    const auto settings = tessaro::native_settings(base_unit, initial_balance, goal, max_loss);
    if (!settings) {
        PyErr_SetString(PyExc_ValueError, "settings off the native path");
        return nullptr;
    }
    tessaro::StakeChain chain(tessaro::native_simulator_rule, *settings,
                              std::numeric_limits<double>::infinity());
    const tessaro::StakeWalk walk(chain, tessaro::kSimulatorVariant);
    Mt19937 mt;
    if (!take_state(generator, mt)) return nullptr;
    long successes = 0;
    tessaro::SpinDraws draws(mt, *kernels);
    for (int i = 0; i < 1000; ++i) successes += session(chain, walk, draws);
    draws.settle();
    if (!put_state_back(generator, mt)) return nullptr;
    return PyLong_FromLong(successes);
}

// handover(generator, times): the native loop's state taken and put back
// `times` times, with nothing drawn in between; the number of round trips.
PyObject* handover(PyObject*, PyObject* args) {
    PyObject* generator;
    long times;
    if (!PyArg_ParseTuple(args, "Ol", &generator, &times)) return nullptr;
    Mt19937 mt;
    for (long i = 0; i < times; ++i)
        if (!take_state(generator, mt) || !put_state_back(generator, mt)) return nullptr;
    return PyLong_FromLong(times);
}

// walk(rule, base_unit, initial_balance, goal, max_loss, max_corner, spins):
// the sessions of `rule` ("simulator" or "live"; max_corner None for no
// table limit) back to back on the bytes `spins`, each from the start until
// it stops, as the replay plays them; the number that stopped. Spins are
// taken as they are (0 to 36).
PyObject* walk(PyObject*, PyObject* args) {
    const char* rule;
    PyObject *base_unit, *initial_balance, *goal, *max_loss, *max_corner;
    Py_buffer spins;
    if (!PyArg_ParseTuple(args, "sOOOOOy*", &rule, &base_unit, &initial_balance, &goal, &max_loss,
                          &max_corner, &spins))
        return nullptr;
    const std::string name = rule;
    const tessaro::Variant& variant =
        name == "live" ? tessaro::kLiveVariant : tessaro::kSimulatorVariant;
    const double corner = max_corner == Py_None ? std::numeric_limits<double>::infinity()
                                                : PyFloat_AsDouble(max_corner);
    const auto settings = tessaro::native_settings(base_unit, initial_balance, goal, max_loss);
    if (!settings || PyErr_Occurred()) {
        PyBuffer_Release(&spins);
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "settings off the native path");
        return nullptr;
    }
    tessaro::StakeChain chain(tessaro::native_rule(variant), *settings, corner);
    if (chain.loop_start() != tessaro::Start::Plays) {
        PyBuffer_Release(&spins);
        PyErr_SetString(PyExc_ValueError, "a session of these settings plays no spin");
        return nullptr;
    }
    const tessaro::StakeWalk stakes(chain, variant);
    const auto* spin = static_cast<const unsigned char*>(spins.buf);
    long long balance = chain.start_balance, last_balance = balance, stopped = 0;
    tessaro::StakeWalk::Place at = 0;
    for (Py_ssize_t i = 0; i < spins.len; ++i) {
        stakes.play(balance, last_balance, at, spin[i]);
        if (!stakes.goes_on(balance, at)) {
            ++stopped;
            balance = last_balance = chain.start_balance;
            at = 0;
        }
    }
    PyBuffer_Release(&spins);
    return PyLong_FromLongLong(stopped);
}

PyMethodDef methods[] = {{"draws", draws, METH_VARARGS, nullptr},
                         {"native", native, METH_VARARGS, nullptr},
                         {"spins", spins, METH_VARARGS, nullptr},
                         {"paths", paths, METH_NOARGS, nullptr},
                         {"handover", handover, METH_VARARGS, nullptr},
                         {"walk", walk, METH_VARARGS, nullptr},
                         {nullptr, nullptr, 0, nullptr}};
PyModuleDef module = {PyModuleDef_HEAD_INIT, "tessaro_bench_draws", nullptr, 0, methods};

}  // namespace

PyMODINIT_FUNC PyInit_tessaro_bench_draws(void) { return PyModule_Create(&module); }
