// The one seam of the page edit where a Python error stops travelling: a step
// that may fail in a way the edit expects runs through `attempt`, which gives
// back what the step came to as an `Outcome`, and the caller chooses the next
// way by that value. An error that ends the edit is raised again from the
// outcome and travels as `PyErrOccurred` to the entry point; nothing else in
// the installer catches it.
#pragma once

#include <initializer_list>
#include <type_traits>
#include <utility>

#include "python_calls.hpp"

namespace installer {

// What a step came to: done, with what it returned (an empty Ref for a step
// that returns nothing), or failed, with the exception that it raised held
// here as the reason. The interpreter's error indicator is clear either way.
class [[nodiscard]] Outcome {
public:
    static Outcome done(Ref value) { return Outcome(std::move(value), Ref(), {}); }
    // Takes the exception being raised, and the place it was thrown at.
    static Outcome failed(capi::SourceSite thrown_at) {
        return Outcome(Ref(), Ref::steal(PyErr_GetRaisedException()), thrown_at);
    }

    explicit operator bool() const { return !error_; }
    // What the step returned.
    Ref take() { return std::move(value_); }
    // The exception that it raised.
    Borrowed error() const { return error_; }

    // It failed with an exception of the class `type` or of a subclass.
    bool raised(PyObject* type) const {
        return error_ && PyErr_GivenExceptionMatches(error_.get(), type);
    }
    // The file system refused it: an OSError.
    bool refused() const { return raised(PyExc_OSError); }
    // It failed with an OSError whose errno is one of `numbers` (never for an
    // OSError whose errno is no integer).
    bool refused_with(std::initializer_list<int> numbers) const {
        if (!refused()) return false;
        PyObject* number = PyObject_GetAttr(error_.get(), names().errno_.get());
        long long value = number && PyLong_Check(number) ? PyLong_AsLongLong(number) : -1;
        Py_XDECREF(number);
        PyErr_Clear();
        for (int n : numbers)
            if (value == n) return true;
        return false;
    }

    // Raises the held exception again, the very object with its traceback,
    // from where it was first thrown: it ends the edit.
    [[noreturn]] void raise() {
        PyErr_SetRaisedException(error_.release());
        throw capi::PyErrOccurred{thrown_at_};
    }

private:
    Outcome(Ref value, Ref error, capi::SourceSite thrown_at)
        : value_(std::move(value)), error_(std::move(error)), thrown_at_(thrown_at) {}
    Ref value_;
    Ref error_;
    capi::SourceSite thrown_at_;
};

// Runs `step` (which returns a Ref, or nothing) and gives what it came to.
template <class Step>
Outcome attempt(Step&& step) {
    try {
        if constexpr (std::is_void_v<decltype(step())>) {
            step();
            return Outcome::done(Ref());
        } else {
            return Outcome::done(step());
        }
    } catch (capi::PyErrOccurred& error) {
        return Outcome::failed(error.where);
    }
}

// Runs a step that the file system may refuse: done, or refused with the
// OSError that says why. Any other error ends the edit and is raised on.
template <class Step>
Outcome refusable(Step&& step) {
    Outcome outcome = attempt(step);
    if (!outcome && !outcome.refused()) outcome.raise();
    return outcome;
}

// Runs `step`; where it fails, runs `undo` and raises the step's error again.
// Whatever `undo` itself raises is dropped: the edit ends with the first error.
template <class Step, class Undo>
void undoing(Step&& step, Undo&& undo) {
    Outcome outcome = attempt(step);
    if (outcome) return;
    (void)attempt(undo);
    outcome.raise();
}

// Runs `use()` and then `close()`, also when `use` fails (the first error wins).
template <class Use, class Close>
void closing(Use&& use, Close&& close) {
    undoing(use, close);
    close();
}

}  // namespace installer
