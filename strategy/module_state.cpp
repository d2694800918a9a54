#include "module_state.hpp"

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

const Constants& constants() { return capi::kept<ModuleState>().constants; }

}  // namespace tessaro
