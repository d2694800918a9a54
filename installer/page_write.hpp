// Writing the edited page: by replacing it where nothing of it is lost, by
// overwriting it in place otherwise.
#pragma once

#include "attempt.hpp"

namespace installer {

// What the writers need of the page.
struct Page {
    Borrowed file;   // the page open for reading and locked (page_lock.hpp)
    Borrowed path;   // its path as os.fspath gives it (str or bytes)
    Borrowed lines;  // the entries to write, as writelines would get them
};

// Writes `page.lines` to the page as a text-mode write with the interpreter's
// defaults would, choosing the way by the rule in page_write.cpp.
void write_page(const Page& page);

// Writes the new page to a temporary file in the folder of the file that the
// path names, carries over its owner, group, extended attributes (access
// control lists among them) and mode, flushes it to the disk and renames it
// over that file, then flushes the folder. Refused, with nothing changed and
// the OSError that says why, when a step of the file system fails (no room
// for a second copy, a folder not writable, an owner or attribute that cannot
// be carried over, a file that cannot be renamed over); other errors (of the
// text) are raised.
Outcome replace_page(const Page& page, Borrowed stat);

// Overwrites the page in place: the room for the new page is made first (an
// error there shrinks the file back and leaves the page as it was), then only
// the bytes from the first one that changes are written, and the file is
// cut to the new size and flushed to the disk. A write that fails after the
// room is made puts the old bytes back where they are few enough to be kept
// (any real page) and cuts the file to its old size.
void overwrite_in_place(const Page& page);

// Writes `chunk[from:]` to `fd` with os.write, all of it.
void write_all(Borrowed os, Borrowed fd, const Ref& chunk, Py_ssize_t from);

}  // namespace installer
