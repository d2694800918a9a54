// One whole session of the progression rule offline, against spins drawn by
// `random.randint(0, 36)`: "yes" when it reached its goal, else "no".
//
// Two paths compute it. The generic one runs Python's arithmetic on the
// objects themselves. The native one runs when every money value is an exact
// int or float: the same rule on native numbers (bit for bit the same
// results), with spins drawn natively while `randint` is the interpreter's
// own.
#include "simulator.hpp"

#include "../capi/module_frame.hpp"

#include <limits>

namespace tessaro {

namespace {

using A = PyArith;
using N = NativeArith;

// The spin wins at `level` when it is one of the numbers of the squares
// played there: the simulator's fixed squares, level by level.
bool simulator_wins(Borrowed result, int level) {
    const Constants& k = constants();
    for (int i = 0; i < level && i < 3; ++i)
        if (capi::Require(PySequence_Contains(k.simulator_added[i].get(), result.get())))
            return true;
    return false;
}

// The same for a natively drawn number: bit n of a level's mask is set when
// n wins there.
bool simulator_wins(long number, int level) {
    static constexpr std::uint64_t masks[] = {
        winning_mask(kSimulatorVariant, 0), winning_mask(kSimulatorVariant, 1),
        winning_mask(kSimulatorVariant, 2), winning_mask(kSimulatorVariant, 3)};
    return static_cast<unsigned>(level) < 4 && ((masks[level] >> number) & 1u);
}

// Rounds along the chain's flat table with spins from the generator's taken
// state, while the session goes on and `budget` spins are left.
void play_taken(const StakeWalk& walk, SpinDraws& draws, long long& balance_io,
                long long& last_balance_io, int& at_io, long& budget) {
    // Locals, which the compiler keeps in registers: the references might
    // alias the draws' own counters.
    long long balance = balance_io, last_balance = last_balance_io;
    StakeWalk::Place at = StakeWalk::place(at_io);
    long left = budget;
    while (left > 0 && walk.goes_on(balance, at)) {
        --left;
        walk.play(balance, last_balance, at, static_cast<unsigned>(draws.spin()));
    }
    balance_io = balance;
    last_balance_io = last_balance;
    at_io = StakeWalk::stake_of(at);
    budget = left;
}

Ref answer(bool reached) { return (reached ? constants().yes : constants().no).copy(); }

// The session on Python objects.
Ref play_generic(SpinSource& spins, Borrowed base_unit, Borrowed initial_balance_arg,
                 Borrowed goal_arg, Borrowed max_loss_arg) {
    const Rule<A> rule = simulator_rule();
    Ref initial_balance = A::round2(initial_balance_arg);
    Progression<A> s{initial_balance.copy(), initial_balance.copy(), Ref{}, 1};
    Ref max_loss = A::round2(max_loss_arg);
    Ref goal = A::round2(goal_arg);
    s.bet_amount = first_stake<A>(rule, base_unit);
    const Limits<A> limits{initial_balance, goal, max_loss, nullptr};  // no table limit
    // A session that never ends cannot reach a positive goal.
    const bool ends = play_loop(
        [&] { return goes_on(rule, limits, s); }, [&] { return stake_is_zero<A>(s.bet_amount); },
        [&] {
            s.balance = A::isub(s.balance, A::round2(s.bet_amount));
            s.balance = A::round2(s.balance);
            // The arithmetic above may have run Python code.
            spins.invalidate();
            long number;
            Ref result;
            if (spins.next(number, result)) result = Ref::steal(PyLong_FromLong(number));
            settle_spin(rule, s, base_unit, simulator_wins(result, s.level));
        });
    if (!ends) return answer(false);
    return answer(A::ge(s.balance, goal_balance(limits)));
}

}  // namespace

// The session in whole cents along the chain of its stakes: what the rule
// does on the doubles, told by the cents alone (see session_in_cents.hpp).
bool reaches_goal(SpinSource& spins, NativeStakes& stakes, NativeDraw& draw, long& budget) {
    StakeChain& chain = stakes.chain;
    long long balance = chain.start_balance, last_balance = balance;
    int at = 0;  // the first stake
    // A session that never ends cannot reach a positive goal.
    if (chain.loop_start() == Start::NeverEnds) return false;
    Ref result;  // a spin from a randint that is not the interpreter's own
    while (chain.goes_on(balance, at)) {
        const int level = chain[at].level;
        bool won;
        if (budget > 0 || spins.lend(draw, budget)) {
            if (draw.taken) {
                // On the taken state: the rounds in a tight loop, until the
                // session ends or the spins lent run out.
                play_taken(stakes.walked(), *draw.taken, balance, last_balance, at, budget);
                continue;
            }
            --budget;
            won = simulator_wins(draw(), level);
        } else {
            result = spins.call_randint();
            won = simulator_wins(result, level);
        }
        chain.play_round(balance, last_balance, at, won);
    }
    return balance >= chain.target;
}

std::optional<NativeSession> native_start(Borrowed base_unit, Borrowed initial_balance,
                                          Borrowed goal, Borrowed max_loss) {
    if (!constants().round_is_builtin) return std::nullopt;
    const auto settings = native_settings(base_unit, initial_balance, goal, max_loss);
    if (!settings) return std::nullopt;
    // The simulator has no table limit.
    return NativeSession{std::make_shared<NativeStakes>(NativeStakes{
        {native_simulator_rule, *settings, std::numeric_limits<double>::infinity()}, {}})};
}

Ref simulate(SpinSource& spins, const std::optional<NativeSession>& start, Borrowed base_unit,
             Borrowed initial_balance, Borrowed goal, Borrowed max_loss) {
    if (start) {
        NativeDraw draw;
        long budget = 0;
        const bool reached = reaches_goal(spins, *start->stakes, draw, budget);
        spins.give_back(budget);
        return answer(reached);
    }
    return play_generic(spins, base_unit, initial_balance, goal, max_loss);
}

Ref Tessaro_Simulator(PyObject* module, Borrowed base_unit, Borrowed initial_balance, Borrowed goal,
                      Borrowed max_loss) {
    SpinSource spins(module);
    return simulate(spins, native_start(base_unit, initial_balance, goal, max_loss), base_unit,
                    initial_balance, goal, max_loss);
}

}  // namespace tessaro
