// The progress callback of a computation, and the computation itself run
// without the interpreter lock: the lock is taken only to report (at most ten
// times a second), so that the program's other threads run meanwhile.
#pragma once

#include "../../capi/gil_release.hpp"
#include "../../capi/ref.hpp"
#include "figures.hpp"

#include <chrono>
#include <utility>

namespace planner {

// The callback, called at most ten times a second; an interrupt stops the
// computation as the callback's own errors do.
class ProgressCall {
public:
    explicit ProgressCall(capi::Borrowed callback) : callback_(callback) {}

    // With the lock held, or inside `unlocked()`, where it takes the lock
    // only when a report is due.
    void operator()(double done) {
        if (!due(done)) return;
        if (released_)
            released_->held([&] { report(done); });
        else
            report(done);
    }

    // `work(progress)` without the lock: the work touches no Python object,
    // and `progress` reports through this callback.
    template <class Work>
    auto unlocked(Work&& work) {
        capi::GilRelease released;
        const Within within(*this, released);
        return std::forward<Work>(work)(Progress([this](double done) { (*this)(done); }));
    }

private:
    // Points the reports at `released` while it lasts.
    class Within {
    public:
        Within(ProgressCall& call, capi::GilRelease& released) : call_(call) {
            call_.released_ = &released;
        }
        ~Within() { call_.released_ = nullptr; }
        Within(const Within&) = delete;
        Within& operator=(const Within&) = delete;

    private:
        ProgressCall& call_;
    };

    // The first report, the last, and one each 100 ms between.
    bool due(double done) {
        const auto now = std::chrono::steady_clock::now();
        if (done < 1.0 && started_ && now - last_ < std::chrono::milliseconds(100)) return false;
        started_ = true;
        last_ = now;
        return true;
    }

    // With the lock held.
    void report(double done) {
        capi::Require(PyErr_CheckSignals());
        if (callback_.get() == Py_None) return;
        capi::call(callback_, capi::Ref::steal(PyFloat_FromDouble(done)));
    }

    capi::Borrowed callback_;
    capi::GilRelease* released_ = nullptr;  // while the work runs without the lock
    bool started_ = false;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace planner
