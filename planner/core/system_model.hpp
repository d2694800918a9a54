// One session of a classic system (rule/systems.hpp) as a walk over its
// states, for the planner, as SessionModel is for the rule: the state before
// each round is the balance in whole cents and the position of the system's
// own state, and a round moves it one way on a win and another on a loss.
//
// One base unit is the base unit to the cent, and every stake a whole number
// of them. The session is Tessaro's: before each round the loop's tests
// (rule/session_loop.hpp) in their order, on the same thresholds (the money
// settings rounded as the session rounds them): the stake fits within the
// loss limit, the goal is still ahead, and the stake is within the table's
// limit for one bet. The first that fails ends the session, as it does
// Tessaro's: a stake is never cut to what fits.
#pragma once

#include "../../rule/money.hpp"
#include "../../rule/native_session.hpp"
#include "../../rule/session_loop.hpp"
#include "../../rule/systems.hpp"
#include "session_model.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace planner {

using tessaro::System;
using tessaro::Units;

class SystemModel {
public:
    // What the model keeps of the system's states it has met: every one (the
    // exact method's states refer to them), or a bounded number, forgotten
    // and met again as needed (Monte Carlo's sessions hold only their own).
    enum class Memory { Every, Bounded };
    static constexpr std::size_t kMostKept = 1 << 16;

    // `max_table` is the table's limit for one bet (infinite: none).
    SystemModel(const System& system, const NativeSettings& settings, double max_table,
                Memory memory = Memory::Every)
        : system_(&system),
          unit_(tessaro::cents_of(NativeArith::round2(settings.base_unit))),
          limits_{settings.initial_balance, settings.goal, settings.max_loss,
                  Money::plain(max_table)},
          start_balance_(tessaro::cents_of(settings.initial_balance)),
          target_(tessaro::least_cents_reaching(tessaro::goal_balance(limits_).v)),
          lowest_(tessaro::least_cents_reaching(
              NativeArith::sub(settings.initial_balance, settings.max_loss).v)),
          memory_(memory) {
        add(system.progression.start);
    }

    State start() const { return {start_balance_, start_balance_, 0}; }

    // The loop's tests before a round at position `at` from `balance`, in
    // cents.
    struct Tests {
        long long balance, fits_from, target;
        bool table;
        bool stake_fits() const { return balance >= fits_from; }
        bool goal_ahead() const { return balance < target; }
        bool within_table() const { return table; }
    };
    Stop first_failing(const State& s) const {
        const Position& p = at(s.stake);
        return tessaro::first_failing(Tests{s.balance, p.fits_from, target_, p.within_table});
    }
    bool goes_on(const State& s) const { return first_failing(s) == Stop::None; }

    // How a session that stopped at `s` ended.
    End end_of(const State& s) const {
        if (s.balance >= target_) return End::Goal;
        return first_failing(s) == Stop::LossLimit ? End::LossLimit : End::TableLimit;
    }

    // The state after a round played from `s`: the stake off, a win's return
    // on, the system's state moved by its rule.
    State after(State s, bool won) {
        const long long stake = at(s.stake).stake_cents;
        s.balance -= stake;
        if (won) s.balance += (system_->bet->payout + 1) * stake;
        s.stake = next(s.stake, won);
        return s;
    }

    // One bet every round: the chain's one level.
    int level(int) const { return 1; }
    int winning_numbers(int) const { return tessaro::number_count(system_->bet->numbers); }
    std::uint64_t winning_mask(int level) const { return level > 0 ? system_->bet->numbers : 0; }

    const System& system() const { return *system_; }
    // One base unit to the cent: 0, and a session that goes on never ends.
    long long unit_cents() const { return unit_; }
    long long target() const { return target_; }
    // No balance before a round that goes on lies below this.
    long long lowest() const { return lowest_; }
    // The system's states met so far.
    std::size_t positions() const { return positions_.size(); }
    // The stake of the next round from `s`, in cents.
    long long stake_cents(const State& s) const { return at(s.stake).stake_cents; }

private:
    struct Position {
        Units state;
        std::int64_t stake_units;
        long long stake_cents;
        long long fits_from;  // least balance (cents) at which the stake fits the loss limit
        bool within_table;
        int win = -1, loss = -1;  // the positions after a round, once worked out
    };

    const Position& at(int i) const { return positions_[static_cast<std::size_t>(i)]; }

    int next(int i, bool won) {
        const Position& from = at(i);
        const int known = won ? from.win : from.loss;
        if (known >= 0) return known;
        Units state = from.state;
        system_->progression.settle(state, from.stake_units, won);
        if (memory_ == Memory::Bounded && positions_.size() >= kMostKept) {
            positions_.clear();
            index_.clear();
            add(system_->progression.start);
            return add(state);
        }
        const int made = add(state);
        Position& p = positions_[static_cast<std::size_t>(i)];
        (won ? p.win : p.loss) = made;
        return made;
    }

    int add(const Units& state) {
        const auto found = index_.find(state);
        if (found != index_.end()) return found->second;
        const std::int64_t units = system_->progression.stake(state, system_->bet->payout);
        const long long cents = units * unit_;
        const Money stake = Money::of_cents(cents);
        const long long fits_from = tessaro::least_cents_reaching(
            tessaro::lowest_fitting<NativeArith>(limits_.initial_balance, limits_.max_loss, stake)
                .v);
        const bool within_table = NativeArith::le(stake, limits_.max_corner);
        const int made = static_cast<int>(positions_.size());
        positions_.push_back({state, units, cents, fits_from, within_table});
        index_.emplace(state, made);
        return made;
    }

    const System* system_;
    long long unit_;
    tessaro::Limits<NativeArith> limits_;  // max_corner: the table's limit for one bet
    long long start_balance_, target_, lowest_;
    Memory memory_;
    std::vector<Position> positions_;
    std::map<Units, int> index_;
};

}  // namespace planner
