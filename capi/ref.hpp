// Owned and borrowed references to Python objects, and the one exception that
// carries a Python error through C++ code.
//
// Rules of use:
//  1. A function that returns a new reference returns `Ref`; one that only
//     looks at an object takes `Borrowed`. A `Ref` converts to `Borrowed`.
//  2. A C-API call that can fail is wrapped in `Require`: on failure the Python
//     error is already set, and `PyErrOccurred` carries it up to the entry
//     point, which returns NULL. Nothing in between catches it to go on,
//     but for three places, each with one catch: the
//     installer's seam that turns a step's failure into a value
//     (installer/attempt.hpp), the estimate adding the simulator's
//     traceback entry before it throws on, and a destructor that must not
//     throw (the generator's state put back).
//  3. `release()` hands the reference back to Python (a return value, a
//     stealing call); after it the `Ref` is empty.
//  4. A `PyErrOccurred` knows where it was thrown: the file and line of the
//     `throw`, or of the call of `Require`, `Ref::steal`, `call` or `truth`
//     that threw it. The traceback entry of the error says that place.
#pragma once

#include "interpreter_internals.hpp"

#include <stdexcept>
#include <utility>

namespace capi {

// What is thrown in place of `PyErrOccurred` when a call failed without
// setting an error: an entry point reports it as a RuntimeError, a module's
// initialisation as its own ImportError "init <name>".
struct NoErrorSet : std::logic_error {
    NoErrorSet() : std::logic_error("PyErrOccurred thrown with no Python error set") {}
};

// The compiler's file and line of a call, given to a default argument (GCC,
// Clang, MSVC 2019 16.10 and later); elsewhere none, and a traceback entry
// names the entry point's own place instead.
#if defined(__GNUC__) || defined(__clang__) || (defined(_MSC_VER) && _MSC_VER >= 1929)
#define CAPI_CALLER_FILE __builtin_FILE()
#define CAPI_CALLER_LINE __builtin_LINE()
#else
#define CAPI_CALLER_FILE nullptr
#define CAPI_CALLER_LINE 0
#endif

// A place in the sources: `__FILE__` and `__LINE__` where `here()` is called,
// or, as a default argument, where the function that takes it is called.
struct SourceSite {
    const char* file;  // as the compiler names it; null when unknown
    int line;
    static constexpr SourceSite here(const char* file = CAPI_CALLER_FILE,
                                     int line = CAPI_CALLER_LINE) {
        return {file, line};
    }
};

// Thrown when the Python error indicator is set; the error itself stays there.
// It cannot be thrown without one: with no error set, making it throws
// `NoErrorSet` instead.
struct PyErrOccurred {
    explicit PyErrOccurred(SourceSite thrown_at = SourceSite::here()) : where(thrown_at) {
        if (!PyErr_Occurred()) throw NoErrorSet{};
    }
    SourceSite where;
};

// Turns a NULL (or -1) result of a C-API call into `PyErrOccurred`.
inline PyObject* Require(PyObject* p, SourceSite where = SourceSite::here()) {
    if (!p) throw PyErrOccurred{where};
    return p;
}
inline int Require(int status, SourceSite where = SourceSite::here()) {
    if (status < 0) throw PyErrOccurred{where};
    return status;
}

// A borrowed view: never releases.
class Borrowed {
public:
    Borrowed(PyObject* p) : p_(p) {}
    PyObject* get() const { return p_; }

private:
    PyObject* p_;
};

// An owned reference: move-only, released by the destructor.
class Ref {
public:
    Ref() = default;
    // Takes ownership of a new reference; NULL means the call failed.
    static Ref steal(PyObject* p, SourceSite where = SourceSite::here()) {
        return Ref(Require(p, where));
    }
    // Adds a reference to an object that is borrowed.
    static Ref borrow(Borrowed b) {
        Py_INCREF(b.get());
        return Ref(b.get());
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            PyObject* old = std::exchange(p_, std::exchange(o.p_, nullptr));
            Py_XDECREF(old);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    // A thread that the interpreter ends while it finalizes unwinds its
    // stack without a thread state (and without the GIL): its references are
    // left to the end of the process rather than given back to objects that
    // the finalization may be freeing.
    ~Ref() {
        if (p_ && has_thread_state()) Py_DECREF(p_);
    }

    PyObject* get() const { return p_; }
    PyObject* release() { return std::exchange(p_, nullptr); }
    Ref copy() const { return borrow(p_); }
    explicit operator bool() const { return p_ != nullptr; }
    operator Borrowed() const { return Borrowed(p_); }

private:
    explicit Ref(PyObject* p) : p_(p) {}
    PyObject* p_ = nullptr;
};

// Python's truth test; an error in `__bool__` travels on.
inline bool truth(Borrowed o, SourceSite where = SourceSite::here()) {
    return Require(PyObject_IsTrue(o.get()), where) != 0;
}

// What `call` calls, and the place it is called from (taken as the argument
// is made, at the caller: `call` itself takes any number of arguments).
struct Callee {
    template <class T>
    Callee(const T& callable, SourceSite where = SourceSite::here())
        : callable(callable), where(where) {}
    Borrowed callable;
    SourceSite where;
};

// Calls `callable(args...)` with positional arguments.
template <class... Args>
Ref call(Callee callee, const Args&... args) {
    PyObject* argv[] = {nullptr, Borrowed(args).get()...};
    return Ref::steal(
        PyObject_Vectorcall(callee.callable.get(), argv + 1,
                            sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr),
        callee.where);
}

// An interned str, made once.
inline Ref interned(const char* text) { return Ref::steal(PyUnicode_InternFromString(text)); }

}  // namespace capi
