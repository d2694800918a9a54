#include "page_lock.hpp"

#include "attempt.hpp"

namespace installer {

namespace {

// Openings before the edit goes on without a lock: each further one means that
// another process replaced the page while this one waited.
constexpr int kOpenings = 100;

// An edit holds the lock for milliseconds: one that is held for about ten
// seconds belongs to a process that is stuck, and the edit goes on without
// the lock, as where the file system has none, rather than wait for ever.
// Attempts of a lock that does not wait, and the pause after each.
constexpr int kLockAttempts = 200;
constexpr double kLockPause = 0.05;

#ifdef _WIN32
// A byte far beyond any page's end (at 1 TiB): locks on Windows bar the locked
// bytes to every other handle, so none lies on the page's own bytes. Not much
// further: a file system may refuse a seek past its largest file (Wine hands
// the seek to the one below it, and ext4 ends at 16 TiB).
constexpr long long kLockedByte = 1LL << 40;

// Calls `method(args...)` on `object`; false where the file system refuses it.
template <class... Args>
bool succeeds(Borrowed object, Borrowed method, const Args&... args) {
    return static_cast<bool>(refusable([&] { return call_method(object, method, args...); }));
}
#endif

// One try of the lock on `fd`, without waiting: taken, held by another
// handle, or not offered by the file system.
enum class Try { kTaken, kHeld, kNone };

Try try_lock(Borrowed fd) {
#ifdef _WIN32
    // msvcrt.locking(fd, LK_NBLCK, 1) at the locked byte, then back to the
    // start for the reading. (LK_LOCK's own retries are not relied on: Wine
    // answers it at once.) A file system that refuses the seek has no lock.
    Ref os = stdlib(names().os);
    Ref msvcrt = stdlib(names().msvcrt);
    Try result = Try::kNone;
    if (succeeds(os, names().lseek, fd, integer(kLockedByte), integer(0)))
        result =
            succeeds(msvcrt, names().locking, fd, attribute(msvcrt, names().LK_NBLCK), integer(1))
                ? Try::kTaken
                : Try::kHeld;
    call_method(os, names().lseek, fd, integer(0), integer(0));
    return result;
#else
    Ref fcntl = stdlib(names().fcntl);
    Ref flags = Ref::steal(capi::Require(PyNumber_Or(attribute(fcntl, names().LOCK_EX).get(),
                                                     attribute(fcntl, names().LOCK_NB).get())));
    Outcome locked = refusable([&] { return call_method(fcntl, names().flock, fd, flags); });
    if (locked) return Try::kTaken;
    return locked.raised(PyExc_BlockingIOError) ? Try::kHeld : Try::kNone;
#endif
}

// Takes the lock on `fd`; false where the file system has none, or where
// another process has held it for the whole bounded wait.
bool lock(Borrowed fd) {
    for (int tries = 0; tries < kLockAttempts; ++tries) {
        switch (try_lock(fd)) {
            case Try::kTaken: return true;
            case Try::kNone: return false;
            case Try::kHeld: break;
        }
        call_method(stdlib(names().time), names().sleep,
                    Ref::steal(PyFloat_FromDouble(kLockPause)));
    }
    return false;
}

// The open file is still the file that the path names.
bool still_named(Borrowed fd, const Ref& path) {
    Ref os = stdlib(names().os);
    Ref opened = call_method(os, names().fstat, fd);
    Outcome named = refusable([&] { return call_method(os, names().stat, path); });
    if (!named) return false;  // gone: the next opening says why
    return capi::truth(
        call_method(attribute(os, names().path), names().samestat, opened, named.take()));
}

}  // namespace

Ref open_locked(Borrowed open_builtin, Borrowed file_path, const Ref& path) {
    for (int opening = 0; opening < kOpenings; ++opening) {
        Ref file = capi::call(open_builtin, file_path, names().mode_read);
        bool kept = false;
        closing(
            [&] {
                Ref fd = call_method(file, names().fileno);
                kept = !lock(fd) || !path || still_named(fd, path);
            },
            [&] {
                if (!kept) call_method(file, names().close);
            });
        if (kept) return file;
    }
    return capi::call(open_builtin, file_path, names().mode_read);
}

}  // namespace installer
