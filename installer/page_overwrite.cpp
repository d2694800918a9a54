// Overwriting the page in place, the unchanged head of it untouched.
#include <cerrno>
#include <cstring>
#include <initializer_list>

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
    Ref got = call_method(os, N().read, fd, integer(size));
    while (PyBytes_GET_SIZE(got.get()) < size) {
        Ref more = call_method(os, N().read, fd, integer(size - PyBytes_GET_SIZE(got.get())));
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

bool raising_errno(std::initializer_list<int> numbers) {
    if (!raising_os_error()) return false;
    Ref error = Ref::steal(PyErr_GetRaisedException());
    PyObject* number = PyObject_GetAttr(error.get(), N().errno_.get());
    long long value = number && PyLong_Check(number) ? PyLong_AsLongLong(number) : -1;
    Py_XDECREF(number);
    PyErr_Clear();
    PyErr_SetRaisedException(error.release());
    for (int n : numbers)
        if (value == n) return true;
    return false;
}

// Grows the file from `old_size` to `new_size` with its room on the disk
// taken, so that writing the new page cannot run out of it; an error shrinks
// the file back. Where the file system cannot reserve room, the file is only
// grown (which still meets a size limit).
void make_room(Borrowed os, Borrowed fd, long long old_size, long long new_size) {
    try {
        bool reserved = false;
        if (PyObject_HasAttr(os.get(), N().posix_fallocate.get())) {
            try {
                call_method(os, N().posix_fallocate, fd, integer(old_size),
                            integer(new_size - old_size));
                reserved = true;
            } catch (capi::PyErrOccurred&) {
                if (!raising_errno({EINVAL, EOPNOTSUPP, ENOSYS, ENODEV})) throw;
                PyErr_Clear();
            }
        }
        if (!reserved) call_method(os, N().ftruncate, fd, integer(new_size));
    } catch (capi::PyErrOccurred&) {
        undo_keeping_error([&] { call_method(os, N().ftruncate, fd, integer(old_size)); });
        throw;
    }
}

// The old bytes from `changed` to the end when they are few enough to be kept
// beside the page in memory (an empty Ref otherwise): what a write that fails
// part-way puts back.
Ref kept_tail(Borrowed os, Borrowed fd, long long changed, long long old_size) {
    if (old_size - changed > kKeptTail) return Ref();
    call_method(os, N().lseek, fd, integer(changed), integer(0));
    return read_up_to(os, fd, static_cast<Py_ssize_t>(old_size - changed));
}

// Undoes a write that failed part-way: the old tail is written back where it
// was kept, and the file is cut to its old size (the room made for the new
// page taken away again). A page whose tail was too long to keep is only cut.
void put_back(Borrowed os, Borrowed fd, const Ref& old_tail, long long changed, long long old_size,
              long long new_size) {
    undo_keeping_error([&] {
        if (old_tail) {
            call_method(os, N().lseek, fd, integer(changed), integer(0));
            write_all(os, fd, old_tail, 0);
        }
        if (old_tail || new_size > old_size) call_method(os, N().ftruncate, fd, integer(old_size));
        if (old_tail) call_method(os, N().fsync, fd);
    });
}

void overwrite(Borrowed os, const Page& page, Borrowed fd) {
    long long old_size = as_long(attribute(call_method(os, N().fstat, fd), N().st_size));
    // Where the new page first differs from the old one, and its size; the
    // text is encoded once here, before anything is written, so that its
    // errors, too, leave the page as it was.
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
    if (changed < 0) changed = new_size;
    if (changed == new_size && new_size == old_size) return;
    Ref old_tail = kept_tail(os, fd, changed, old_size);
    if (new_size > old_size) make_room(os, fd, old_size, new_size);
    try {
        call_method(os, N().lseek, fd, integer(changed), integer(0));
        PageText again(page.file, page.lines);
        long long offset = 0;
        while (Ref chunk = again.next()) {
            Py_ssize_t size = PyBytes_GET_SIZE(chunk.get());
            if (offset + size > changed)
                write_all(os, fd, chunk,
                          offset < changed ? static_cast<Py_ssize_t>(changed - offset) : 0);
            offset += size;
        }
        if (new_size < old_size) call_method(os, N().ftruncate, fd, integer(new_size));
        call_method(os, N().fsync, fd);
    } catch (capi::PyErrOccurred&) {
        put_back(os, fd, old_tail, changed, old_size, new_size);
        throw;
    }
}

}  // namespace

void overwrite_in_place(const Page& page) {
    Ref os = stdlib(N().os);
    long long flags = as_long(attribute(os, N().O_RDWR));
    if (PyObject_HasAttr(os.get(), N().O_BINARY.get()))
        flags |= as_long(attribute(os, N().O_BINARY));
    Ref fd = call_method(os, N().open, page.path, integer(flags));
    closing([&] { overwrite(os, page, fd); }, [&] { call_method(os, N().close, fd); });
}

}  // namespace installer
