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
#include "../capi/entry.hpp"
#include "../capi/module_frame.hpp"
#include "constants.hpp"
#include "entry_points.hpp"
#include "module_state.hpp"
#include "native_draw.hpp"

namespace tessaro {

namespace {

constexpr const char* kStrategyParams[] = {"casino",          "table",   "currency", "base_unit",
                                           "initial_balance", "goal",    "max_loss", "number",
                                           "to_addr",         "version", "liveStats"};
constexpr const char* kSimulatorParams[] = {"base_unit", "initial_balance", "goal", "max_loss"};
constexpr const char* kPercentageParams[] = {"base_unit", "initial_balance", "goal", "max_loss",
                                             "quiet"};
constexpr const char* kOptimalParams[] = {"casino",          "table", "currency",
                                          "initial_balance", "goal",  "max_loss"};

const capi::EntryPoint entry_points[] = {
    capi::entry_point<Tessaro_Strategy, kStrategyParams>("Tessaro_Strategy"),
    capi::entry_point<Tessaro_Simulator, kSimulatorParams>("Tessaro_Simulator"),
    capi::entry_point<Tessaro_Percentage, kPercentageParams>("Tessaro_Percentage"),
    capi::entry_point<Tessaro_Optimal_Base_Unit, kOptimalParams>("Tessaro_Optimal_Base_Unit"),
};

// `import name` at module level, bound as the global of the same name.
void import_module(PyObject* module, const Ref& name) {
    Ref imported = Ref::steal(PyImport_ImportModuleLevelObject(name.get(), PyModule_GetDict(module),
                                                               nullptr, nullptr, 0));
    capi::Require(PyObject_SetAttr(module, name.get(), imported.get()));
}

// `from datetime import datetime`.
void import_datetime_class(PyObject* module) {
    const Ref& name = constants().datetime;
    Ref fromlist = Ref::steal(PyTuple_Pack(1, name.get()));
    Ref datetime_module = Ref::steal(PyImport_ImportModuleLevelObject(
        name.get(), PyModule_GetDict(module), nullptr, fromlist.get(), 0));
    PyObject* cls = PyObject_GetAttr(datetime_module.get(), name.get());
    if (!cls) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError))
            PyErr_Format(PyExc_ImportError, "cannot import name %S", name.get());
        throw capi::PyErrOccurred{};
    }
    capi::Require(PyObject_SetAttr(module, name.get(), Ref::steal(cls).get()));
}

void exec_body(PyObject* module) {
    make_state();
    take_builtins();
    const Constants& k = constants();
    import_module(module, k.Spinmate);
    import_module(module, k.time);
    import_module(module, k.random);
    capture_random_originals(
        capi::Require(PyDict_GetItemWithError(PyModule_GetDict(module), k.random.get())));
    choose_draw_path();
    import_module(module, k.Live_Graph);
    import_datetime_class(module);
    capi::ModuleFrame::add_entry_points(module);
    state().own_simulator = Ref::borrow(capi::Require(
        PyDict_GetItemWithError(PyModule_GetDict(module), k.Tessaro_Simulator.get())));
    watch_globals(module);
    capi::Require(PyModule_AddObjectRef(module, "__test__", Ref::steal(PyDict_New()).get()));
}

capi::ModuleFrame frame{"Tessaro", entry_points, exec_body};

}  // namespace

}  // namespace tessaro

// The import system looks this symbol up by name, so the part after `PyInit_` must stay equal to
// the module's name.
PyMODINIT_FUNC PyInit_Tessaro(void) { return tessaro::frame.init(); }
