// One whole session of the progression rule offline, against spins drawn by
// `random.randint(0, 36)`: "yes" when it reached its goal, else "no".
#include "../capi/module_frame.hpp"
#include "entry_points.hpp"
#include "session_rule.hpp"

namespace tessaro {

namespace {

using A = PyArith;

// The spin wins at `level` when it is one of the numbers of the squares
// played there: the simulator's fixed squares, level by level.
bool simulator_wins(Borrowed result, int level) {
    const Constants& k = K();
    PyObject* lists[] = {k.simulator_level_1.get(), k.simulator_level_2.get(),
                         k.simulator_level_3.get()};
    for (int i = 0; i < level && i < 3; ++i)
        if (capi::Require(PySequence_Contains(lists[i], result.get()))) return true;
    return false;
}

Ref draw_spin(PyObject* module) {
    Ref random = capi::lookup_global(module, K().random);
    Ref randint = Ref::steal(PyObject_GetAttr(random.get(), K().randint.get()));
    return capi::call(randint, K().int_0, K().int_36);
}

}  // namespace

Ref Tessaro_Simulator(PyObject* module, Borrowed base_unit, Borrowed initial_balance_arg,
                      Borrowed goal_arg, Borrowed max_loss_arg) {
    const Rule<A> rule = simulator_rule();
    Ref initial_balance = A::round2(initial_balance_arg);
    Progression<A> s{initial_balance.copy(), initial_balance.copy(), Ref{}, 1};
    Ref max_loss = A::round2(max_loss_arg);
    Ref goal = A::round2(goal_arg);
    s.bet_amount = A::round2(A::mul(rule.two, base_unit));
    bool first_round = true;
    while (stake_fits(s, initial_balance, max_loss) &&
           A::lt(s.balance, A::add(initial_balance, goal))) {
        // A first stake of zero would never move the balance: such a session
        // cannot reach a positive goal, and would never end.
        if (first_round) {
            first_round = false;
            if (A::eq(s.bet_amount, K().int_0)) return K().no.copy();
        }
        s.balance = A::isub(s.balance, A::round2(s.bet_amount));
        s.balance = A::round2(s.balance);
        Ref result = draw_spin(module);
        settle_spin(rule, s, base_unit, simulator_wins(result, s.level));
    }
    return (A::ge(s.balance, A::add(initial_balance, goal)) ? K().yes : K().no).copy();
}

}  // namespace tessaro
