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
#include "attempt.hpp"
#include "installer_state.hpp"
#include "page_edit.hpp"
#include "python_calls.hpp"

namespace installer {

namespace {

constexpr const char* kParams[] = {"file_path", "code_to_add", "target_line"};
const capi::EntryPoint functions[] = {
    capi::entry_point<add_code_after_line, kParams>("add_code_after_line"),
};

void import_as_global(PyObject* module, const Ref& name) {
    Ref imported = Ref::steal(PyImport_Import(name.get()));
    capi::Require(PyDict_SetItem(PyModule_GetDict(module), name.get(), imported.get()));
}

// sys._MEIPASS in a frozen program, else the folder of this module's file
// (computed first, whether or not it is needed).
Ref base_path(PyObject* module) {
    const Names& n = names();
    Ref os = capi::lookup_global(module, n.os);
    Ref path = attribute(os, n.path);
    Ref file = capi::lookup_global(module, n.file);
    Ref absolute = call_method(path, n.abspath, file);
    Ref folder = call_method(path, n.dirname, absolute);
    Ref sys = capi::lookup_global(module, n.sys);
    Outcome frozen = attempt([&] { return attribute(sys, n.meipass); });
    if (frozen) return frozen.take();
    if (!frozen.raised(PyExc_AttributeError)) frozen.raise();
    return folder;
}

void exec_body(PyObject* module) {
    make_state();
    const Names& n = names();
    import_as_global(module, n.os);
    import_as_global(module, n.sys);
    capi::ModuleFrame::add_entry_points(module);
    capi::Require(PyModule_AddObjectRef(module, "code1", n.code1.get()));
    Ref base = base_path(module);
    capi::Require(PyModule_AddObjectRef(module, "base_path", base.get()));
    Ref os = capi::lookup_global(module, n.os);
    Ref page = call_method(attribute(os, n.path), n.join, base, n.page_file);
    capi::Require(PyModule_AddObjectRef(module, "file_path_html", page.get()));
    add_code_after_line(module, page, n.code1, n.anchor);
    capi::Require(PyModule_AddObjectRef(module, "__test__", Ref::steal(PyDict_New()).get()));
}

capi::ModuleFrame frame{"Add_strategy_Tessaro", functions, exec_body};

}  // namespace

}  // namespace installer

PyMODINIT_FUNC PyInit_Add_strategy_Tessaro(void) { return installer::frame.init(); }
