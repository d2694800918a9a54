// The session's loop around the progression rule: the loop's test before
// each round, the guard against a first stake of zero, and the word that
// names how a session that stopped ended. Written once, over the arithmetic
// it runs on, as the rule itself is (progression.hpp): Python objects for the
// live session and the generic simulator, native money for the sessions in
// whole cents (session_in_cents.hpp), which work out each test's threshold
// here and compare cents with it.
#pragma once

#include "progression.hpp"

namespace tessaro {

// The money settings that the loop tests, as the session holds them after
// its set-up (rounded to two places), as operands of its arithmetic.
// `max_corner`, the table's limit for one corner bet, is read only where the
// variant has a table limit.
template <class Arith>
struct Limits {
    typename Arith::Operand initial_balance, goal, max_loss, max_corner;
};

// The thresholds of the loop's tests, each as the Python code of the session
// computes it, one operation at a time.

// initial_balance - max_loss + round(bet_amount, 2): the least balance at
// which a stake of bet_amount still fits within the loss limit.
template <class Arith>
typename Arith::Num lowest_fitting(typename Arith::Operand initial_balance,
                                   typename Arith::Operand max_loss,
                                   typename Arith::Operand bet_amount) {
    auto floor = Arith::sub(initial_balance, max_loss);
    auto stake = Arith::round2(bet_amount);
    return Arith::add(floor, stake);
}

// initial_balance + goal: a balance there or above has reached the goal.
template <class Arith>
typename Arith::Num goal_balance(const Limits<Arith>& m) {
    return Arith::add(m.initial_balance, m.goal);
}

// round(bet_amount / divisor, 2): the share of the stake that the table's
// corner limit is held to.
template <class Arith>
typename Arith::Num corner_share(typename Arith::Operand bet_amount,
                                 typename Arith::Operand divisor) {
    return Arith::round2(Arith::div(bet_amount, divisor));
}

// balance >= initial_balance - max_loss + round(bet_amount, 2): the next
// stake still fits within the loss limit.
template <class Arith>
bool stake_fits(const Progression<Arith>& s, typename Arith::Operand initial_balance,
                typename Arith::Operand max_loss) {
    return Arith::ge(s.balance, lowest_fitting<Arith>(initial_balance, max_loss, s.bet_amount));
}

// The test of the loop that stops a session before a round, if any.
enum class Stop { None, LossLimit, Goal, TableLimit };

// The loop's tests in their order, each asked only when those before it
// passed: the next stake fits within the loss limit, the goal is still
// ahead, and, where the variant has a table limit, the stake's share per
// corner is within it. `t` answers each test on its own form of the money:
// LoopTests below on the rule's arithmetic, the whole cents of a session
// along its chain of stakes in session_in_cents.hpp.
template <class Tests>
Stop first_failing(const Tests& t) {
    if (!t.stake_fits()) return Stop::LossLimit;
    if (!t.goal_ahead()) return Stop::Goal;
    if (!t.within_table()) return Stop::TableLimit;
    return Stop::None;
}

// The loop's tests on the session's money, in the rule's arithmetic.
template <class Arith>
struct LoopTests {
    const Rule<Arith>& rule;
    const Limits<Arith>& limits;
    const Progression<Arith>& s;

    bool stake_fits() const {
        return tessaro::stake_fits(s, limits.initial_balance, limits.max_loss);
    }
    bool goal_ahead() const { return Arith::lt(s.balance, goal_balance(limits)); }
    bool within_table() const {
        if (!rule.table_limit) return true;
        return Arith::le(corner_share<Arith>(s.bet_amount, rule.table_loop_divisor),
                         limits.max_corner);
    }
};

template <class Arith>
Stop first_failing(const Rule<Arith>& r, const Limits<Arith>& m, const Progression<Arith>& s) {
    return first_failing(LoopTests<Arith>{r, m, s});
}

// Whether the loop plays another round.
template <class Arith>
bool goes_on(const Rule<Arith>& r, const Limits<Arith>& m, const Progression<Arith>& s) {
    return first_failing(r, m, s) == Stop::None;
}

// A first stake of zero never moves the balance, so the loop would pass its
// tests for ever: a session whose loop goes on at its start with a first
// stake of zero never ends, and plays no round.
template <class Arith>
bool stake_is_zero(typename Arith::Operand bet_amount) {
    return Arith::eq(bet_amount, Arith::zero());
}

enum class Start {
    Stops,      // the loop's test fails before the first round
    NeverEnds,  // it passes, at a first stake of zero
    Plays,      // it passes: the first round is played
};

// How the loop starts: `goes_on()` is its test at the start, `first_stake_is_zero()`
// the guard, asked only when the test passed.
template <class GoesOn, class FirstStakeIsZero>
Start loop_start(GoesOn goes_on, FirstStakeIsZero first_stake_is_zero) {
    if (!goes_on()) return Start::Stops;
    return first_stake_is_zero() ? Start::NeverEnds : Start::Plays;
}

// The session's loop: `round()` while `goes_on()`, unless the session never
// ends; then it plays no round, and the answer is false.
template <class GoesOn, class FirstStakeIsZero, class Round>
bool play_loop(GoesOn goes_on, FirstStakeIsZero first_stake_is_zero, Round round) {
    const Start start = loop_start(goes_on, first_stake_is_zero);
    if (start == Start::Plays) {
        do round();
        while (goes_on());
    }
    return start != Start::NeverEnds;
}

// The word the live session's report gives a session that stopped, tested
// in this order: the goal reached; the next stake beyond the loss limit with
// the balance moved off the start; where the variant has a table limit, the
// stake's share per corner for the word beyond it; otherwise a tie.
enum class Outcome : unsigned char { Won = 0, Lost = 1, TableLimit = 2, Tied = 3 };
constexpr int kOutcomes = 4;
constexpr const char* kOutcomeWords[kOutcomes] = {"Won", "Lost", "Table Limit", "Tied"};

template <class Arith>
Outcome outcome_of(const Rule<Arith>& r, const Limits<Arith>& m, const Progression<Arith>& s) {
    using A = Arith;
    if (A::ge(s.balance, goal_balance(m))) return Outcome::Won;
    if (A::lt(s.balance, lowest_fitting<A>(m.initial_balance, m.max_loss, s.bet_amount)) &&
        A::ne(s.balance, m.initial_balance))
        return Outcome::Lost;
    if (r.table_limit && A::gt(corner_share<A>(s.bet_amount, r.table_word_divisor), m.max_corner))
        return Outcome::TableLimit;
    return Outcome::Tied;
}

}  // namespace tessaro
