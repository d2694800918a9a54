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
//
// A session drawn spin by spin walks the chain as a StakeWalk: the chain's
// rounds laid out by stake and number of the wheel, so that a round is a
// load, an add and a compare, without a branch on the spin.
#pragma once

#include "money.hpp"
#include "native_session.hpp"
#include "progression.hpp"
#include "session_loop.hpp"
#include "variants.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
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

    // The least balance at which the loop plays a round at stake `at`: its
    // tests in cents (first_failing) pass from there up to the target, and
    // at no balance when the table's limit stops the stake (the largest
    // value, which no balance below the target reaches).
    long long plays_from(int at) const {
        const Stake& stake = (*this)[at];
        return stake.within_table ? stake.fits_from : std::numeric_limits<long long>::max();
    }
    // Whether the loop plays a round at stake `at` from some balance.
    bool is_played(int at) const { return plays_from(at) < target; }

    // The stakes worked out so far.
    int size() const { return static_cast<int>(stakes_.size()); }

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

// The chain as a flat table of rounds, for sessions played spin by spin:
// for every stake that the loop plays and every number of the wheel, the
// round that the number makes there (a win or a loss at the stake's level,
// by the variant's numbers), as play_round plays it; and for every stake the
// least balance from which the loop plays it. Made from the chain's own
// stakes and tests, all at once: every stake that the loop plays, and the
// first after them that it plays at no balance.
//
// A stake's place in the walk is where its rounds start in the table, in
// bytes, so that the round of a spin is found with one add and a round
// names the place it leads to.
class StakeWalk {
public:
    static constexpr int kNumbers = 37;
    using Place = std::ptrdiff_t;

    StakeWalk(StakeChain& chain, const Variant& variant)
        : target_(chain.target), one_unit_short_(chain.one_unit_short) {
        for (int at = 0; at < chain.size(); ++at) {
            plays_from_.insert(plays_from_.end(), kNumbers, chain.plays_from(at));
            const Stake stake = chain[at];  // a copy: next() adds to the chain
            const Place here = place(at);
            if (!chain.is_played(at) || stake.cents == 0) {
                // Never played, or played for ever: a stake of no cents (every
                // stake after a first one of no cents) never moves the
                // balance, whichever stake the rule names next.
                rounds_.insert(rounds_.end(), kNumbers, Round{0, kNever, kNever, here});
                continue;
            }
            // A loss climbs, or drops at level 3; so does a win that leaves
            // the cycle open, except at level 3, where the same stake is
            // played again.
            const Place climbs = place(chain.next(at));
            const long long won = stake.credit - stake.cents;
            const Round loss{-stake.cents, kNever, kNever, climbs};
            // A win closes the cycle when it brings the balance back, and at
            // level 3 also when it leaves it one base unit short: when the
            // balance was at most the win's amount behind the cycle's before
            // it, or that and one base unit.
            const Round win = stake.level == 3 ? Round{won, won, one_unit_short_ + won, here}
                                               : Round{won, won, kNever, climbs};
            const std::uint64_t numbers = winning_mask(variant, stake.level);
            for (int n = 0; n < kNumbers; ++n) rounds_.push_back((numbers >> n) & 1u ? win : loss);
        }
    }

    // The place of stake `stake` (the first stake's is 0), and the stake at
    // place `at`.
    static Place place(int stake) {
        return static_cast<Place>(stake) * kNumbers * static_cast<Place>(sizeof(Round));
    }
    static int stake_of(Place at) {
        return static_cast<int>(at / (kNumbers * static_cast<Place>(sizeof(Round))));
    }
    // The stakes in the table: those of the chain when it was made.
    int size() const { return static_cast<int>(plays_from_.size()) / kNumbers; }

    // Whether the loop plays another round at place `at` from `balance`.
    bool goes_on(long long balance, Place at) const {
        const long long from = plays_from_[static_cast<std::size_t>(at) / sizeof(Round)];
        return (balance >= from) & (balance < target_);
    }

    // The round at place `at` on the spin `number` (0 to 36), from a
    // balance at which the loop goes on there: the balance, the cycle's
    // balance and the place after it. Without a branch: the spin is what the
    // processor cannot foresee.
    void play(long long& balance, long long& last_balance, Place& at, unsigned number) const {
        const Round& round = *reinterpret_cast<const Round*>(
            reinterpret_cast<const char*>(rounds_.data()) + at + number * sizeof(Round));
        // Told by how far behind the balance was before the round, which is
        // known before the round is found.
        const long long behind = last_balance - balance;
        const bool closes = (behind <= round.closes_within) | (behind == round.closes_short);
        balance += round.delta;
        const long long open = static_cast<long long>(closes) - 1;  // every bit, unless it closes
        last_balance += (balance - last_balance) & ~open;
        at = round.open & open;  // closed: the first stake's place
    }

private:
    // A round: the stake taken off and a win's credit added (delta), and
    // the place after it. It closes the cycle from a balance that was at
    // most `closes_within`, or exactly `closes_short`, behind the cycle's
    // before it; else it leads to `open`.
    struct Round {
        long long delta, closes_within, closes_short;
        Place open;
    };
    // No balance of the native path is this far behind the cycle's.
    static constexpr long long kNever = std::numeric_limits<long long>::min();

    long long target_, one_unit_short_;
    std::vector<long long> plays_from_;  // by round: that of its stake
    std::vector<Round> rounds_;
};

}  // namespace tessaro
