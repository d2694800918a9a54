// Native work without the interpreter lock, so that the program's other
// threads run meanwhile: `GilRelease` lets the lock go for its lifetime, and
// `held()` takes it back for a moment to touch Python objects (a progress
// report, a signal check).
//
//     Ref answer;
//     {
//         capi::GilRelease released;  // no Python object is touched here ...
//         work(data, [&] { released.held([&] { report(); }); });  // ... but in held()
//     }
//
// An exception from the work or from `held()` leaves with the lock taken back
// before it reaches the entry point. A thread that asks for the lock while
// the interpreter finalizes is ended by the interpreter in that request
// (pthread_exit, which unwinds its stack); it then has no thread state, and
// neither guard touches the lock again on the way out.
#pragma once

#include "interpreter_internals.hpp"

#include <utility>

namespace capi {

class GilRelease {
public:
    GilRelease() : state_(PyEval_SaveThread()) {}
    ~GilRelease() { take(); }
    GilRelease(const GilRelease&) = delete;
    GilRelease& operator=(const GilRelease&) = delete;

    // Runs `f` with the lock held, then lets it go again, also when `f`
    // throws.
    template <class F>
    decltype(auto) held(F&& f) {
        take();
        const Again again(*this);
        return std::forward<F>(f)();
    }

private:
    // Lets the lock go again on leaving `held()`, unless the thread is being
    // ended without a thread state.
    class Again {
    public:
        explicit Again(GilRelease& release) : release_(release) {}
        ~Again() {
            if (has_thread_state()) release_.state_ = PyEval_SaveThread();
        }
        Again(const Again&) = delete;
        Again& operator=(const Again&) = delete;

    private:
        GilRelease& release_;
    };

    // Takes the lock back. The state is cleared first: a thread ended in the
    // request unwinds with none left to restore.
    void take() {
        if (PyThreadState* state = std::exchange(state_, nullptr)) PyEval_RestoreThread(state);
    }

    PyThreadState* state_;  // null while the lock is held
};

}  // namespace capi
