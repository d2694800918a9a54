// The extension module Add_strategy_Tessaro. Importing it adds the Tessaro
// option line below the anchor line of the Host application's page. In Python
// terms it is:
//
//     import os
//     import sys
//     def add_code_after_line(file_path, code_to_add, target_line): ...
//     code1 = "\n" + 48 * " " + '<option value="Tessaro">Tessaro</option>\n'
//     base_path = sys._MEIPASS, or else the folder of this module's file
//     file_path_html = os.path.join(base_path, "index.html")
//     add_code_after_line(file_path_html, code1,
//                         '<option value="Solvanto">Solvanto</option> ')
//     __test__ = {}
#include "../capi/entry.hpp"
#include "../capi/module_frame.hpp"
#include "page_edit.hpp"

namespace installer {

namespace {

using capi::Ref;

constexpr const char* kParams[] = {"file_path", "code_to_add", "target_line"};
const capi::EntryPoint functions[] = {
    capi::entry_point<add_code_after_line, kParams>("add_code_after_line", "page_edit.cpp"),
};

constexpr const char* kCode1 =
    "\n                                                "
    "<option value=\"Tessaro\">Tessaro</option>\n";
constexpr const char* kAnchor = "<option value=\"Solvanto\">Solvanto</option> ";

void import_as_global(PyObject* module, const char* name) {
    Ref imported = Ref::steal(PyImport_ImportModule(name));
    capi::Require(PyModule_AddObjectRef(module, name, imported.get()));
}

// sys._MEIPASS in a frozen program, else the folder of this module's file
// (computed first, whether or not it is needed).
Ref base_path(PyObject* module) {
    Ref os = capi::lookup_global(module, Ref::steal(PyUnicode_FromString("os")));
    Ref path = Ref::steal(PyObject_GetAttrString(os.get(), "path"));
    Ref file = capi::lookup_global(module, Ref::steal(PyUnicode_FromString("__file__")));
    Ref absolute = capi::call(Ref::steal(PyObject_GetAttrString(path.get(), "abspath")), file);
    Ref folder = capi::call(Ref::steal(PyObject_GetAttrString(path.get(), "dirname")), absolute);
    Ref sys = capi::lookup_global(module, Ref::steal(PyUnicode_FromString("sys")));
    PyObject* frozen = PyObject_GetAttrString(sys.get(), "_MEIPASS");
    if (frozen) return Ref::steal(frozen);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw capi::PyErrOccurred{};
    PyErr_Clear();
    return folder;
}

void exec_body(PyObject* module) {
    take_open();
    import_as_global(module, "os");
    import_as_global(module, "sys");
    capi::ModuleFrame::add_entry_points(module);
    Ref code1 = Ref::steal(PyUnicode_FromString(kCode1));
    capi::Require(PyModule_AddObjectRef(module, "code1", code1.get()));
    Ref base = base_path(module);
    capi::Require(PyModule_AddObjectRef(module, "base_path", base.get()));
    Ref os = capi::lookup_global(module, Ref::steal(PyUnicode_FromString("os")));
    Ref path = Ref::steal(PyObject_GetAttrString(os.get(), "path"));
    Ref page = capi::call(Ref::steal(PyObject_GetAttrString(path.get(), "join")), base,
                          Ref::steal(PyUnicode_FromString("index.html")));
    capi::Require(PyModule_AddObjectRef(module, "file_path_html", page.get()));
    add_code_after_line(module, page, code1, Ref::steal(PyUnicode_FromString(kAnchor)));
    capi::Require(PyModule_AddObjectRef(module, "__test__", Ref::steal(PyDict_New()).get()));
}

capi::ModuleFrame frame{"Add_strategy_Tessaro", functions, exec_body};

}  // namespace

}  // namespace installer

PyMODINIT_FUNC PyInit_Add_strategy_Tessaro(void) { return installer::frame.init(); }
