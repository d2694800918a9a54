// The edit of the Host application's page. The page is read in text mode
// through the interpreter's own `open`, so its encoding and line ends follow
// the interpreter, under an advisory lock that makes edits in several
// processes follow one another; the new page is written as a text-mode write
// would write it, in the way that page_write.cpp chooses. A page whose line
// below the first matching line already is the inserted line is left
// untouched.
#include "page_edit.hpp"

#include "../capi/module_frame.hpp"
#include "attempt.hpp"
#include "page_lock.hpp"
#include "page_write.hpp"

namespace installer {

namespace {

// The path as os.fspath gives it; empty for what is no path (a file
// descriptor), which open takes as well.
Ref path_of(Borrowed file_path) {
    Outcome path =
        attempt([&] { return call_method(stdlib(names().os), names().fspath, file_path); });
    if (path) return path.take();
    if (!path.raised(PyExc_TypeError) || !PyLong_Check(file_path.get())) path.raise();
    return Ref();
}

Ref rstripped(Borrowed text) { return call_method(text, names().rstrip); }

// The page already has the inserted text below the matching line: each line
// that the insertion would put there is the page's line there, line ends and
// trailing white space aside. Only those lines are looked at.
bool already_inserted(const Ref& lines, Py_ssize_t match, Borrowed stripped, Borrowed code) {
    if (!PyUnicode_Check(code.get())) return false;  // the write says what is wrong with it
    Ref text = Ref::steal(PyUnicode_Concat(stripped.get(), code.get()));
    Ref inserted = call_method(text, names().split, names().line_feed);
    Py_ssize_t count = PyList_GET_SIZE(inserted.get());
    if (count > 1 && PyUnicode_GET_LENGTH(PyList_GET_ITEM(inserted.get(), count - 1)) == 0)
        --count;  // the text ends with a line feed: no line after it
    if (match + count > PyList_GET_SIZE(lines.get())) return false;
    for (Py_ssize_t i = 0; i < count; ++i) {
        Ref want = rstripped(PyList_GET_ITEM(inserted.get(), i));
        Ref have = rstripped(PyList_GET_ITEM(lines.get(), match + i));
        if (!capi::Require(PyObject_RichCompareBool(want.get(), have.get(), Py_EQ))) return false;
    }
    return true;
}

// The lines to write, or an empty Ref when the page stays as it is (printing
// why when no line matches).
Ref planned_lines(const Ref& lines, Borrowed code_to_add, Borrowed target_line) {
    Ref new_lines = Ref::steal(PyList_New(0));
    bool found = false;
    Py_ssize_t match = -1, position = 0;
    Ref matched_text;
    Ref iterator = Ref::steal(PyObject_GetIter(lines.get()));
    while (PyObject* next = PyIter_Next(iterator.get())) {
        Ref line = Ref::steal(next);
        capi::Require(PyList_Append(new_lines.get(), line.get()));
        if (capi::Require(PySequence_Contains(line.get(), target_line.get())) && !found) {
            if (capi::truth(call_method(line, names().endswith, names().line_feed))) {
                Ref stripped = call_method(line, names().rstrip, names().line_feed);
                capi::Require(PyList_SetItem(new_lines.get(), PyList_GET_SIZE(new_lines.get()) - 1,
                                             stripped.release()));
            }
            capi::Require(PyList_Append(new_lines.get(), code_to_add.get()));
            found = true;
            match = position;
            matched_text =
                Ref::borrow(PyList_GET_ITEM(new_lines.get(), PyList_GET_SIZE(new_lines.get()) - 2));
        }
        ++position;
    }
    if (PyErr_Occurred()) throw capi::PyErrOccurred{};
    if (!found) {
        Ref text = Ref::steal(PyUnicode_FromFormat(
            "Target line '%S' not found in file. Code not added.", target_line.get()));
        capi::print_line(text);
        return Ref();
    }
    if (already_inserted(lines, match, matched_text, code_to_add)) return Ref();
    return new_lines;
}

// The page must take writing, as the plain edit's open for writing requires;
// it is opened so without being cut.
void check_writable(Borrowed file_path) {
    call_method(capi::call(state().open_builtin, file_path, names().mode_append), names().close);
}

// The edit itself; every error that it raises ends it.
void edit_page(Borrowed file_path, Borrowed code_to_add, Borrowed target_line) {
    Ref path = path_of(file_path);
    Ref file = open_locked(state().open_builtin, file_path, path);
    Ref new_lines;
    closing(
        [&] {
            Ref lines = call_method(file, names().readlines);
            new_lines = planned_lines(lines, code_to_add, target_line);
            if (!new_lines || !path) return;
            lines = Ref();  // the new lines hold what is still needed
            check_writable(file_path);
            write_page({file, path, new_lines});
        },
        [&] { call_method(file, names().close); });
    if (new_lines && !path) {
        // A file descriptor, which the reading closed: written as open
        // writes it.
        Ref out = capi::call(state().open_builtin, file_path, names().mode_write);
        closing([&] { call_method(out, names().writelines, new_lines); },
                [&] { call_method(out, names().close); });
    }
}

}  // namespace

void add_code_after_line(PyObject*, Borrowed file_path, Borrowed code_to_add,
                         Borrowed target_line) {
    Outcome edit = attempt([&] { edit_page(file_path, code_to_add, target_line); });
    if (edit) return;
    // An interrupt or a request to exit goes on to the caller.
    if (!edit.raised(PyExc_Exception)) edit.raise();
    Ref text = Ref::steal(PyUnicode_FromFormat("An error occurred: %S", edit.error().get()));
    capi::print_line(text);
}

}  // namespace installer
