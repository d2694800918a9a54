// The rule: the page is replaced by a new file only where the new file can be
// all that the page was, and otherwise overwritten in place.
//
//  - Symbolic links are followed: the file edited is the one the path names,
//    and a link stays a link.
//  - Replaced: a regular file with one link, whose folder takes a new file,
//    whose owner, group, extended attributes and mode can be given to it, and
//    that can be renamed over. A crash then leaves the old page or the new.
//  - Overwritten in place: a page with other hard links (they would keep the
//    old text), in a folder that takes no new file, owned by another user than
//    this process can give a file to, with attributes that cannot be copied,
//    on a file system without room for a second copy, or a single file mounted
//    on its own. On Windows always: a replacement there cannot carry over the
//    page's security descriptor and streams, nor replace a page that another
//    program holds open.
//  - A page that another program holds open and writes to is replaced where
//    the rule allows it: that writer's later writes go to the old file,
//    while the page stays whole. Overwritten in place, its writes would land
//    at offsets that no longer match the page, a mix that neither side wrote.
#include "page_write.hpp"

#include <cerrno>

namespace installer {

void write_page(const Page& page) {
#ifndef _WIN32
    Ref stat =
        call_method(stdlib(names().os), names().fstat, call_method(page.file, names().fileno));
    Ref stat_module = stdlib(names().stat);
    bool regular =
        capi::truth(call_method(stat_module, names().S_ISREG, attribute(stat, names().st_mode)));
    bool one_link = as_long(attribute(stat, names().st_nlink)) == 1;
    if (regular && one_link && replace_page(page, stat)) return;
#endif
    overwrite_in_place(page);
}

void write_all(Borrowed os, Borrowed fd, const Ref& chunk, Py_ssize_t from) {
    char* data = PyBytes_AS_STRING(chunk.get());
    Py_ssize_t size = PyBytes_GET_SIZE(chunk.get());
    while (from < size) {
        Ref view = Ref::steal(PyMemoryView_FromMemory(data + from, size - from, PyBUF_READ));
        long long written = as_long(call_method(os, names().write, fd, view));
        if (written <= 0) {  // a file that takes nothing more
            errno = ENOSPC;
            PyErr_SetFromErrno(PyExc_OSError);
            throw capi::PyErrOccurred{};
        }
        from += static_cast<Py_ssize_t>(written);
    }
}

}  // namespace installer
