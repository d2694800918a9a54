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

namespace tessaro {

namespace {

using A = PyArith;
using N = NativeArith;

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

// The same for a natively drawn number: bit n of a level's mask is set when
// n wins there.
bool simulator_wins(long number, int level) {
    constexpr unsigned long long level_1 = 0xDB6ull;        // 1 2 4 5 7 8 10 11
    constexpr unsigned long long level_2 = 0xDB6000ull;     // 13 14 16 17 19 20 22 23
    constexpr unsigned long long level_3 = 0xDB6000000ull;  // 25 26 28 29 31 32 34 35
    static constexpr unsigned long long masks[] = {0, level_1, level_1 | level_2,
                                                   level_1 | level_2 | level_3};
    return static_cast<unsigned>(level) < 4 && ((masks[level] >> number) & 1u);
}

Ref answer(bool reached) { return (reached ? K().yes : K().no).copy(); }

// The session on Python objects.
Ref play_generic(SpinSource& spins, Borrowed base_unit, Borrowed initial_balance_arg,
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
            if (A::eq(s.bet_amount, K().int_0)) return answer(false);
        }
        s.balance = A::isub(s.balance, A::round2(s.bet_amount));
        s.balance = A::round2(s.balance);
        // The arithmetic above may have run Python code.
        spins.invalidate();
        long number;
        Ref result;
        if (spins.next(number, result)) result = Ref::steal(PyLong_FromLong(number));
        settle_spin(rule, s, base_unit, simulator_wins(result, s.level));
    }
    return answer(A::ge(s.balance, A::add(initial_balance, goal)));
}


// The simulator's constants as native numbers, known when compiling, so that
// the divisions by powers of two become exact multiplications.
constexpr Money whole(double v) { return Money::whole(v); }
constexpr Rule<N> native_simulator_rule{{whole(2), whole(4), whole(6)}, whole(18), whole(9),
                                        whole(2), whole(4), whole(8), whole(9)};

// An exact int or float, as a finite double.
bool exact_number(PyObject* value, double& out, bool& integer) {
    integer = PyLong_CheckExact(value);
    if (PyFloat_CheckExact(value)) {
        out = PyFloat_AS_DOUBLE(value);
    } else if (integer) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (overflow || (v == -1 && PyErr_Occurred())) {
            PyErr_Clear();
            return false;
        }
        out = static_cast<double>(v);
    } else {
        return false;
    }
    return std::isfinite(out);
}

// The native path plays a session whose values are exact ints or floats, with
// a positive base unit, and whose magnitudes add up to less than 2**35. Every
// value it then computes stays below 2**40: with stakes positive, a stake that
// is played fits within goal + max_loss (the loop's test), the balance stays
// within the loss limit and the goal by that and nine stakes, and the next
// stake is at most 18 stakes; all within 32 times the sum. Below 2**53 an int
// and the double of its value compute alike, and below 2**40 Money's rounding
// applies.
}  // namespace

std::optional<NativeSession> native_start(Borrowed base_unit, Borrowed initial_balance,
                                          Borrowed goal, Borrowed max_loss) {
    constexpr double magnitude_limit = 34359738368.0;  // 2**35
    double b, i, g, m;
    bool bi, ii, gi, mi;
    if (!K().round_is_builtin || !exact_number(base_unit.get(), b, bi) ||
        !exact_number(initial_balance.get(), i, ii) || !exact_number(goal.get(), g, gi) ||
        !exact_number(max_loss.get(), m, mi))
        return std::nullopt;
    if (!(b > 0) || !(std::fabs(b) + std::fabs(i) + std::fabs(g) + std::fabs(m) < magnitude_limit))
        return std::nullopt;
    auto money = [](double v, bool integer) { return integer ? Money::whole(v) : Money::plain(v); };
    // A base unit already at two places (0.1, 2.5, ...) is its own rounding,
    // and its cents serve the stakes made from it.
    Money base = money(b, bi);
    if (N::round2(base).v == b) base = N::round2(base);
    const Money initial = N::round2(money(i, ii));
    Progression<N> s{initial, initial, N::round2(N::mul(Money::whole(2), base)), 1};
    return NativeSession{std::make_shared<StakeChain>(native_simulator_rule, base, initial,
                                                      N::round2(money(g, gi)),
                                                      N::round2(money(m, mi)), s)};
}

namespace {

// The session in whole cents along the chain of its stakes: what the rule
// does on the doubles, told by the cents alone (see stake_chain.hpp).
Ref play_native(SpinSource& spins, StakeChain& chain) {
    long long balance = chain.start_balance, last_balance = balance;
    int at = 0;  // the first stake
    auto goes_on = [&] { return balance >= chain[at].fits_from && balance < chain.target; };
    // A first stake of zero would never move the balance.
    if (goes_on() && chain[at].cents == 0) return answer(false);
    Ref result;  // a spin from a randint that is not the interpreter's own
    NativeDraw draw;
    long budget = 0;  // spins the native draw is lent for
    while (goes_on()) {
        const Stake& stake = chain[at];
        balance -= stake.cents;
        bool won;
        if (budget > 0 || spins.lend(draw, budget)) {
            --budget;
            won = simulator_wins(draw(), stake.level);
        } else {
            result = spins.call_randint_now();
            won = simulator_wins(result, stake.level);
        }
        if (won) {
            balance += stake.credit;
            // One base unit short after a level 3 win also closes the cycle.
            if (balance >= last_balance ||
                (stake.level == 3 && last_balance - balance == chain.one_unit_short)) {
                last_balance = balance;
                at = 0;
                continue;
            }
            if (stake.level == 3) continue;  // the same stake again
        }
        at = chain.next(at);
    }
    spins.give_back(budget);
    return answer(balance >= chain.target);
}

}  // namespace

Ref simulate(SpinSource& spins, const std::optional<NativeSession>& start, Borrowed base_unit,
             Borrowed initial_balance, Borrowed goal, Borrowed max_loss) {
    if (start) return play_native(spins, *start->chain);
    return play_generic(spins, base_unit, initial_balance, goal, max_loss);
}

Ref Tessaro_Simulator(PyObject* module, Borrowed base_unit, Borrowed initial_balance,
                      Borrowed goal, Borrowed max_loss) {
    SpinSource spins(module);
    return simulate(spins, native_start(base_unit, initial_balance, goal, max_loss), base_unit,
                    initial_balance, goal, max_loss);
}

}  // namespace tessaro
