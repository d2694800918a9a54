// The rule's sessions on whole cents: the simulator's native path, and the
// planner's model of a session.
//
// On the native path every balance the rule keeps is a result of
// round(x, 2): the double nearest to B / 100 for a whole number of cents B.
// The rule only ever adds and takes away such values (stakes, credits), and
// below 2**40 the double arithmetic is off by far less than half a cent, so
// the rounded result is the double nearest to the exact sum in cents. The
// balances can therefore be kept as whole cents, exactly, and the doubles
// that Python compares are told apart by the cents alone: B >= L as cents
// when both are rounded values, and a threshold that is not at two places
// becomes the least whole cents whose double reaches it.
//
// What depends on the stake alone (its cents, the credit of a win, where the
// loss limit stops it, whether the table's limit does, the stake that
// follows it) is worked out once per stake, with the rule's own arithmetic
// and the loop's own tests (session_loop.hpp), and kept in a chain: from a stake
// the next one is fixed (a loss, or a win that leaves the cycle open at
// level 1 or 2, climbs; a loss at level 3 drops), and a win that closes the
// cycle goes back to the first stake. So a session is a walk along the
// chain, and every session of an estimate walks the same one. Each drop
// doubles the level 1 stake exactly (4 s, then 9 s, then 2 s cents), and a
// stake that is played is smaller than the goal and the loss limit together,
// so the chain stays short: under 3 * 43 stakes from a first stake of a
// cent.
#pragma once

#include "money.hpp"
#include "native_session.hpp"
#include "progression.hpp"
#include "session_loop.hpp"

#include <vector>

namespace tessaro {

struct Stake {
    long long cents;      // round(bet_amount, 2) in cents: taken off at each spin
    long long credit;     // 9 * round(bet_amount / squares, 2) in cents: added by a win
    long long fits_from;  // least balance (cents) at which the stake fits the loss limit
    int level;
    int next = -1;      // the stake after it, once it has been worked out
    bool within_table;  // the loop's table test passes at this stake (always, without a limit)
    Money bet;          // bet_amount, as the rule holds it
};

class StakeChain {
public:
    using N = NativeArith;

    // The first stake and the thresholds of a session that starts at `start`
    // (its money rounded, its first stake made), under `rule`; `max_corner`
    // is the table's limit for one corner bet (infinite: none), read where
    // the rule has a table limit.
    StakeChain(const Rule<N>& rule, Money base_unit, Money initial_balance, Money goal,
               Money max_loss, const Progression<N>& start, double max_corner)
        : rule_(rule),
          limits_{initial_balance, goal, max_loss, Money::plain(max_corner)},
          base_unit_(base_unit),
          start_balance(cents_of(start.balance)),
          target(least_cents_reaching(goal_balance(limits_).v)),
          one_unit_short(cents_of(N::round2(base_unit))) {
        add(start.bet_amount, start.level);
    }
    StakeChain(const Rule<N>& rule, const NativeSettings& s, double max_corner)
        : StakeChain(rule, s.base_unit, s.initial_balance, s.goal, s.max_loss, s.start,
                     max_corner) {}

    const Stake& operator[](int i) const { return stakes_[static_cast<std::size_t>(i)]; }

    // The stake that follows stake i.
    int next(int i) {
        if (stakes_[static_cast<std::size_t>(i)].next < 0) {
            // A spin lost at the stake's level moves the bet as the rule does.
            const Stake& stake = (*this)[i];
            Progression<N> probe{Money::whole(0), Money::whole(0), stake.bet, stake.level};
            settle_spin(rule_, probe, base_unit_, false);
            const int made = add(probe.bet_amount, probe.level);
            stakes_[static_cast<std::size_t>(i)].next = made;
        }
        return (*this)[i].next;
    }

    // The loop's tests before a round at stake `at` from `balance`, in
    // cents: each threshold was worked out with the stake.
    struct Tests {
        const Stake& stake;
        long long balance, target;
        bool stake_fits() const { return balance >= stake.fits_from; }
        bool goal_ahead() const { return balance < target; }
        bool within_table() const { return stake.within_table; }
    };

    // The test of the loop that stops a session before a round at stake
    // `at`, if any.
    Stop first_failing(long long balance, int at) const {
        return tessaro::first_failing(Tests{(*this)[at], balance, target});
    }
    bool goes_on(long long balance, int at) const {
        return first_failing(balance, at) == Stop::None;
    }

    // How the loop starts, at the first stake.
    Start loop_start() const {
        return tessaro::loop_start([&] { return goes_on(start_balance, 0); },
                                   [&] { return stake_is_zero<N>((*this)[0].bet); });
    }

    // The outcome word of a session that stopped at stake `at` with `balance`.
    Outcome outcome_of(long long balance, int at) const {
        const Stake& stake = (*this)[at];
        const Progression<N> s{Money::of_cents(balance), Money::of_cents(balance), stake.bet,
                               stake.level};
        return tessaro::outcome_of(rule_, limits_, s);
    }

    // One round at stake `at`: the stake taken off, the spin's outcome
    // applied as the rule does on the doubles, told by the cents alone.
    void play_round(long long& balance, long long& last_balance, int& at, bool won) {
        const Stake& stake = (*this)[at];
        balance -= stake.cents;
        if (won) {
            balance += stake.credit;
            // One base unit short after a level 3 win also closes the cycle.
            if (balance >= last_balance ||
                (stake.level == 3 && last_balance - balance == one_unit_short)) {
                last_balance = balance;
                at = 0;
                return;
            }
            if (stake.level == 3) return;  // the same stake again
        }
        at = next(at);
    }

private:
    Rule<N> rule_;
    Limits<N> limits_;
    Money base_unit_;

public:
    const long long start_balance;   // the rounded initial balance, in cents
    const long long target;          // least balance that has reached the goal
    const long long one_unit_short;  // round(base_unit, 2) in cents

private:
    int add(Money bet, int level) {
        // The credit of a win at this level, as the rule makes it from a
        // balance of zero with a cycle that stays open.
        Progression<N> probe{Money::whole(0), Money::whole(1LL << 40), bet, level};
        settle_spin(rule_, probe, base_unit_, true);
        const Money stake = N::round2(bet);
        const Progression<N> at_stake{Money::whole(0), Money::whole(0), bet, level};
        const bool within_table = LoopTests<N>{rule_, limits_, at_stake}.within_table();
        const long long fits_from = least_cents_reaching(
            lowest_fitting<N>(limits_.initial_balance, limits_.max_loss, bet).v);
        stakes_.push_back(
            {cents_of(stake), cents_of(probe.balance), fits_from, level, -1, within_table, bet});
        return static_cast<int>(stakes_.size()) - 1;
    }

    std::vector<Stake> stakes_;
};

}  // namespace tessaro
