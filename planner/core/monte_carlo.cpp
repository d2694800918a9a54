// Monte Carlo sessions in blocks: workers take blocks in any order, and the
// sums of each block are added up in block order afterwards, so that a run
// gives the same figures whatever the number of threads.
#include "monte_carlo.hpp"

#include "spin_stream.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

namespace planner {

namespace {

constexpr std::int64_t kBlock = 4096;

// Bit n of mask[level] is set when the number n wins at that level: the
// squares 1 and 7, then 13 and 19, then 25 and, for the simulator, 31. Which
// squares a live cycle draws changes nothing but which numbers win, so the
// live rule plays its first cycle's layout throughout.
constexpr std::uint64_t kLevel1 = 0xDB6ull;          // 1 2 4 5 7 8 10 11
constexpr std::uint64_t kLevel2 = 0xDB6000ull;       // 13 14 16 17 19 20 22 23
constexpr std::uint64_t kSquare25 = 0x036000000ull;  // 25 26 28 29
constexpr std::uint64_t kSquare31 = 0xDB6000000ull & ~kSquare25;  // 31 32 34 35

struct Masks {
    std::uint64_t level[4];
};

Masks masks_for(const SessionModel& model) {
    const bool six_squares = model.winning_numbers(3) == 24;
    return {{0, kLevel1, kLevel1 | kLevel2,
             kLevel1 | kLevel2 | kSquare25 | (six_squares ? kSquare31 : 0)}};
}

// The sums of one model over one block.
struct BlockSums {
    std::int64_t count_end[kEnds] = {0, 0, 0};
    double final_sum = 0, final_squares = 0;  // cents above the start balance
    double spins_sum = 0, spins_squares = 0;
};

// Pairs are counted for up to this many models (a square of counters).
constexpr std::size_t kMostPaired = 256;

// What one worker keeps beyond the block sums: the spins' counts, and per
// pair of models (a, b) the sessions that reached the goal with a and not b.
struct WorkerTally {
    std::vector<std::vector<std::int64_t>> spins_count;  // per model, by spins
    std::vector<std::int64_t> pairs;                     // a * models + b
    std::vector<char> reached;                           // this session's, per model
};

class Run {
public:
    Run(const std::vector<SessionModel>& models, std::uint64_t seed, std::int64_t sessions)
        : models_(models),
          seed_(seed),
          sessions_(sessions),
          blocks_((sessions + kBlock - 1) / kBlock),
          paired_(models.size() <= kMostPaired),
          sums_(static_cast<std::size_t>(blocks_) * models.size()) {
        for (const SessionModel& m : models) masks_.push_back(masks_for(m));
    }

    // A worker: blocks until there are none left or the run is stopped.
    void work(WorkerTally& tally) {
        std::vector<SessionModel> models = models_;  // the stake chains grow as played
        tally.spins_count.assign(models.size(), {});
        tally.reached.assign(models.size(), 0);
        if (paired_) tally.pairs.assign(models.size() * models.size(), 0);
        for (;;) {
            const std::int64_t block = next_block_.fetch_add(1);
            if (block >= blocks_ || stop_.load()) return;
            play_block(block, models, tally);
            sessions_done_.fetch_add(std::min(kBlock, sessions_ - block * kBlock));
        }
    }

    void stop() { stop_.store(true); }
    double done() const {
        return static_cast<double>(sessions_done_.load()) / static_cast<double>(sessions_);
    }

    MonteCarloResult result(const std::vector<WorkerTally>& tallies) const;

private:
    void play_block(std::int64_t block, std::vector<SessionModel>& models, WorkerTally& tally) {
        const std::int64_t first = block * kBlock, last = std::min(sessions_, first + kBlock);
        for (std::int64_t j = first; j < last && !stop_.load(std::memory_order_relaxed); ++j) {
            for (std::size_t m = 0; m < models.size(); ++m) {
                BlockSums& sums = sums_[static_cast<std::size_t>(block) * models.size() + m];
                tally.reached[m] = play_session(models[m], masks_[m], j, sums, tally.spins_count[m]);
            }
            if (paired_) count_pairs(tally);
        }
    }

    static void count_pairs(WorkerTally& tally) {
        const std::size_t n = tally.reached.size();
        for (std::size_t a = 0; a < n; ++a) {
            if (!tally.reached[a]) continue;
            for (std::size_t b = 0; b < n; ++b) tally.pairs[a * n + b] += !tally.reached[b];
        }
    }

    // Whether the session reached its goal.
    bool play_session(SessionModel& model, const Masks& masks, std::int64_t j, BlockSums& sums,
                      std::vector<std::int64_t>& spins_count) {
        SpinStream stream(seed_, static_cast<std::uint64_t>(j));
        State s = model.start();
        std::int64_t spins = 0;
        while (model.goes_on(s)) {
            const bool won = (masks.level[model.level(s.stake)] >> stream.spin()) & 1u;
            s = model.after(s, won);
            ++spins;
        }
        const End end = model.end_of(s);
        ++sums.count_end[static_cast<int>(end)];
        const double gain = static_cast<double>(s.balance - model.start().balance);
        sums.final_sum += gain;
        sums.final_squares += gain * gain;
        const double n = static_cast<double>(spins);
        sums.spins_sum += n;
        sums.spins_squares += n * n;
        if (spins_count.size() <= static_cast<std::size_t>(spins))
            spins_count.resize(static_cast<std::size_t>(spins) + 1, 0);
        ++spins_count[static_cast<std::size_t>(spins)];
        return end == End::Goal;
    }

    const std::vector<SessionModel>& models_;
    std::vector<Masks> masks_;
    std::uint64_t seed_;
    std::int64_t sessions_, blocks_;
    bool paired_;
    std::vector<BlockSums> sums_;  // by block, then model
    std::atomic<std::int64_t> next_block_{0}, sessions_done_{0};
    std::atomic<bool> stop_{false};
};

MonteCarloResult Run::result(const std::vector<WorkerTally>& tallies) const {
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
        f.mean_spins = mean_spins;
        auto sd = [n](double sum, double squares, double mean) {
            if (n < 2) return 0.0;
            return std::sqrt(std::max(0.0, (squares - sum * mean) / (n - 1)));
        };
        f.sd_final_cents = sd(total.final_sum, total.final_squares, mean_gain);
        f.sd_spins = sd(total.spins_sum, total.spins_squares, mean_spins);
        // The least n with at least 95 % of the sessions done within n spins.
        std::vector<std::int64_t> count;
        for (const WorkerTally& t : tallies) {
            const auto& c = t.spins_count[m];
            if (count.size() < c.size()) count.resize(c.size(), 0);
            for (std::size_t k = 0; k < c.size(); ++k) count[k] += c[k];
        }
        const std::int64_t needed = (95 * sessions_ + 99) / 100;
        std::int64_t cumulative = 0;
        for (std::size_t k = 0; k < count.size(); ++k) {
            cumulative += count[k];
            if (cumulative >= needed) {
                f.p95_spins = static_cast<std::int64_t>(k);
                break;
            }
        }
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

}  // namespace

MonteCarloResult monte_carlo(const std::vector<SessionModel>& models, std::uint64_t seed,
                             std::int64_t sessions, unsigned threads, const Progress& progress) {
    Run run(models, seed, sessions);
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<WorkerTally> tallies(threads);
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto failed = [&] {
        std::lock_guard<std::mutex> hold(failure_lock);
        return failure != nullptr;
    };
    auto worker = [&](WorkerTally& tally) {
        try {
            run.work(tally);
        } catch (...) {
            std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure) failure = std::current_exception();
            run.stop();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(worker, std::ref(tallies[t]));
    // The calling thread only reports, so that the callback runs there alone.
    std::exception_ptr stopped;
    try {
        while (run.done() < 1.0 && !failed()) {
            progress(run.done());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } catch (...) {
        stopped = std::current_exception();
        run.stop();
    }
    for (auto& w : workers) w.join();
    if (stopped) std::rethrow_exception(stopped);
    if (failure) std::rethrow_exception(failure);
    progress(1.0);
    return run.result(tallies);
}

}  // namespace planner
