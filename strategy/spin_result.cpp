// Reading a spin's winning number and moving the session through its levels
// and cycles with the live rule.
#include "live_session.hpp"

namespace tessaro {

namespace {

using A = PyArith;

// `result in winning_results_on_level_1 + ...` up to the current level: every
// list the level needs is read (and must be bound) before the numbers are
// compared, as the concatenation would.
bool wins(const Session& s, int level) {
    const Ref* lists[] = {&s.winning_results_on_level_1, &s.winning_results_on_level_2,
                          &s.winning_results_on_level_3};
    const char* names[] = {"winning_results_on_level_1", "winning_results_on_level_2",
                           "winning_results_on_level_3"};
    for (int i = 0; i < level; ++i) bound(*lists[i], names[i]);
    for (int i = 0; i < level; ++i)
        if (capi::Require(PySequence_Contains(lists[i]->get(), s.result.get()))) return true;
    return false;
}

}  // namespace

void evaluate_spin(Session& s) {
    const Constants& k = constants();
    if (!capi::truth(s.host.can_I_bet(s.casino, s.table))) return;
    s.spin = A::add(s.spin, k.one);
    s.result = s.host.result_check(s.casino, s.table, k.one);
    const int level = s.money.level;
    if (level < 1 || level > 3) return;
    switch (settle_spin(live_rule(), s.money, s.base_unit, wins(s, level))) {
        case Step::Closed:
            // The next cycle plays the other dozen at level 1, with new squares.
            s.permute = !s.permute;
            s.session_reset = true;
            break;
        case Step::Repeat: s.should_I_repeat = true; break;
        default: break;
    }
}

}  // namespace tessaro
