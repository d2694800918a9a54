// One session of either variant of the rule as a walk over its states, for
// the planner: the state before each round is (balance, the balance that
// closes the cycle, the stake with its level), in whole cents, and a round
// moves it one way on a win and another on a loss. The money is the
// simulator's native money, so each state holds exactly the values that the
// rule computes with Python's arithmetic.
#pragma once

#include "../../rule/native_session.hpp"
#include "../../rule/session_in_cents.hpp"
#include "../../rule/variants.hpp"

#include <cmath>
#include <vector>

namespace planner {

using tessaro::Money;
using tessaro::NativeArith;
using tessaro::NativeSettings;
using tessaro::StakeChain;

enum class RuleKind {
    Simulator,  // the offline estimate's variant: six squares at level 3, stakes 18/8, 2/9
    Live,       // the live session's: five squares at level 3, stakes 15/8, 2/7.5, table limit
};

// How a session ended. A session ends on the goal when its balance has
// reached it, else on the first test of the loop that failed.
enum class End { Goal = 0, LossLimit = 1, TableLimit = 2 };
constexpr int kEnds = 3;

// The word the live session's report gives a session that stopped, tested
// in this order: the goal reached; the next stake beyond the loss limit with
// the balance moved off the start; half the stake beyond the table's corner
// limit (live only); otherwise a tie.
enum class Outcome : unsigned char { Won = 0, Lost = 1, TableLimit = 2, Tied = 3 };

struct State {
    long long balance;       // cents
    long long last_balance;  // cents: the balance that closes the cycle
    int stake;               // position on the stake chain
};

class SessionModel {
public:
    // `max_corner` is the table's limit for one corner bet (infinite: none);
    // the simulator's variant has no table limit.
    SessionModel(RuleKind rule, const NativeSettings& settings, double max_corner)
        : rule_(rule),
          chain_(tessaro::native_rule(variant()), settings),
          max_corner_(max_corner),
          lowest_(tessaro::least_cents_reaching(
              NativeArith::sub(settings.initial_balance, settings.max_loss).v)) {}

    State start() const { return {chain_.start_balance, chain_.start_balance, 0}; }

    // Whether the loop plays another round from `s`, in the loop's order:
    // the stake fits within the loss limit, the goal is ahead and, live,
    // a sixth of the stake is within the table's corner limit.
    bool goes_on(const State& s) {
        return chain_.goes_on(s.balance, s.stake) && within_table(s.stake);
    }

    // How a session that stopped at `s` ended.
    End end_of(const State& s) const {
        if (s.balance >= chain_.target) return End::Goal;
        if (!chain_.goes_on(s.balance, s.stake)) return End::LossLimit;
        return End::TableLimit;
    }

    // The outcome word of a session that stopped at `s`.
    Outcome outcome_of(const State& s) const {
        if (s.balance >= chain_.target) return Outcome::Won;
        if (s.balance < chain_[s.stake].fits_from && s.balance != chain_.start_balance)
            return Outcome::Lost;
        const tessaro::TableLimit& limit = variant().table_limit;
        if (limit.applies) {
            const Money bet = chain_[s.stake].bet;
            const Money half =
                NativeArith::round2(NativeArith::div(bet, tessaro::money_of(limit.word_divisor)));
            if (half.v > max_corner_) return Outcome::TableLimit;
        }
        return Outcome::Tied;
    }

    // The state after a round played from `s`.
    State after(State s, bool won) {
        chain_.play_round(s.balance, s.last_balance, s.stake, won);
        return s;
    }

    int level(int stake) const { return chain_[stake].level; }

    // The description of the rule's variant.
    const tessaro::Variant& variant() const {
        return rule_ == RuleKind::Live ? tessaro::kLiveVariant : tessaro::kSimulatorVariant;
    }

    // How many of the 37 numbers win at `level`: 8, 16, then 24 for the
    // simulator's six squares or 20 for the live session's five.
    int winning_numbers(int level) const { return tessaro::winning_numbers(variant(), level); }

    // The first stake is zero while the session goes on: it never ends.
    bool never_ends() {
        const State s = start();
        return goes_on(s) && chain_[0].cents == 0;
    }

    long long target() const { return chain_.target; }
    // No balance before a round that goes on lies below this.
    long long lowest() const { return lowest_; }

private:
    // round(bet_amount / 6, 2) <= max_corner, worked out once per stake.
    bool within_table(int stake) {
        const tessaro::TableLimit& limit = variant().table_limit;
        if (!limit.applies) return true;
        while (within_table_.size() <= static_cast<std::size_t>(stake)) {
            const Money bet = chain_[static_cast<int>(within_table_.size())].bet;
            const Money sixth =
                NativeArith::round2(NativeArith::div(bet, tessaro::money_of(limit.loop_divisor)));
            within_table_.push_back(sixth.v <= max_corner_);
        }
        return within_table_[static_cast<std::size_t>(stake)] != 0;
    }

    RuleKind rule_;
    StakeChain chain_;
    double max_corner_;
    long long lowest_;
    std::vector<char> within_table_;
};

}  // namespace planner
