// Monte Carlo sessions in blocks: workers take blocks in any order, and the
// sums of each block are added up in block order afterwards, so that a run
// gives the same figures whatever the number of threads. The size of a block
// depends on the number of sessions alone.
#include "monte_carlo.hpp"

#include "spin_stream.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>

namespace planner {

namespace {

// Up to 4096 sessions a block, and some 256 blocks or more where there are
// fewer sessions, for the threads to share.
constexpr std::int64_t kMostBlock = 4096;
std::int64_t block_size(std::int64_t sessions) {
    return std::min(kMostBlock, std::max<std::int64_t>(1, sessions / 256));
}

// A worker adds its spins and sessions to the run's counts after this many
// spins, and looks whether the run goes on.
constexpr std::int64_t kChargeSpins = 1 << 16;

// Bit n of mask[level] is set when the number n wins at that level.
struct Masks {
    std::uint64_t level[4];
};

Masks masks_for(const SessionModel& model) {
    const tessaro::Variant& v = model.variant();
    return {{tessaro::winning_mask(v, 0), tessaro::winning_mask(v, 1), tessaro::winning_mask(v, 2),
             tessaro::winning_mask(v, 3)}};
}

Masks masks_for(const SystemModel& model) {
    return {{model.winning_mask(0), model.winning_mask(1), model.winning_mask(2),
             model.winning_mask(3)}};
}

// The sums of one model over one block, each on lines of its own: the
// neighbouring blocks are played by other threads.
struct alignas(kCacheLine) BlockSums {
    std::int64_t count_end[kEnds] = {0, 0, 0};
    double final_sum = 0, final_squares = 0;  // cents above the start balance
    double spins_sum = 0, spins_squares = 0;
};

// Pairs are counted for up to this many models (a square of counters).
constexpr std::size_t kMostPaired = 256;

// What one worker keeps beyond the block sums: the spins' counts, and per
// pair of models (a, b) the sessions that reached the goal with a and not b.
// How many sessions lasted each number of spins: counted in a table up to
// kDenseSpins, beyond it (rare, and a long session could need a vast table)
// by the number.
class SpinsCount {
public:
    static constexpr std::int64_t kDenseSpins = 1 << 16;

    void add(std::int64_t spins) {
        if (spins < kDenseSpins) {
            if (dense_.size() <= static_cast<std::size_t>(spins))
                dense_.resize(static_cast<std::size_t>(spins) + 1, 0);
            ++dense_[static_cast<std::size_t>(spins)];
        } else {
            ++sparse_[spins];
        }
    }
    void add(const SpinsCount& other) {
        if (dense_.size() < other.dense_.size()) dense_.resize(other.dense_.size(), 0);
        for (std::size_t k = 0; k < other.dense_.size(); ++k) dense_[k] += other.dense_[k];
        for (const auto& [spins, count] : other.sparse_) sparse_[spins] += count;
    }
    // The least n with at least `needed` sessions within n spins.
    std::int64_t least_with(std::int64_t needed) const {
        std::int64_t cumulative = 0;
        for (std::size_t k = 0; k < dense_.size(); ++k) {
            cumulative += dense_[k];
            if (cumulative >= needed) return static_cast<std::int64_t>(k);
        }
        for (const auto& [spins, count] : sparse_) {
            cumulative += count;
            if (cumulative >= needed) return spins;
        }
        return 0;
    }

private:
    std::vector<std::int64_t> dense_;
    std::map<std::int64_t, std::int64_t> sparse_;
};

// Each on lines of its own, as the workers write their counts all the time.
struct alignas(kCacheLine) WorkerTally {
    std::vector<SpinsCount> spins_count;   // per model
    std::vector<std::int64_t> pairs;       // a * models + b
    std::vector<char> reached;             // this session's, per model
    std::int64_t spins = 0, sessions = 0;  // not yet added to the run's
};

template <class Model>
class Run {
public:
    Run(const std::vector<Model>& models, std::uint64_t seed, std::int64_t sessions,
        double max_spins, std::int64_t* finals)
        : models_(models),
          finals_(finals),
          seed_(seed),
          sessions_(sessions),
          block_(block_size(sessions)),
          blocks_((sessions + block_ - 1) / block_),
          max_spins_(max_spins),
          paired_(models.size() <= kMostPaired),
          sums_(static_cast<std::size_t>(blocks_) * models.size()) {
        for (const Model& m : models) masks_.push_back(masks_for(m));
    }

    // A worker: blocks until there are none left or the run is stopped.
    void work(WorkerTally& tally) {
        std::vector<Model> models = models_;  // the stake chains grow as played
        tally.spins_count.assign(models.size(), {});
        tally.reached.assign(models.size(), 0);
        if (paired_) tally.pairs.assign(models.size() * models.size(), 0);
        for (;;) {
            const std::int64_t block = next_block_.fetch_add(1);
            if (block >= blocks_ || stop_.load()) break;
            play_block(block, models, tally);
        }
        charge(tally);
    }

    void stop() { stop_.store(true); }
    bool stopped() const { return stop_.load(); }
    // Whether the run was stopped at its limit of spins.
    bool over_limit() const { return over_limit_.load(); }
    std::int64_t blocks() const { return blocks_; }
    std::int64_t spins() const { return spins_.load(); }
    std::int64_t sessions_done() const { return sessions_done_.load(); }
    double done() const {
        return static_cast<double>(sessions_done_.load()) / static_cast<double>(sessions_);
    }

    MonteCarloResult result(const std::vector<WorkerTally>& tallies) const;

private:
    // Adds the worker's spins and sessions to the run's; false once the run
    // is to stop (stopped, or beyond its limit of spins).
    bool charge(WorkerTally& tally) {
        const std::int64_t spins = spins_.fetch_add(tally.spins) + tally.spins;
        sessions_done_.fetch_add(tally.sessions);
        tally.spins = tally.sessions = 0;
        if (static_cast<double>(spins) > max_spins_) {
            over_limit_.store(true);
            stop_.store(true);
        }
        return !stop_.load(std::memory_order_relaxed);
    }

    void play_block(std::int64_t block, std::vector<Model>& models, WorkerTally& tally) {
        const std::int64_t first = block * block_, last = std::min(sessions_, first + block_);
        for (std::int64_t j = first; j < last; ++j) {
            for (std::size_t m = 0; m < models.size(); ++m) {
                BlockSums& sums = sums_[static_cast<std::size_t>(block) * models.size() + m];
                std::int64_t* final_balance =
                    finals_ ? finals_ + static_cast<std::int64_t>(m) * sessions_ + j : nullptr;
                if (!play_session(m, models[m], j, sums, tally, final_balance)) return;
            }
            ++tally.sessions;
            if (paired_) count_pairs(tally);
            if ((tally.spins >= kChargeSpins || (tally.sessions & 63) == 0) && !charge(tally))
                return;
        }
    }

    static void count_pairs(WorkerTally& tally) {
        const std::size_t n = tally.reached.size();
        for (std::size_t a = 0; a < n; ++a) {
            if (!tally.reached[a]) continue;
            for (std::size_t b = 0; b < n; ++b) tally.pairs[a * n + b] += !tally.reached[b];
        }
    }

    // Plays session j of model m into `sums`, and notes in `tally` whether it
    // reached its goal (and in `final_balance`, when given, its final
    // balance); false when the run stopped on the way.
    bool play_session(std::size_t m, Model& model, std::int64_t j, BlockSums& sums,
                      WorkerTally& tally, std::int64_t* final_balance) {
        const Masks& masks = masks_[m];
        SpinStream stream(seed_, static_cast<std::uint64_t>(j));
        State s = model.start();
        std::int64_t spins = 0;
        while (model.goes_on(s)) {
            const bool won = (masks.level[model.level(s.stake)] >> stream.spin()) & 1u;
            s = model.after(s, won);
            ++spins;
            // A long session is charged as it goes, so that the limit and a
            // stop reach it.
            if ((spins & (kChargeSpins - 1)) == 0) {
                tally.spins += kChargeSpins;
                if (!charge(tally)) return false;
            }
        }
        tally.spins += spins & (kChargeSpins - 1);
        tally.spins_count[m].add(spins);
        const End end = model.end_of(s);
        if (final_balance) *final_balance = s.balance;
        ++sums.count_end[static_cast<int>(end)];
        const double gain = static_cast<double>(s.balance - model.start().balance);
        sums.final_sum += gain;
        sums.final_squares += gain * gain;
        const double n = static_cast<double>(spins);
        sums.spins_sum += n;
        sums.spins_squares += n * n;
        tally.reached[m] = end == End::Goal;
        return true;
    }

    const std::vector<Model> models_;  // a copy: see Shared
    std::int64_t* finals_;             // each session's final balance, or null
    std::vector<Masks> masks_;
    std::uint64_t seed_;
    std::int64_t sessions_, block_, blocks_;
    double max_spins_;
    bool paired_;
    std::vector<BlockSums> sums_;  // by block, then model
    // Written by every worker, so on a line apart from the settings above,
    // which they read all the time.
    alignas(kCacheLine) std::atomic<std::int64_t> next_block_{0};
    std::atomic<std::int64_t> sessions_done_{0}, spins_{0};
    std::atomic<bool> stop_{false}, over_limit_{false};
};

template <class Model>
MonteCarloResult Run<Model>::result(const std::vector<WorkerTally>& tallies) const {
    const std::size_t n_models = models_.size();
    MonteCarloResult r;
    r.figures.resize(n_models);
    const double n = static_cast<double>(sessions_);
    for (std::size_t m = 0; m < n_models; ++m) {
        Figures& f = r.figures[m];
        BlockSums total;
        for (std::int64_t b = 0; b < blocks_; ++b) {
            const BlockSums& s = sums_[static_cast<std::size_t>(b) * n_models + m];
            for (int e = 0; e < kEnds; ++e) total.count_end[e] += s.count_end[e];
            total.final_sum += s.final_sum;
            total.final_squares += s.final_squares;
            total.spins_sum += s.spins_sum;
            total.spins_squares += s.spins_squares;
        }
        f.sessions = sessions_;
        for (int e = 0; e < kEnds; ++e) {
            f.count_end[e] = total.count_end[e];
            f.p_end[e] = static_cast<double>(total.count_end[e]) / n;
        }
        const double mean_gain = total.final_sum / n, mean_spins = total.spins_sum / n;
        f.mean_final_cents = static_cast<double>(models_[m].start().balance) + mean_gain;
        f.mean_loss_cents = -mean_gain;
        f.mean_spins = mean_spins;
        auto sd = [n](double sum, double squares, double mean) {
            if (n < 2) return 0.0;
            return std::sqrt(std::max(0.0, (squares - sum * mean) / (n - 1)));
        };
        f.sd_final_cents = sd(total.final_sum, total.final_squares, mean_gain);
        f.sd_spins = sd(total.spins_sum, total.spins_squares, mean_spins);
        // The least n with at least 95 % of the sessions done within n spins.
        SpinsCount count;
        for (const WorkerTally& t : tallies)
            if (!t.spins_count.empty()) count.add(t.spins_count[m]);
        f.p95_spins = count.least_with((95 * sessions_ + 99) / 100);
    }
    for (std::size_t m = 1; m < n_models; ++m)
        if (r.figures[m].count_end[0] > r.figures[static_cast<std::size_t>(r.best)].count_end[0])
            r.best = static_cast<int>(m);
    if (!paired_) return r;
    r.won_not_best.assign(n_models, 0);
    r.best_not_won.assign(n_models, 0);
    const auto best = static_cast<std::size_t>(r.best);
    for (const WorkerTally& t : tallies) {
        if (t.pairs.empty()) continue;  // a worker that found no block
        for (std::size_t m = 0; m < n_models; ++m) {
            r.won_not_best[m] += t.pairs[m * n_models + best];
            r.best_not_won[m] += t.pairs[best * n_models + m];
        }
    }
    return r;
}

// What the workers share with the calling thread (see WorkerGroup).
template <class Model>
struct Shared : WorkerGroup {
    Shared(const std::vector<Model>& models, std::uint64_t seed, std::int64_t sessions,
           double max_spins, std::int64_t* finals)
        : run(models, seed, sessions, max_spins, finals) {}

    void work(std::size_t t) { run.work(tallies[t]); }
    void stop() { run.stop(); }
    bool stopped() const { return run.stopped(); }
    void started(unsigned) {}

    Run<Model> run;
    std::vector<WorkerTally> tallies;
};

}  // namespace

template <class Model>
MonteCarloResult monte_carlo(const std::vector<Model>& models, std::uint64_t seed,
                             std::int64_t sessions, unsigned threads, double max_spins,
                             const Progress& progress, std::vector<std::int64_t>* finals) {
    if (finals) finals->assign(models.size() * static_cast<std::size_t>(sessions), 0);
    const auto shared = std::make_shared<Shared<Model>>(models, seed, sessions, max_spins,
                                                        finals ? finals->data() : nullptr);
    Run<Model>& run = shared->run;
    threads = threads_to_start(threads, static_cast<std::size_t>(run.blocks()));
    shared->tallies.resize(threads);
    const unsigned started = run_workers(shared, threads, [&] {
        if (run.done() >= 1.0) return false;
        progress(run.done());
        return true;
    });
    MonteCarloResult r;
    if (run.over_limit()) {
        r.complete = false;
    } else {
        progress(1.0);
        r = run.result(shared->tallies);
    }
    r.spins = run.spins();
    r.sessions_done = run.sessions_done();
    r.threads = started;
    return r;
}

template MonteCarloResult monte_carlo(const std::vector<SessionModel>&, std::uint64_t, std::int64_t,
                                      unsigned, double, const Progress&,
                                      std::vector<std::int64_t>*);
template MonteCarloResult monte_carlo(const std::vector<SystemModel>&, std::uint64_t, std::int64_t,
                                      unsigned, double, const Progress&,
                                      std::vector<std::int64_t>*);

}  // namespace planner
