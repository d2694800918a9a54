// The page opened for reading under an advisory lock, so that edits in
// several processes follow one another.
#pragma once

#include "python_calls.hpp"

namespace installer {

// Opens `file_path` with `open_builtin` in mode "r", as the plain edit reads
// it (so a missing, unreadable or looping path fails with that open's error),
// and takes an exclusive advisory lock on it that the file's close releases.
// When the page was replaced while this process waited for the lock, the
// new page is opened and locked instead. `path` is the path as os.fspath
// gives it, or empty for a file descriptor (locked, never reopened). Where the
// file system offers no lock the page is returned unlocked, as read without
// one.
Ref open_locked(Borrowed open_builtin, Borrowed file_path, const Ref& path);

}  // namespace installer
