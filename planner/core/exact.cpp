// The exact figures: every state the session can reach is listed once, with
// where a win and where a loss take it, and the probability of being in each
// state is carried forward round by round until the sessions still running
// weigh less than the tolerance. What ends in each round gives the
// distribution of the number of spins, the ends and the final balance.
#include "exact.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace planner {

namespace {

// Balances of states that go on lie in [lowest, target): each kept in 28
// bits above the lowest, the stake's position in 8.
constexpr int kBalanceBits = 28;
constexpr long long kBalanceSpan = 1LL << kBalanceBits;
constexpr int kStakeLimit = 256;

bool pack(const State& s, long long lowest, std::uint64_t& key) {
    const long long b = s.balance - lowest, l = s.last_balance - lowest;
    if (b < 0 || l < 0 || b >= kBalanceSpan || l >= kBalanceSpan || s.stake >= kStakeLimit)
        return false;
    key = static_cast<std::uint64_t>(b) | (static_cast<std::uint64_t>(l) << kBalanceBits) |
          (static_cast<std::uint64_t>(s.stake) << (2 * kBalanceBits));
    return true;
}
bool pack(const State& s, const SessionModel& model, std::uint64_t& key) {
    return pack(s, model.lowest(), key);
}

// A system's state: its balance in 28 bits above the lowest, the position of
// the system's own state in the rest.
bool pack(const State& s, const SystemModel& model, std::uint64_t& key) {
    const long long b = s.balance - model.lowest();
    if (b < 0 || b >= kBalanceSpan) return false;
    key = static_cast<std::uint64_t>(b) | (static_cast<std::uint64_t>(s.stake) << kBalanceBits);
    return true;
}

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// The index of each state by its key: open addressing, linear probing.
class StateIndex {
public:
    StateIndex() : keys_(1u << 16), values_(1u << 16, -1) {}

    // The index of `key`; when it is new, `fresh` becomes its index.
    std::int32_t find_or_add(std::uint64_t key, std::int32_t fresh) {
        if (2 * (count_ + 1) > values_.size()) grow();
        const std::size_t mask = values_.size() - 1;
        for (std::size_t at = mix(key) & mask;; at = (at + 1) & mask) {
            if (values_[at] < 0) {
                keys_[at] = key;
                values_[at] = fresh;
                ++count_;
                return fresh;
            }
            if (keys_[at] == key) return values_[at];
        }
    }

private:
    void grow() {
        std::vector<std::uint64_t> keys(2 * keys_.size());
        std::vector<std::int32_t> values(2 * values_.size(), -1);
        const std::size_t mask = values.size() - 1;
        for (std::size_t i = 0; i < values_.size(); ++i) {
            if (values_[i] < 0) continue;
            std::size_t at = mix(keys_[i]) & mask;
            while (values[at] >= 0) at = (at + 1) & mask;
            keys[at] = keys_[i];
            values[at] = values_[i];
        }
        keys_.swap(keys);
        values_.swap(values);
    }

    std::vector<std::uint64_t> keys_;
    std::vector<std::int32_t> values_;
    std::size_t count_ = 0;
};

// The wall clock of one computation, against its limit.
class Stopwatch {
public:
    explicit Stopwatch(double seconds)
        : start_(std::chrono::steady_clock::now()), seconds_(seconds) {}
    bool over() const {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
        return elapsed.count() > seconds_;
    }

private:
    std::chrono::steady_clock::time_point start_;
    double seconds_;
};

// Where a session ended: its end and its final balance.
struct Terminal {
    End end;
    long long balance;
};

// The chain: states in the order they were first reached, so that those
// reachable within d rounds come first; a successor is a state's index, or
// the complement of a terminal's.
struct Chain {
    std::vector<std::int32_t> win, loss;
    std::vector<std::uint8_t> level;
    std::vector<long long> balance;
    std::vector<Terminal> terminals;
    std::vector<std::size_t> within;  // within[d]: states reachable in at most d rounds
};

template <class Model>
class ChainBuilder {
public:
    ChainBuilder(Model& model, const ExactLimits& limits, const Stopwatch& clock)
        : model_(model), limits_(limits), clock_(clock) {}

    // False with `reason` set when the chain does not fit.
    bool build(Chain& chain, NoExact& reason, const Progress& progress) {
        add(model_.start(), reason);
        if (failed_) return false;  // the start itself cannot be indexed
        chain.within.push_back(1);
        for (std::size_t i = 0; i < states_.size(); ++i) {
            if (i == chain.within.back()) chain.within.push_back(states_.size());
            const State s = states_[i];
            const std::int32_t won = successor(model_.after(s, true), chain, reason);
            const std::int32_t lost = successor(model_.after(s, false), chain, reason);
            if (failed_) return false;
            chain.win.push_back(won);
            chain.loss.push_back(lost);
            chain.level.push_back(static_cast<std::uint8_t>(model_.level(s.stake)));
            chain.balance.push_back(s.balance);
            if ((i & 0xffff) == 0) {
                if (listing_work() > limits_.max_work) {
                    reason = NoExact::TooMuchWork;
                    return false;
                }
                if (clock_.over()) {
                    reason = NoExact::TooLong;
                    return false;
                }
                progress(0);
            }
        }
        if (chain.within.back() != states_.size()) chain.within.push_back(states_.size());
        return true;
    }

    std::size_t size() const { return states_.size(); }
    double listing_work() const { return kListingWork * static_cast<double>(states_.size()); }

private:
    std::int32_t successor(const State& s, Chain& chain, NoExact& reason) {
        if (!model_.goes_on(s)) {
            const End end = model_.end_of(s);
            const long long key = s.balance * kEnds + static_cast<int>(end);
            auto found = terminals_.find(key);
            if (found != terminals_.end()) return ~found->second;
            const auto index = static_cast<std::int32_t>(chain.terminals.size());
            chain.terminals.push_back({end, s.balance});
            terminals_.emplace(key, index);
            return ~index;
        }
        return add(s, reason);
    }

    std::int32_t add(const State& s, NoExact& reason) {
        std::uint64_t key;
        if (!pack(s, model_, key)) {
            reason = NoExact::TooWide;
            failed_ = true;
            return 0;
        }
        const auto fresh = static_cast<std::int32_t>(states_.size());
        const std::int32_t index = index_.find_or_add(key, fresh);
        if (index == fresh) {
            if (static_cast<std::int64_t>(states_.size()) >= limits_.max_states) {
                reason = NoExact::TooManyStates;
                failed_ = true;
                return 0;
            }
            states_.push_back(s);
        }
        return index;
    }

    Model& model_;
    const ExactLimits& limits_;
    const Stopwatch& clock_;
    std::vector<State> states_;
    StateIndex index_;
    std::unordered_map<long long, std::int32_t> terminals_;
    bool failed_ = false;
};

// Carries the probabilities forward round by round.
class Propagation {
public:
    template <class Model>
    Propagation(const Chain& chain, const Model& model)
        : chain_(chain), start_(model.start().balance), ended_(chain.terminals.size(), 0.0) {
        for (int level = 1; level <= 3; ++level) {
            const int k = model.winning_numbers(level);
            p_win_[level] = k / 37.0;
            p_loss_[level] = (37 - k) / 37.0;
        }
    }

    // `work` is what the listing of the states took.
    bool run(const ExactLimits& limits, double work, const Stopwatch& clock, Figures& f,
             NoExact& reason, const Progress& progress) {
        const std::size_t n = chain_.win.size();
        std::vector<double> now(n, 0.0), next(n, 0.0);
        now[0] = 1.0;
        double alive = 1.0;
        std::vector<double> ended_after;  // ended_after[t]: mass that ended after t + 1 rounds
        for (std::size_t t = 0; alive >= limits.tolerance; ++t) {
            const std::size_t active = reach(t), written = reach(t + 1);
            std::fill(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(written), 0.0);
            double ended_now = 0;
            for (std::size_t i = 0; i < active; ++i) {
                const double mass = now[i];
                if (mass == 0) continue;
                const int level = chain_.level[i];
                send(chain_.win[i], mass * p_win_[level], next, ended_now);
                send(chain_.loss[i], mass * p_loss_[level], next, ended_now);
            }
            now.swap(next);
            ended_after.push_back(ended_now);
            alive = 0;
            for (std::size_t i = 0; i < written; ++i) alive += now[i];
            work += static_cast<double>(active);
            if (work > limits.max_work) {
                reason = NoExact::TooMuchWork;
                return false;
            }
            if (clock.over()) {
                reason = NoExact::TooLong;
                return false;
            }
            progress(1.0 - alive);  // at most ten calls a second: it also checks signals
        }
        summarise(ended_after, now, alive, f);
        f.work = work;
        return true;
    }

private:
    std::size_t reach(std::size_t rounds) const {
        const auto& within = chain_.within;
        return within[std::min(rounds, within.size() - 1)];
    }

    void send(std::int32_t to, double mass, std::vector<double>& next, double& ended_now) {
        if (to >= 0) {
            next[static_cast<std::size_t>(to)] += mass;
        } else {
            ended_[static_cast<std::size_t>(~to)] += mass;
            ended_now += mass;
        }
    }

    // `now`: the mass of each state still running.
    void summarise(const std::vector<double>& ended_after, const std::vector<double>& now,
                   double alive, Figures& f) const {
        // The loss is summed as such, from a start a session ends near: at a
        // large balance, a product of the probability and the balance itself
        // would lose the cents.
        std::map<long long, double> finals;
        for (std::size_t i = 0; i < ended_.size(); ++i) {
            const Terminal& t = chain_.terminals[i];
            f.p_end[static_cast<int>(t.end)] += ended_[i];
            f.mean_loss_cents += ended_[i] * static_cast<double>(start_ - t.balance);
            if (ended_[i] > 0) finals[t.balance] += ended_[i];
        }
        f.final_balances.assign(finals.begin(), finals.end());
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i] != 0)
                f.mean_loss_cents += now[i] * static_cast<double>(start_ - chain_.balance[i]);
        f.mean_final_cents = static_cast<double>(start_) - f.mean_loss_cents;
        double cumulative = 0;
        bool p95_found = false;
        for (std::size_t t = 0; t < ended_after.size(); ++t) {
            const double spins = static_cast<double>(t + 1);
            f.mean_spins += spins * ended_after[t];
            cumulative += ended_after[t];
            if (!p95_found && cumulative >= 0.95) {
                f.p95_spins = static_cast<std::int64_t>(t + 1);
                p95_found = true;
            }
        }
        if (!p95_found) f.p95_spins = static_cast<std::int64_t>(ended_after.size());
        // The sessions still running have played every round so far.
        f.mean_spins += static_cast<double>(ended_after.size()) * alive;
        f.unresolved = alive;
        f.states = static_cast<std::int64_t>(chain_.win.size());
    }

    const Chain& chain_;
    long long start_;
    std::vector<double> ended_;
    double p_win_[4] = {0, 0, 0, 0}, p_loss_[4] = {0, 0, 0, 0};
};

template <class Model>
ExactOutcome figures_of(Model& model, const ExactLimits& limits, const Progress& progress) {
    ExactOutcome outcome;
    Figures f;
    const State start = model.start();
    if (!model.goes_on(start)) {
        // No round is played at all.
        f.p_end[static_cast<int>(model.end_of(start))] = 1.0;
        f.mean_final_cents = static_cast<double>(start.balance);
        f.final_balances.emplace_back(start.balance, 1.0);
        outcome.figures = f;
        return outcome;
    }
    const Stopwatch clock(limits.max_seconds);
    Chain chain;
    double listing_work = 0;
    {
        ChainBuilder<Model> builder(model, limits, clock);
        if (!builder.build(chain, outcome.reason, progress)) return outcome;
        listing_work = builder.listing_work();
    }
    Propagation propagation(chain, model);
    if (!propagation.run(limits, listing_work, clock, f, outcome.reason, progress)) return outcome;
    outcome.figures = f;
    return outcome;
}

}  // namespace

ExactOutcome exact_figures(SessionModel& model, const ExactLimits& limits,
                           const Progress& progress) {
    return figures_of(model, limits, progress);
}

ExactOutcome exact_figures(SystemModel& model, const ExactLimits& limits,
                           const Progress& progress) {
    return figures_of(model, limits, progress);
}

}  // namespace planner
