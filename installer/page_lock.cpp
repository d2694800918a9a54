#include "page_lock.hpp"

namespace installer {

namespace {

// Openings before the edit goes on without a lock: each further one means that
// another process replaced the page while this one waited.
constexpr int kOpenings = 100;

// An edit holds the lock for milliseconds: one that is held for about ten
// seconds belongs to a process that is stuck, and the edit goes on without
// the lock, as where the file system has none, rather than wait for ever.
#ifdef _WIN32
// A byte far beyond any page's end (at 1 TiB): locks on Windows bar the locked
// bytes to every other handle, so none lies on the page's own bytes. Not much
// further: a file system may refuse a seek past its largest file (Wine hands
// the seek to the one below it, and ext4 ends at 16 TiB).
constexpr long long kLockedByte = 1LL << 40;
// Attempts of msvcrt.locking, which itself tries for about ten seconds.
constexpr int kLockAttempts = 1;
#else
// Attempts of a flock that does not wait, and the pause after each.
constexpr int kLockAttempts = 200;
constexpr double kLockPause = 0.05;
#endif

#ifdef _WIN32
// Moves `fd` to `offset`; false where the file system refuses it.
bool seek(Borrowed os, Borrowed fd, long long offset) {
    try {
        call_method(os, N().lseek, fd, integer(offset), integer(0));
        return true;
    } catch (capi::PyErrOccurred&) {
        if (!raising_os_error()) throw;
        PyErr_Clear();
        return false;
    }
}
#endif

// Takes the lock on `fd`; false where the file system has none.
bool lock(Borrowed fd) {
#ifdef _WIN32
    Ref os = stdlib(N().os);
    Ref msvcrt = stdlib(N().msvcrt);
    // A file system that refuses the seek offers no lock there.
    bool locked = false;
    const int attempts = seek(os, fd, kLockedByte) ? kLockAttempts : 0;
    for (int attempt = 0; attempt < attempts && !locked; ++attempt) {
        try {
            call_method(msvcrt, N().locking, fd, attribute(msvcrt, N().LK_LOCK), integer(1));
            locked = true;
        } catch (capi::PyErrOccurred&) {
            if (!raising_os_error()) throw;
            PyErr_Clear();
        }
    }
    call_method(os, N().lseek, fd, integer(0), integer(0));
    return locked;
#else
    Ref fcntl = stdlib(N().fcntl);
    Ref flags = Ref::steal(capi::Require(
        PyNumber_Or(attribute(fcntl, N().LOCK_EX).get(), attribute(fcntl, N().LOCK_NB).get())));
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        try {
            call_method(fcntl, N().flock, fd, flags);
            return true;
        } catch (capi::PyErrOccurred&) {
            if (!raising_os_error()) throw;
            const bool held = PyErr_ExceptionMatches(PyExc_BlockingIOError);
            PyErr_Clear();
            if (!held) return false;  // no lock on this file system
        }
        call_method(stdlib(N().time), N().sleep, Ref::steal(PyFloat_FromDouble(kLockPause)));
    }
    return false;
#endif
}

// The open file is still the file that the path names.
bool still_named(Borrowed fd, const Ref& path) {
    Ref os = stdlib(N().os);
    Ref opened = call_method(os, N().fstat, fd);
    Ref named;
    try {
        named = call_method(os, N().stat, path);
    } catch (capi::PyErrOccurred&) {
        if (!raising_os_error()) throw;
        PyErr_Clear();  // gone: the next opening says why
        return false;
    }
    return capi::truth(call_method(attribute(os, N().path), N().samestat, opened, named));
}

}  // namespace

Ref open_locked(Borrowed open_builtin, Borrowed file_path, const Ref& path) {
    for (int opening = 0; opening < kOpenings; ++opening) {
        Ref file = capi::call(open_builtin, file_path, N().mode_read);
        bool kept = false;
        closing(
            [&] {
                Ref fd = call_method(file, N().fileno);
                kept = !lock(fd) || !path || still_named(fd, path);
            },
            [&] {
                if (!kept) call_method(file, N().close);
            });
        if (kept) return file;
    }
    return capi::call(open_builtin, file_path, N().mode_read);
}

}  // namespace installer
