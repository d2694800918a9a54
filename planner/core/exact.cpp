// The exact figures: every state the session can reach is listed once, with
// where a win and where a loss take it, and the probability of being in each
// state is carried forward round by round until the sessions still running
// weigh less than the tolerance. What ends in each round gives the
// distribution of the number of spins, the ends and the final balance.
#include "exact.hpp"

#include "worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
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

// The chain turned round for the sweeps: the edges into each state, each as
// its source's index times two (plus one for a loss), and into each terminal,
// each as its place among the edges that end; in the order of their sources
// and a win before a loss, the order in which a sweep over the sources would
// add them up.
struct Inflows {
    // Each state's first two edges in; a state with fewer has the rest from
    // state n, which is none and has no mass. Most states have one or two,
    // so that the sweep adds two for each without asking how many.
    std::vector<std::uint32_t> pair;
    // The edges in beyond the first two: those of the k-th state with more,
    // more_state[k], from more_first[k] to more_first[k + 1].
    std::vector<std::uint32_t> more_state, more_first, more;
    // Those of terminal k from terminal_first[k] to terminal_first[k + 1].
    std::vector<std::uint32_t> terminal_first, terminal_from;
    // The edges that end, in the order of their sources: those of the states
    // of block b from ending_first[b].
    std::vector<std::uint32_t> ending, ending_first;
};

// A round is swept in items: a block of kBlock states (the mass that comes
// into each, and the mass that its states send to the ends) or a group of
// terminals (the mass that comes into each). Each state's and terminal's
// mass is the sum of what comes in, in the order of the sources; a round's
// sums (the mass still running and the mass that ended) are each block's sum
// in the order of its states, added in the order of the blocks. Which thread
// sweeps which item changes nothing, and a chain of at most kBlock states
// sums as one block, in the order of its states.
constexpr std::size_t kBlock = 8192;
constexpr std::size_t kTerminalGroup = 64;

// Frees the chain's successors, which the sweeps no longer need.
Inflows turn_round(Chain& chain) {
    const std::size_t n = chain.win.size(), into = n + chain.terminals.size();
    auto target = [n](std::int32_t to) {
        return to >= 0 ? static_cast<std::size_t>(to) : n + static_cast<std::size_t>(~to);
    };
    Inflows in;
    // first[d] to first[d + 1]: the edges into d, a state or n + a terminal.
    std::vector<std::uint32_t> first(into + 1, 0), from(2 * n);
    std::size_t ending = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ++first[target(chain.win[i]) + 1];
        ++first[target(chain.loss[i]) + 1];
        ending += (chain.win[i] < 0) + (chain.loss[i] < 0);
    }
    for (std::size_t d = 0; d < into; ++d) first[d + 1] += first[d];
    // Each edge at its target's next free place, which first[d] keeps
    // meanwhile, so that it ends as first[d + 1] was.
    in.ending.reserve(ending);
    in.ending_first.reserve((n + kBlock - 1) / kBlock + 1);
    for (std::size_t i = 0; i < n; ++i) {
        if (i % kBlock == 0)
            in.ending_first.push_back(static_cast<std::uint32_t>(in.ending.size()));
        const auto source = static_cast<std::uint32_t>(i) << 1;
        for (const std::uint32_t edge : {source, source | 1u}) {
            const std::int32_t to = (edge & 1u) ? chain.loss[i] : chain.win[i];
            if (to >= 0) {
                from[first[target(to)]++] = edge;
            } else {
                from[first[target(to)]++] = static_cast<std::uint32_t>(in.ending.size());
                in.ending.push_back(edge);
            }
        }
    }
    in.ending_first.push_back(static_cast<std::uint32_t>(in.ending.size()));
    for (std::size_t d = into; d > 0; --d) first[d] = first[d - 1];
    first[0] = 0;
    std::vector<std::int32_t>().swap(chain.win);
    std::vector<std::int32_t>().swap(chain.loss);
    const auto none = static_cast<std::uint32_t>(n) << 1;
    in.pair.assign(2 * n, none);
    in.more_first.push_back(0);
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint32_t begin = first[j], end = first[j + 1];
        for (std::uint32_t e = begin; e < end && e < begin + 2; ++e)
            in.pair[2 * j + (e - begin)] = from[e];
        if (end - begin <= 2) continue;
        in.more_state.push_back(static_cast<std::uint32_t>(j));
        in.more.insert(in.more.end(), from.begin() + begin + 2, from.begin() + end);
        in.more_first.push_back(static_cast<std::uint32_t>(in.more.size()));
    }
    for (std::size_t d = n; d <= into; ++d) in.terminal_first.push_back(first[d] - first[n]);
    in.terminal_from.assign(from.begin() + first[n], from.end());
    return in;
}

// A round's sums over one block, on a line of its own: the neighbouring
// blocks are other threads'.
struct alignas(kCacheLine) BlockSums {
    double alive = 0, ended = 0;
};

// Carries the probabilities forward round by round, a round's items swept on
// any threads and closed on one.
class Propagation {
public:
    // `work` is what the listing of the states took.
    template <class Model>
    Propagation(Chain chain, const Model& model, const ExactLimits& limits, double work,
                const Stopwatch& clock)
        : chain_(std::move(chain)),
          in_(turn_round(chain_)),
          limits_(limits),
          clock_(clock),
          start_(model.start().balance),
          states_(chain_.level.size()),
          terminal_items_((chain_.terminals.size() + kTerminalGroup - 1) / kTerminalGroup),
          work_(work),
          now_(states_ + 1, 0.0),
          next_(states_ + 1, 0.0),
          ended_(chain_.terminals.size(), 0.0),
          ending_{std::vector<double>(in_.ending.size(), 0.0),
                  std::vector<double>(in_.ending.size(), 0.0)},
          sums_((states_ + kBlock - 1) / kBlock) {
        for (int level = 1; level <= 3; ++level) {
            const int k = model.winning_numbers(level);
            p_[2 * level] = k / 37.0;
            p_[2 * level + 1] = (37 - k) / 37.0;
        }
        chain_.level.push_back(0);  // state n's, which is none (see Inflows)
        now_[0] = 1.0;
        open(0);
    }

    // The items of the round open: blocks of states and groups of terminals.
    std::size_t state_items() const { return state_items_; }
    std::size_t terminal_items() const { return terminal_items_; }
    // The most blocks of states a round has.
    std::size_t blocks() const { return sums_.size(); }

    // The mass each state of block b receives, and what the states of block b
    // send to the ends.
    // On any thread, each block and group once a round.
    void sweep_states(std::size_t b) {
        const std::size_t begin = b * kBlock, end = std::min(written_, begin + kBlock);
        const std::uint32_t* pair = in_.pair.data();
        const std::vector<std::uint32_t>& more_state = in_.more_state;
        // The first state of the block with more than two edges in.
        auto k = static_cast<std::size_t>(
            std::lower_bound(more_state.begin(), more_state.end(), begin) - more_state.begin());
        std::size_t more_at = k < more_state.size() ? more_state[k] : end;
        BlockSums sums;
        for (std::size_t j = begin; j < end; ++j) {
            double mass = 0;
            mass += carried(pair[2 * j]);
            mass += carried(pair[2 * j + 1]);
            if (j == more_at) {
                for (std::uint32_t e = in_.more_first[k]; e < in_.more_first[k + 1]; ++e)
                    mass += carried(in_.more[e]);
                ++k;
                more_at = k < more_state.size() ? more_state[k] : end;
            }
            next_[j] = mass;
            sums.alive += mass;
        }
        double* ends = ending_[rounds() % 2].data();
        for (std::uint32_t e = in_.ending_first[b]; e < in_.ending_first[b + 1]; ++e) {
            ends[e] = carried(in_.ending[e]);
            sums.ended += ends[e];
        }
        sums_[b] = sums;
    }

    // The mass each terminal of group g received the round before, added to
    // what it had: the blocks of states keep what each edge that ends
    // carries, and it is added up a round later, while the blocks sweep the
    // next (the first round adds nothing; see finish).
    void sweep_terminals(std::size_t g) {
        const std::size_t begin = g * kTerminalGroup,
                          end = std::min(ended_.size(), begin + kTerminalGroup);
        const std::uint32_t* from = in_.terminal_from.data();
        const double* ends = ending_[(rounds() + 1) % 2].data();
        for (std::size_t k = begin; k < end; ++k) {
            double ended = ended_[k];
            for (std::uint32_t e = in_.terminal_first[k]; e < in_.terminal_first[k + 1]; ++e)
                ended += ends[from[e]];
            ended_[k] = ended;
        }
    }

    // Once every item of the round is swept: its sums, and whether another
    // round follows (then opened). Not when the sessions still running weigh
    // less than the tolerance, nor when a limit is reached (then `reason`).
    bool close_round() {
        now_.swap(next_);
        double alive = 0, ended_now = 0;
        for (std::size_t b = 0; b < state_items_; ++b) {
            alive += sums_[b].alive;
            ended_now += sums_[b].ended;
        }
        alive_ = alive;
        ended_after_.push_back(ended_now);
        work_ += static_cast<double>(active_);
        if (work_ > limits_.max_work) return give_up(NoExact::TooMuchWork);
        if (clock_.over()) return give_up(NoExact::TooLong);
        if (alive < limits_.tolerance) return false;
        open(rounds());
        return true;
    }

    // The share done after the last round closed.
    double done() const { return 1.0 - alive_; }
    std::size_t rounds() const { return ended_after_.size(); }
    // Why there is no answer, once a round gave up.
    const std::optional<NoExact>& reason() const { return reason_; }

    // After the last round: what its edges that end carried, to the
    // terminals.
    void finish() {
        for (std::size_t g = 0; g < terminal_items_; ++g) sweep_terminals(g);
    }

    // After finish.
    void summarise(Figures& f) const {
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
        for (std::size_t i = 0; i < states_; ++i)
            if (now_[i] != 0)
                f.mean_loss_cents += now_[i] * static_cast<double>(start_ - chain_.balance[i]);
        f.mean_final_cents = static_cast<double>(start_) - f.mean_loss_cents;
        double cumulative = 0;
        bool p95_found = false;
        for (std::size_t t = 0; t < ended_after_.size(); ++t) {
            const double spins = static_cast<double>(t + 1);
            f.mean_spins += spins * ended_after_[t];
            cumulative += ended_after_[t];
            if (!p95_found && cumulative >= 0.95) {
                f.p95_spins = static_cast<std::int64_t>(t + 1);
                p95_found = true;
            }
        }
        if (!p95_found) f.p95_spins = static_cast<std::int64_t>(ended_after_.size());
        // The sessions still running have played every round so far.
        f.mean_spins += static_cast<double>(ended_after_.size()) * alive_;
        f.unresolved = alive_;
        f.states = static_cast<std::int64_t>(states_);
        f.work = work_;
    }

private:
    // Round t carries the mass after t rounds (of the states reachable within
    // t rounds) to the states reachable within t + 1.
    void open(std::size_t t) {
        const auto& within = chain_.within;
        active_ = within[std::min(t, within.size() - 1)];
        written_ = within[std::min(t + 1, within.size() - 1)];
        state_items_ = (written_ + kBlock - 1) / kBlock;
    }

    bool give_up(NoExact why) {
        reason_ = why;
        return false;
    }

    // What the edge `edge` carries this round. A source not yet reached has
    // no mass, and adds nothing to any sum.
    double carried(std::uint32_t edge) const {
        const std::size_t source = edge >> 1;
        return now_[source] * p_[2 * chain_.level[source] + (edge & 1u)];
    }

    Chain chain_;
    const Inflows in_;
    const ExactLimits limits_;
    const Stopwatch clock_;
    const long long start_;
    const std::size_t states_, terminal_items_;
    double p_[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // 2 * level + 1 for a loss
    double work_, alive_ = 1.0;
    std::size_t active_ = 0, written_ = 0, state_items_ = 0;
    // Each state's mass (and state n's, none), after this round and the next.
    std::vector<double> now_, next_;
    std::vector<double> ended_;  // each terminal's
    // What each edge that ends carried, in rounds by turns.
    std::vector<double> ending_[2];
    std::vector<double> ended_after_;  // ended_after_[t]: mass that ended after t + 1 rounds
    std::optional<NoExact> reason_;
    std::vector<BlockSums> sums_;
};

// The sweeps on worker threads: each sweeps a share of a round's blocks and
// then takes from the others' and from the groups of terminals, as they come;
// the last to finish closes the round and opens the next for all.
struct SharedSweeps : WorkerGroup {
    explicit SharedSweeps(std::unique_ptr<Propagation> p) : propagation(std::move(p)) {}

    void work(std::size_t t) {
        std::uint64_t round = 0;
        if (!wait_round(round)) return;  // the workers' count is told first
        Propagation& p = *propagation;
        for (;;) {
            // This thread's share of the blocks first, the same each round:
            // the mass a state receives comes from states near it, which this
            // thread swept (and holds in its cache) the round before. Then
            // what is left of the others' shares, and the terminals.
            for (std::size_t k = 0; k < workers; ++k) {
                Share& share = shares[(t + k) % workers];
                for (std::size_t b = share.next.fetch_add(1); b < share.end;
                     b = share.next.fetch_add(1))
                    p.sweep_states(b);
            }
            const std::size_t groups = p.terminal_items();
            for (std::size_t g = next_item.fetch_add(1); g < groups; g = next_item.fetch_add(1))
                p.sweep_terminals(g);
            if (arrived.fetch_add(1) + 1 == workers) {
                arrived.store(0);
                next_item.store(0);
                bool more = false;
                try {
                    more = !stop_.load() && p.close_round();
                    if (more) done.store(p.done());
                } catch (...) {
                    fail(std::current_exception());
                }
                going.store(more);
                share_out();
                open_round(round + 1);
            }
            if (!wait_round(++round)) return;
        }
    }
    void stop() { stop_.store(true); }
    bool stopped() const { return stop_.load(); }
    // The first round opens once every worker is counted.
    void started(unsigned count) {
        workers = count;
        shares = std::vector<Share>(count);
        share_out();
        open_round(0);
    }
    // Whether the workers were counted (and so started).
    bool counted() const { return opened.load() > 0; }

    std::unique_ptr<Propagation> propagation;
    std::atomic<double> done{0.0};

private:
    // A worker's share of a round's blocks of states, which the others take
    // from once theirs are done.
    struct alignas(kCacheLine) Share {
        std::atomic<std::size_t> next{0};
        std::size_t end = 0;
    };

    // The blocks of the round open, in shares of consecutive blocks.
    void share_out() {
        const std::size_t blocks = propagation->state_items();
        for (std::size_t w = 0; w < workers; ++w) {
            shares[w].next.store(blocks * w / workers);
            shares[w].end = blocks * (w + 1) / workers;
        }
    }

    // Round `round` (from 0) open for all, told as `opened` = round + 1
    // under the lock that the workers that no longer spin wait on.
    void open_round(std::uint64_t round) {
        {
            std::lock_guard<std::mutex> hold(round_lock);
            opened.store(round + 1);
        }
        round_opened.notify_all();
    }

    // Waits until round `round` is open; whether it is to be swept. A round
    // is closed within a millisecond or so: a worker spins a little (giving
    // way to other threads) before it sleeps.
    bool wait_round(std::uint64_t round) {
        const std::uint64_t wanted = round + 1;
        const auto spin_until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        while (opened.load() < wanted) {
            if (std::chrono::steady_clock::now() > spin_until) {
                std::unique_lock<std::mutex> hold(round_lock);
                round_opened.wait(hold, [&] { return opened.load() >= wanted; });
                break;
            }
            std::this_thread::yield();
        }
        return going.load();
    }

    unsigned workers = 0;
    std::vector<Share> shares;
    alignas(kCacheLine) std::atomic<std::size_t> next_item{0};
    alignas(kCacheLine) std::atomic<unsigned> arrived{0};
    alignas(kCacheLine) std::atomic<std::uint64_t> opened{0};
    std::atomic<bool> going{true}, stop_{false};
    std::mutex round_lock;
    std::condition_variable round_opened;
};

// Sweeps round after round on this thread alone, reporting after each.
void sweep_here(Propagation& p, const Progress& progress) {
    for (;;) {
        for (std::size_t b = 0; b < p.state_items(); ++b) p.sweep_states(b);
        for (std::size_t g = 0; g < p.terminal_items(); ++g) p.sweep_terminals(g);
        const bool more = p.close_round();
        if (p.reason()) return;
        progress(p.done());  // at most ten calls a second: it also checks signals
        if (!more) return;
    }
}

template <class Model>
ExactOutcome figures_of(Model& model, const ExactLimits& limits, unsigned threads,
                        const Progress& progress) {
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
    auto propagation =
        std::make_unique<Propagation>(std::move(chain), model, limits, listing_work, clock);

    threads = threads_to_start(threads, propagation->blocks());
    Propagation* p = propagation.get();
    if (threads <= 1) {
        sweep_here(*p, progress);
    } else {
        const auto shared = std::make_shared<SharedSweeps>(std::move(propagation));
        try {
            run_workers(shared, threads, [&] {
                progress(shared->done.load());
                return true;
            });
        } catch (const std::system_error&) {
            if (shared->counted()) throw;
            // The system starts no thread: this one sweeps alone, to the
            // same figures.
            sweep_here(*shared->propagation, progress);
        }
        // Every worker has returned: the sweeps are this thread's again.
        propagation = std::move(shared->propagation);
    }
    if (p->reason()) {
        outcome.reason = *p->reason();
        return outcome;
    }
    p->finish();
    p->summarise(f);
    outcome.figures = f;
    return outcome;
}

}  // namespace

ExactOutcome exact_figures(SessionModel& model, const ExactLimits& limits, unsigned threads,
                           const Progress& progress) {
    return figures_of(model, limits, threads, progress);
}

ExactOutcome exact_figures(SystemModel& model, const ExactLimits& limits, unsigned threads,
                           const Progress& progress) {
    return figures_of(model, limits, threads, progress);
}

}  // namespace planner
