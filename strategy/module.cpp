// The extension module Tessaro. In Python terms it is:
//
//     import Spinmate
//     import time
//     import random
//     import Live_Graph
//     from datetime import datetime
//     def Tessaro_Strategy(casino, table, currency, base_unit, initial_balance,
//                          goal, max_loss, number, to_addr, version, liveStats): ...
//     def Tessaro_Simulator(base_unit, initial_balance, goal, max_loss): ...
//     def Tessaro_Percentage(base_unit, initial_balance, goal, max_loss, quiet): ...
//     def Tessaro_Optimal_Base_Unit(casino, table, currency, initial_balance,
//                                   goal, max_loss): ...
//     __test__ = {}
#include "../capi/binding.hpp"
#include "../capi/entry.hpp"
#include "../capi/module_frame.hpp"
#include "constants.hpp"
#include "entry_points.hpp"
#include "native_draw.hpp"


namespace tessaro {

namespace {

// The order of the names is the order of the bound values: the entries below pick them by index,
// so moving a name here without changing the entry hands over the wrong argument. The length of
// each list matches the count given to `capi::bind`: 11, 4, 5 and 6.
struct Signatures {
    capi::Signature strategy{"Tessaro_Strategy",
                             {"casino", "table", "currency", "base_unit", "initial_balance", "goal",
                              "max_loss", "number", "to_addr", "version", "liveStats"}};
    capi::Signature simulator{"Tessaro_Simulator",
                              {"base_unit", "initial_balance", "goal", "max_loss"}};
    capi::Signature percentage{"Tessaro_Percentage",
                               {"base_unit", "initial_balance", "goal", "max_loss", "quiet"}};
    capi::Signature optimal{"Tessaro_Optimal_Base_Unit",
                            {"casino", "table", "currency", "initial_balance", "goal", "max_loss"}};
};
// The entries dereference this without a test. That holds because `exec_body` fills it before it
// adds the functions that read it.
const Signatures* signatures = nullptr;  // made at the first execution

PyObject* strategy_entry(PyObject* m, PyObject* args, PyObject* kw) {
    return capi::entry({"Tessaro.Tessaro_Strategy", "live_session.cpp", 1}, m, [&] {
        // Binding happens inside the lambda, so a failed bind leaves through `capi::entry` just as
        // a failure in the strategy does. The array goes on whole, and `Session` takes it apart by
        // index.
        return Tessaro_Strategy(m, capi::bind<11>(signatures->strategy, args, kw));
    });
}

PyObject* simulator_entry(PyObject* m, PyObject* args, PyObject* kw) {
    return capi::entry({"Tessaro.Tessaro_Simulator", "simulator.cpp", 1}, m, [&] {
        auto a = capi::bind<4>(signatures->simulator, args, kw);
        return Tessaro_Simulator(m, a[0], a[1], a[2], a[3]);
    });
}

PyObject* percentage_entry(PyObject* m, PyObject* args, PyObject* kw) {
    return capi::entry({"Tessaro.Tessaro_Percentage", "estimate.cpp", 1}, m, [&] {
        auto a = capi::bind<5>(signatures->percentage, args, kw);
        return Tessaro_Percentage(m, a[0], a[1], a[2], a[3], a[4]);
    });
}

PyObject* optimal_entry(PyObject* m, PyObject* args, PyObject* kw) {
    return capi::entry({"Tessaro.Tessaro_Optimal_Base_Unit", "base_unit_search.cpp", 1}, m, [&] {
        // There is no base unit among these parameters, so a[3] is `initial_balance`, while in the
        // strategy's array index 3 is `base_unit`.
        auto a = capi::bind<6>(signatures->optimal, args, kw);
        return Tessaro_Optimal_Base_Unit(m, a[0], a[1], a[2], a[3], a[4], a[5]);
    });
}

// A Python function object keeps a pointer to its PyMethodDef, so the table has static storage. It
// needs no null entry at the end because `exec_body` walks it with a range-for.
PyMethodDef entry_points[] = {
    capi::entry_def("Tessaro_Strategy", strategy_entry),
    capi::entry_def("Tessaro_Simulator", simulator_entry),
    capi::entry_def("Tessaro_Percentage", percentage_entry),
    capi::entry_def("Tessaro_Optimal_Base_Unit", optimal_entry),
};

// `import name` at module level, bound as the global of the same name.
void import_module(PyObject* module, const Ref& name) {
    // Level 0 makes the import absolute.
    Ref imported = Ref::steal(PyImport_ImportModuleLevelObject(
        name.get(), PyModule_GetDict(module), nullptr, nullptr, 0));
    capi::Require(PyObject_SetAttr(module, name.get(), imported.get()));
}

// `from datetime import datetime`.
void import_datetime_class(PyObject* module) {
    const Ref& name = K().datetime;
    Ref fromlist = Ref::steal(PyTuple_Pack(1, name.get()));
    Ref datetime_module = Ref::steal(PyImport_ImportModuleLevelObject(
        name.get(), PyModule_GetDict(module), nullptr, fromlist.get(), 0));
    // Held raw at first, because a missing attribute has to be turned into the ImportError that
    // `from ... import` raises; other errors pass through unchanged.
    PyObject* cls = PyObject_GetAttr(datetime_module.get(), name.get());
    if (!cls) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError))
            PyErr_Format(PyExc_ImportError, "cannot import name %S", name.get());
        throw capi::PyErrOccurred{};
    }
    capi::Require(PyObject_SetAttr(module, name.get(), Ref::steal(cls).get()));
}

// The order matters: the constants come first because the later steps read them through `K()`, and
// `random` must be a global before its functions are captured. The capture also comes before
// `Live_Graph` is imported, since an import runs that module's code.
void exec_body(PyObject* module) {
    make_constants();
    if (!signatures) signatures = new Signatures{};
    take_builtins();
    const Constants& k = K();
    import_module(module, k.Spinmate);
    import_module(module, k.time);
    import_module(module, k.random);
    capture_random_originals(capi::Require(PyDict_GetItemWithError(PyModule_GetDict(module), k.random.get())));
    import_module(module, k.Live_Graph);
    import_datetime_class(module);
    for (PyMethodDef& def : entry_points) capi::add_function(module, &def);
    // Reads the function back from the module's dict, so it has to follow the loop that adds it.
    set_own_simulator(capi::Require(PyDict_GetItemWithError(PyModule_GetDict(module), k.Tessaro_Simulator.get())));
    // PyModule_AddObjectRef takes its own reference, and the temporary Ref drops the first one.
    capi::Require(PyModule_AddObjectRef(module, "__test__", Ref::steal(PyDict_New()).get()));
}

capi::ModuleFrame frame{"Tessaro", exec_body};

}  // namespace

}  // namespace tessaro

// The import system looks this symbol up by name, so the part after `PyInit_` must stay equal to
// the module's name.
PyMODINIT_FUNC PyInit_Tessaro(void) { return tessaro::frame.init(); }
