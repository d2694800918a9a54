#include "module_state.hpp"

#include "../capi/module_frame.hpp"
#include "../capi/process_state.hpp"
#include "session_rule.hpp"

namespace tessaro {

using capi::Ref;

namespace {

// The numbers of one level, as a tuple in their order.
Ref int_tuple(const LevelNumbers& level) {
    Ref t = Ref::steal(PyTuple_New(level.count));
    for (int i = 0; i < level.count; ++i)
        PyTuple_SET_ITEM(t.get(), i, constant::whole(level.numbers[i]).release());
    return t;
}

// Any change to the module's dict (a global bound, rebound or deleted, the
// dict cleared or freed) may be to `Tessaro_Simulator`. Runs no Python code.
int on_globals_change(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) {
    state().simulator_is_own = false;
    return 0;
}

}  // namespace

ModuleState::ModuleState() {
    Constants& k = constants;
    k.live_rule = rule_objects(kLiveVariant);
    k.simulator_rule = rule_objects(kSimulatorVariant);
    for (int outcome = 0; outcome < kOutcomes; ++outcome)
        k.outcome_words[outcome] = constant::name(kOutcomeWords[outcome]);
    for (int level = 0; level < 3; ++level)
        k.simulator_added[level] = int_tuple(kSimulatorVariant.added[level]);
}

void make_state() { capi::kept<ModuleState>(); }

ModuleState& state() { return capi::kept<ModuleState>(); }

void watch_globals(PyObject* module) {
    ModuleState& s = state();
    s.simulator_is_own = false;
    if (s.globals_watcher < 0) s.globals_watcher = PyDict_AddWatcher(on_globals_change);
    // Without a watcher, or a dict to watch, every use looks the global up.
    if (s.globals_watcher < 0 || PyDict_Watch(s.globals_watcher, PyModule_GetDict(module)) < 0) {
        PyErr_Clear();
        if (s.globals_watcher >= 0 && PyDict_ClearWatcher(s.globals_watcher) < 0) PyErr_Clear();
        s.globals_watcher = -1;
    }
}

bool simulator_is_own(PyObject* module, Ref& found, capi::SourceSite where) {
    ModuleState& s = state();
    if (s.simulator_is_own) return true;
    found = capi::lookup_global(module, s.constants.Tessaro_Simulator, where);
    if (found.get() != s.own_simulator.get()) return false;
    found = Ref{};
    // Known from now on only when found in the module's dict itself: a
    // change to the builtins is not watched. The key is an exact str, so
    // this second look-up runs no Python code.
    s.simulator_is_own =
        s.globals_watcher >= 0 &&
        PyDict_GetItemWithError(PyModule_GetDict(module), s.constants.Tessaro_Simulator.get()) ==
            s.own_simulator.get();
    PyErr_Clear();
    return true;
}

const Constants& constants() { return capi::kept<ModuleState>().constants; }

}  // namespace tessaro
