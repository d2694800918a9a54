// Replacing the page by a new file that is all the page was.
#include <cerrno>

#include "attempt.hpp"
#include "page_text.hpp"
#include "page_write.hpp"

namespace installer {

namespace {

// The names of the extended attributes of `fd`: none where the file system
// has none.
Ref attribute_names(Borrowed os, Borrowed fd) {
    Outcome listed = refusable([&] { return call_method(os, names().listxattr, fd); });
    if (listed) return listed.take();
    long long number = as_long(attribute(listed.error(), names().errno_));
    if (number != ENOTSUP && number != EOPNOTSUPP) listed.raise();
    return Ref::steal(PyList_New(0));
}

// Gives the new file `fd` the page's owner, group, extended attributes (and
// with them its access control lists) and mode; the mode comes last, as a
// change of owner clears the set-user and set-group bits.
void carry_over(Borrowed os, Borrowed page_fd, Borrowed page_stat, Borrowed fd) {
    Ref uid = attribute(page_stat, names().st_uid);
    Ref gid = attribute(page_stat, names().st_gid);
    Ref made = call_method(os, names().fstat, fd);
    if (!capi::truth(Ref::steal(
            PyObject_RichCompare(uid.get(), attribute(made, names().st_uid).get(), Py_EQ))) ||
        !capi::truth(Ref::steal(
            PyObject_RichCompare(gid.get(), attribute(made, names().st_gid).get(), Py_EQ))))
        call_method(os, names().fchown, fd, uid, gid);
    if (PyObject_HasAttr(os.get(), names().listxattr.get())) {
        Ref page_names = attribute_names(os, page_fd);
        Ref iterator = Ref::steal(PyObject_GetIter(page_names.get()));
        while (PyObject* next = PyIter_Next(iterator.get())) {
            Ref name = Ref::steal(next);
            call_method(os, names().setxattr, fd, name,
                        call_method(os, names().getxattr, page_fd, name));
        }
        if (PyErr_Occurred()) throw capi::PyErrOccurred{};
        // What the folder gave the new file of its own (a default access
        // control list) and the page has not.
        Ref own = attribute_names(os, fd);
        iterator = Ref::steal(PyObject_GetIter(own.get()));
        while (PyObject* next = PyIter_Next(iterator.get())) {
            Ref name = Ref::steal(next);
            if (!capi::Require(PySequence_Contains(page_names.get(), name.get())))
                call_method(os, names().removexattr, fd, name);
        }
        if (PyErr_Occurred()) throw capi::PyErrOccurred{};
    }
    Ref mode =
        call_method(stdlib(names().stat), names().S_IMODE, attribute(page_stat, names().st_mode));
    call_method(os, names().fchmod, fd, mode);
}

// Flushes the folder's entries to the disk, where the platform has it; the page
// is in place already, so a folder that cannot be flushed is no failure.
void flush_folder(Borrowed os, Borrowed folder) {
#ifndef _WIN32
    (void)refusable([&] {
        Ref fd = call_method(os, names().open, folder, attribute(os, names().O_RDONLY));
        closing([&] { call_method(os, names().fsync, fd); },
                [&] { call_method(os, names().close, fd); });
    });
#else
    (void)os;
    (void)folder;
#endif
}

// A new file beside the page, by tempfile.mkstemp in `folder`: done with its
// (descriptor, path), or refused where the folder takes no new file.
Outcome temporary_file(Borrowed folder, bool bytes) {
    const Names& n = names();
    Ref options = Ref::steal(PyDict_New());
    capi::Require(PyDict_SetItem(options.get(), n.prefix.get(),
                                 (bytes ? n.temporary_prefix_bytes : n.temporary_prefix).get()));
    capi::Require(PyDict_SetItem(options.get(), n.suffix.get(),
                                 (bytes ? n.temporary_suffix_bytes : n.temporary_suffix).get()));
    capi::Require(PyDict_SetItem(options.get(), n.dir.get(), folder.get()));
    return refusable([&] {
        return call_with(attribute(stdlib(n.tempfile), n.mkstemp), Ref::steal(PyTuple_New(0)),
                         options);
    });
}

}  // namespace

Outcome replace_page(const Page& page, Borrowed stat) {
    Ref os = stdlib(names().os);
    Ref os_path = attribute(os, names().path);
    Ref real = call_method(os_path, names().realpath, page.path);
    Ref folder = call_method(os_path, names().dirname, real);
    Outcome made = temporary_file(folder, PyBytes_Check(real.get()));
    if (!made) return made;
    Ref created = made.take();
    Ref fd = Ref::borrow(PyTuple_GET_ITEM(created.get(), 0));
    Ref temporary = Ref::borrow(PyTuple_GET_ITEM(created.get(), 1));
    bool open = true;
    Outcome replaced = attempt([&] {
        carry_over(os, call_method(page.file, names().fileno), stat, fd);
        PageText text(page.file, page.lines);
        while (Ref chunk = text.next()) write_all(os, fd, chunk, 0);
        // On the disk before it takes the page's place: a crash of the
        // machine then leaves the old page or the whole new one.
        call_method(os, names().fsync, fd);
        open = false;
        call_method(os, names().close, fd);
        call_method(os, names().replace, temporary, real);
    });
    if (!replaced) {
        // Whatever the clean-up raises is dropped: the step's error says why.
        if (open) (void)attempt([&] { call_method(os, names().close, fd); });
        (void)attempt([&] { call_method(os, names().remove, temporary); });
        if (!replaced.refused()) replaced.raise();
        return replaced;
    }
    flush_folder(os, folder);
    return replaced;
}

}  // namespace installer
