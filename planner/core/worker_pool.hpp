// The workers of one computation on threads of their own, and the calling
// thread that reports while they work: Monte Carlo's sessions and the exact
// method's sweeps run on them.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace planner {

// The size of a cache line on the machines the planner runs on. What one
// thread writes often is aligned to it, so that no other thread's data shares
// its line (std::hardware_destructive_interference_size is not offered by
// every compiler).
constexpr std::size_t kCacheLine = 64;

// The most threads a computation starts.
constexpr unsigned kMostThreads = 256;

// `threads` as a computation starts them: 0 is one per processor, and never
// more than kMostThreads nor `most`.
inline unsigned threads_to_start(unsigned threads, std::size_t most) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    if (threads > kMostThreads) threads = kMostThreads;
    if (threads > most) threads = static_cast<unsigned>(most < 1 ? 1 : most);
    return threads;
}

// What the workers share with the calling thread besides their work: a
// worker's failure, and the workers that have returned, told to the calling
// thread as each returns, so that it sees the end of the work at once.
//
// It lives on the heap, held by each worker. On Windows a thread that the
// interpreter ends while it finalizes (in a progress report) exits without
// unwinding its stack, and the stack goes with it while the workers still
// work; they work on until the process ends, on memory that stays theirs.
// (On POSIX the ending unwinds the stack, and the workers are stopped and
// joined first.)
struct WorkerGroup {
    std::exception_ptr failure;
    std::mutex failure_lock;
    unsigned finished = 0;
    std::mutex finished_lock;
    std::condition_variable finished_changed;

    bool failed() {
        std::lock_guard<std::mutex> hold(failure_lock);
        return failure != nullptr;
    }

    // Keeps the first failure.
    void fail(std::exception_ptr error) {
        std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::move(error);
    }

    // Waits until `started` workers have returned, or `longest` has passed;
    // whether they have.
    template <class Duration>
    bool wait_finished(unsigned started, Duration longest) {
        std::unique_lock<std::mutex> hold(finished_lock);
        return finished_changed.wait_for(hold, longest, [&] { return finished >= started; });
    }
};

// Runs `shared->work(t)` on `threads` threads of their own (t from 0), and
// returns once every one has returned, with the number started. `Shared`
// derives from WorkerGroup and has `work(std::size_t)`, `stop()`,
// `stopped()` and `started(unsigned)`, which is told the number of workers
// once they are all started, before any report. Each worker holds `shared`
// itself and touches nothing on this thread's stack.
//
// The calling thread only reports, so that the callback runs there alone:
// `report()` every 20 ms until it returns false, and no longer once every
// worker has returned. When it throws, the work is stopped and the error
// goes on once the workers have returned; so does a worker's failure. When
// the system starts fewer threads, the work goes on with those it started;
// when it starts none, its error goes on.
template <class Shared, class Report>
unsigned run_workers(const std::shared_ptr<Shared>& shared, unsigned threads, Report&& report) {
    auto worker = [shared](std::size_t t) {
        try {
            shared->work(t);
        } catch (...) {
            shared->fail(std::current_exception());
            shared->stop();
        }
        {
            std::lock_guard<std::mutex> hold(shared->finished_lock);
            ++shared->finished;
        }
        shared->finished_changed.notify_all();
    };
    std::vector<std::thread> workers;
    try {
        for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(worker, t);
    } catch (...) {
        if (workers.empty()) throw;
    }
    const auto started = static_cast<unsigned>(workers.size());
    shared->started(started);
    std::exception_ptr stopped;
    try {
        while (!shared->failed() && !shared->stopped() && report()) {
            if (shared->wait_finished(started, std::chrono::milliseconds(20))) break;
        }
    } catch (...) {
        shared->stop();
        if (!std::current_exception()) {
            // No C++ exception: the interpreter ends this thread while it
            // finalizes (as a report asks for the interpreter lock, or in the
            // callback). The workers are stopped and joined (a thread object
            // left joinable ends the process), and the unwinding goes on.
            for (auto& w : workers) w.join();
            throw;
        }
        stopped = std::current_exception();
    }
    for (auto& w : workers) w.join();
    if (stopped) std::rethrow_exception(stopped);
    if (shared->failure) std::rethrow_exception(shared->failure);
    return started;
}

}  // namespace planner
