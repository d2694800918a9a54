// The edit of the Host application's page. The page is read and written in
// text mode through the interpreter's own `open`, so its encoding and line
// ends follow the interpreter. The new text goes to a temporary file in the
// page's folder that then replaces the page in one step, so a failure part-way
// leaves the page as it was; a page that already holds the inserted text
// right below the first matching line is left untouched.
#include "page_edit.hpp"

#include "../capi/module_frame.hpp"

namespace installer {

namespace {

using capi::Borrowed;
using capi::Ref;

PyObject* open_builtin = nullptr;  // kept for the life of the process

Ref str(const char* text) { return Ref::steal(PyUnicode_FromString(text)); }

template <class... Args>
Ref call_method(Borrowed object, const char* name, const Args&... args) {
    return capi::call(Ref::steal(PyObject_GetAttrString(object.get(), name)), args...);
}

Ref stdlib(const char* name) { return Ref::steal(PyImport_ImportModule(name)); }

// Runs `use(file)` and closes the file afterwards, also when `use` fails.
template <class Use>
void with_file(const Ref& file, Use&& use) {
    try {
        use();
    } catch (capi::PyErrOccurred&) {
        PyObject* error = PyErr_GetRaisedException();
        PyObject* closed = PyObject_CallMethod(file.get(), "close", nullptr);
        Py_XDECREF(closed);
        PyErr_Clear();
        PyErr_SetRaisedException(error);
        throw;
    }
    call_method(file, "close");
}

Ref read_lines(Borrowed file_path) {
    Ref file = capi::call(open_builtin, file_path, str("r"));
    Ref lines;
    with_file(file, [&] { lines = call_method(file, "readlines"); });
    return lines;
}

// The page already reads, from the matching line on, exactly as an insertion
// there would make it.
bool already_inserted(const Ref& lines, Py_ssize_t match, Borrowed stripped, Borrowed code) {
    Ref rest = Ref::steal(PySequence_GetSlice(lines.get(), match, PY_SSIZE_T_MAX));
    Ref text = Ref::steal(PyUnicode_Join(str("").get(), rest.get()));
    Ref inserted = Ref::steal(PyNumber_Add(stripped.get(), code.get()));
    return capi::truth(call_method(text, "startswith", inserted));
}

// Writes `new_lines` to a temporary file beside the page, with the page's
// permission bits, and puts it in the page's place in one step. A page that
// cannot be opened for writing is refused before anything is written; on a
// failure the temporary file is removed and the page stays as it was.
void replace_page(Borrowed file_path, const Ref& new_lines) {
    call_method(capi::call(open_builtin, file_path, str("a")), "close");
    Ref os = stdlib("os");
    Ref os_path = Ref::steal(PyObject_GetAttrString(os.get(), "path"));
    Ref folder = call_method(os_path, "dirname", call_method(os_path, "abspath", file_path));
    Ref page_stat = call_method(os, "stat", file_path);
    Ref mode = call_method(stdlib("stat"), "S_IMODE",
                           Ref::steal(PyObject_GetAttrString(page_stat.get(), "st_mode")));
    Ref mkstemp = Ref::steal(PyObject_GetAttrString(stdlib("tempfile").get(), "mkstemp"));
    Ref options = Ref::steal(Py_BuildValue("{s:s,s:s,s:O}", "prefix", ".index-", "suffix", ".tmp",
                                           "dir", folder.get()));
    Ref made = Ref::steal(PyObject_Call(mkstemp.get(), Ref::steal(PyTuple_New(0)).get(),
                                        options.get()));
    Ref fd = Ref::borrow(PyTuple_GET_ITEM(made.get(), 0));
    Ref temporary = Ref::borrow(PyTuple_GET_ITEM(made.get(), 1));
    try {
        Ref file = capi::call(open_builtin, fd, str("w"));
        // On the disk before it takes the page's place: a crash of the
        // machine then leaves the old page or the whole new one.
        with_file(file, [&] {
            call_method(file, "writelines", new_lines);
            call_method(file, "flush");
            call_method(os, "fsync", call_method(file, "fileno"));
        });
        call_method(os, "chmod", temporary, mode);
        call_method(os, "replace", temporary, file_path);
    } catch (capi::PyErrOccurred&) {
        PyObject* error = PyErr_GetRaisedException();
        PyObject* removed = PyObject_CallMethod(os.get(), "remove", "O", temporary.get());
        Py_XDECREF(removed);
        PyErr_Clear();
        PyErr_SetRaisedException(error);
        throw;
    }
}

}  // namespace

void take_open() { open_builtin = capi::builtin("open").release(); }

void add_code_after_line(PyObject*, Borrowed file_path, Borrowed code_to_add,
                         Borrowed target_line) {
    try {
        Ref lines = read_lines(file_path);
        Ref new_lines = Ref::steal(PyList_New(0));
        bool found = false;
        Py_ssize_t match = -1, position = 0;
        Ref matched_text;
        Ref iterator = Ref::steal(PyObject_GetIter(lines.get()));
        while (PyObject* next = PyIter_Next(iterator.get())) {
            Ref line = Ref::steal(next);
            capi::Require(PyList_Append(new_lines.get(), line.get()));
            if (capi::Require(PySequence_Contains(line.get(), target_line.get())) && !found) {
                if (capi::truth(call_method(line, "endswith", str("\n")))) {
                    Ref stripped = call_method(line, "rstrip", str("\n"));
                    capi::Require(PyList_SetItem(new_lines.get(), PyList_GET_SIZE(new_lines.get()) - 1,
                                                 stripped.release()));
                }
                capi::Require(PyList_Append(new_lines.get(), code_to_add.get()));
                found = true;
                match = position;
                matched_text = Ref::borrow(PyList_GET_ITEM(new_lines.get(), PyList_GET_SIZE(new_lines.get()) - 2));
            }
            ++position;
        }
        if (PyErr_Occurred()) throw capi::PyErrOccurred{};
        if (found) {
            if (!already_inserted(lines, match, matched_text, code_to_add))
                replace_page(file_path, new_lines);
        } else {
            Ref text = Ref::steal(PyUnicode_FromFormat(
                "Target line '%S' not found in file. Code not added.", target_line.get()));
            capi::print_line(text);
        }
    } catch (capi::PyErrOccurred&) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
        Ref error = Ref::steal(PyErr_GetRaisedException());
        Ref text = Ref::steal(PyUnicode_FromFormat("An error occurred: %S", error.get()));
        capi::print_line(text);
    }
}

}  // namespace installer
