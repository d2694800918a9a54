// Overwriting the page in place, the unchanged head of it untouched.
#include <cerrno>
#include <cstring>

#include "attempt.hpp"
#include "page_text.hpp"
#include "page_write.hpp"

namespace installer {

namespace {

// The longest old tail that is kept in memory to be put back when writing the
// new one fails: far more than any real page, far less than a page so large
// that a copy of it would add to the peak of the edit.
constexpr long long kKeptTail = 1 << 20;

// Up to `size` bytes read from `fd` at its position; fewer only at the end.
Ref read_up_to(Borrowed os, Borrowed fd, Py_ssize_t size) {
    Ref got = call_method(os, names().read, fd, integer(size));
    while (PyBytes_GET_SIZE(got.get()) < size) {
        Ref more = call_method(os, names().read, fd, integer(size - PyBytes_GET_SIZE(got.get())));
        if (PyBytes_GET_SIZE(more.get()) == 0) break;
        PyObject* joined = got.release();
        PyBytes_Concat(&joined, more.get());
        got = Ref::steal(joined);
    }
    return got;
}

// How many bytes at the start of `a` and `b` are the same.
Py_ssize_t common_start(const Ref& a, const Ref& b) {
    const char* x = PyBytes_AS_STRING(a.get());
    const char* y = PyBytes_AS_STRING(b.get());
    Py_ssize_t size = PyBytes_GET_SIZE(a.get()) < PyBytes_GET_SIZE(b.get())
                          ? PyBytes_GET_SIZE(a.get())
                          : PyBytes_GET_SIZE(b.get());
    if (std::memcmp(x, y, static_cast<size_t>(size)) == 0) return size;
    Py_ssize_t i = 0;
    while (x[i] == y[i]) ++i;
    return i;
}

// Takes the room on the disk for the file's growth from `old_size` to
// `new_size`; false where the file system cannot reserve room.
bool reserve(Borrowed os, Borrowed fd, long long old_size, long long new_size) {
    if (!PyObject_HasAttr(os.get(), names().posix_fallocate.get())) return false;
    Outcome reserved = attempt([&] {
        return call_method(os, names().posix_fallocate, fd, integer(old_size),
                           integer(new_size - old_size));
    });
    if (!reserved && !reserved.refused_with({EINVAL, EOPNOTSUPP, ENOSYS, ENODEV})) reserved.raise();
    return static_cast<bool>(reserved);
}

// Grows the file from `old_size` to `new_size` with its room on the disk
// taken, so that writing the new page cannot run out of it; an error shrinks
// the file back. Where the file system cannot reserve room, the file is only
// grown (which still meets a size limit).
void make_room(Borrowed os, Borrowed fd, long long old_size, long long new_size) {
    undoing(
        [&] {
            if (!reserve(os, fd, old_size, new_size))
                call_method(os, names().ftruncate, fd, integer(new_size));
        },
        [&] { call_method(os, names().ftruncate, fd, integer(old_size)); });
}

// The old bytes from `changed` to the end when they are few enough to be kept
// beside the page in memory (an empty Ref otherwise): what a write that fails
// part-way puts back.
Ref kept_tail(Borrowed os, Borrowed fd, long long changed, long long old_size) {
    if (old_size - changed > kKeptTail) return Ref();
    call_method(os, names().lseek, fd, integer(changed), integer(0));
    return read_up_to(os, fd, static_cast<Py_ssize_t>(old_size - changed));
}

// The new page beside the old one: its size, and the offset of its first
// byte that differs from the old page's (its size where none does).
struct Change {
    long long changed;
    long long new_size;
};

// Reads the old page from the start of `fd` alongside the new one. The text is
// encoded here once before anything is written, so that its errors, too,
// leave the page as it was.
Change compare(Borrowed os, const Page& page, Borrowed fd) {
    long long changed = -1, new_size = 0;
    PageText text(page.file, page.lines);
    while (Ref chunk = text.next()) {
        Py_ssize_t size = PyBytes_GET_SIZE(chunk.get());
        if (changed < 0) {
            Py_ssize_t same = common_start(chunk, read_up_to(os, fd, size));
            if (same < size) changed = new_size + same;
        }
        new_size += size;
    }
    return {changed < 0 ? new_size : changed, new_size};
}

// Writes the new page's bytes from `change.changed` on, cuts the file to the
// new size and flushes it to the disk.
void write_change(Borrowed os, const Page& page, Borrowed fd, const Change& change,
                  long long old_size) {
    call_method(os, names().lseek, fd, integer(change.changed), integer(0));
    PageText again(page.file, page.lines);
    long long offset = 0;
    while (Ref chunk = again.next()) {
        Py_ssize_t size = PyBytes_GET_SIZE(chunk.get());
        if (offset + size > change.changed)
            write_all(
                os, fd, chunk,
                offset < change.changed ? static_cast<Py_ssize_t>(change.changed - offset) : 0);
        offset += size;
    }
    if (change.new_size < old_size)
        call_method(os, names().ftruncate, fd, integer(change.new_size));
    call_method(os, names().fsync, fd);
}

// Undoes a write that failed part-way: the old tail is written back where it
// was kept, and the file is cut to its old size (the room made for the new
// page taken away again). A page whose tail was too long to keep is only cut.
void put_back(Borrowed os, Borrowed fd, const Ref& old_tail, const Change& change,
              long long old_size) {
    if (old_tail) {
        call_method(os, names().lseek, fd, integer(change.changed), integer(0));
        write_all(os, fd, old_tail, 0);
    }
    if (old_tail || change.new_size > old_size)
        call_method(os, names().ftruncate, fd, integer(old_size));
    if (old_tail) call_method(os, names().fsync, fd);
}

void overwrite(Borrowed os, const Page& page, Borrowed fd) {
    long long old_size = as_long(attribute(call_method(os, names().fstat, fd), names().st_size));
    Change change = compare(os, page, fd);
    if (change.changed == change.new_size && change.new_size == old_size) return;
    Ref old_tail = kept_tail(os, fd, change.changed, old_size);
    if (change.new_size > old_size) make_room(os, fd, old_size, change.new_size);
    undoing([&] { write_change(os, page, fd, change, old_size); },
            [&] { put_back(os, fd, old_tail, change, old_size); });
}

}  // namespace

void overwrite_in_place(const Page& page) {
    Ref os = stdlib(names().os);
    long long flags = as_long(attribute(os, names().O_RDWR));
    if (PyObject_HasAttr(os.get(), names().O_BINARY.get()))
        flags |= as_long(attribute(os, names().O_BINARY));
    Ref fd = call_method(os, names().open, page.path, integer(flags));
    closing([&] { overwrite(os, page, fd); }, [&] { call_method(os, names().close, fd); });
}

}  // namespace installer
