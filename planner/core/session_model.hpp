// One session of either variant of the rule as a walk over its states, for
// the planner: the state before each round is (balance, the balance that
// closes the cycle, the stake with its level), in whole cents, and a round
// moves it one way on a win and another on a loss. The money is the
// simulator's native money, so each state holds exactly the values that the
// rule computes with Python's arithmetic.
#pragma once

#include "../../rule/native_session.hpp"
#include "../../rule/session_in_cents.hpp"
#include "../../rule/session_loop.hpp"
#include "../../rule/variants.hpp"

#include <cmath>
#include <vector>

namespace planner {

using tessaro::Money;
using tessaro::NativeArith;
using tessaro::NativeSettings;
using tessaro::Outcome;
using tessaro::StakeChain;
using tessaro::StakeWalk;
using tessaro::Stop;
using tessaro::Variant;

// How a session ended. A session ends on the goal when its balance has
// reached it, else on the first test of the loop that failed.
enum class End { Goal = 0, LossLimit = 1, TableLimit = 2 };
constexpr int kEnds = 3;

struct State {
    long long balance;       // cents
    long long last_balance;  // cents: the balance that closes the cycle
    int stake;               // position on the stake chain
};

class SessionModel {
public:
    // `max_corner` is the table's limit for one corner bet (infinite: none),
    // read where the variant has a table limit.
    SessionModel(const Variant& variant, const NativeSettings& settings, double max_corner)
        : variant_(&variant),
          chain_(tessaro::native_rule(variant), settings, max_corner),
          lowest_(tessaro::least_cents_reaching(
              NativeArith::sub(settings.initial_balance, settings.max_loss).v)) {}

    State start() const { return {chain_.start_balance, chain_.start_balance, 0}; }

    // Whether the loop plays another round from `s`.
    bool goes_on(const State& s) const { return chain_.goes_on(s.balance, s.stake); }
    // The test of the loop that stops a session at `s`, if any.
    Stop first_failing(const State& s) const { return chain_.first_failing(s.balance, s.stake); }

    // How a session that stopped at `s` ended.
    End end_of(const State& s) const {
        if (s.balance >= chain_.target) return End::Goal;
        return first_failing(s) == Stop::LossLimit ? End::LossLimit : End::TableLimit;
    }

    // The outcome word of a session that stopped at `s`.
    Outcome outcome_of(const State& s) const { return chain_.outcome_of(s.balance, s.stake); }

    // The state after a round played from `s`.
    State after(State s, bool won) {
        chain_.play_round(s.balance, s.last_balance, s.stake, won);
        return s;
    }

    // The chain as a flat table of rounds by stake and number of the wheel,
    // for sessions played on spins: from a state that goes on, it plays what
    // after() plays on the number's win or loss, the place of a state's
    // stake being StakeWalk::place(stake).
    StakeWalk walk() { return StakeWalk(chain_, variant()); }

    int level(int stake) const { return chain_[stake].level; }
    // The first stake, bet_amount as the session holds it.
    Money first_bet() const { return chain_[0].bet; }

    // The description of the rule's variant.
    const Variant& variant() const { return *variant_; }

    // How many of the 37 numbers win at `level`: 8, 16, then 24 for the
    // simulator's six squares or 20 for the live session's five.
    int winning_numbers(int level) const { return tessaro::winning_numbers(variant(), level); }

    // The loop goes on at the first stake, and it is zero: a session never ends.
    bool never_ends() const { return chain_.loop_start() == tessaro::Start::NeverEnds; }

    long long target() const { return chain_.target; }
    // No balance before a round that goes on lies below this.
    long long lowest() const { return lowest_; }

private:
    const Variant* variant_;
    StakeChain chain_;
    long long lowest_;
};

}  // namespace planner
