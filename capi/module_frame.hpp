// The module frame shared by both extension modules: multi-phase
// initialisation with one module object per process, created in one
// interpreter only, executed once.
//
// A module file declares its entry table (entry.hpp) and its frame, and
// returns `frame.init()` from its PyInit function:
//
//     capi::ModuleFrame frame{"Name", entry_points, exec_body};
//     PyMODINIT_FUNC PyInit_Name(void) { return frame.init(); }
//
// `exec_body` runs the module's own statements (look-ups of built-ins,
// imports, bindings) on the new module, and binds the entry points with
// `ModuleFrame::add_entry_points(module)` where the module's statements
// define them; it throws `PyErrOccurred` on failure.
#pragma once

#include "entry.hpp"
#include "ref.hpp"

#include <cstdint>

namespace capi {

struct ModuleFrame {
    using ExecBody = void (*)(PyObject* module);

    template <std::size_t N>
    ModuleFrame(const char* name, const EntryPoint (&entry_table)[N], ExecBody body)
        : ModuleFrame(name, entry_table, N, body) {}
    ModuleFrame(const char* name, const EntryPoint* entry_table, std::size_t count, ExecBody body);
    PyObject* init();

    // Binds the entry points of the module's table, in table order, as
    // built-in functions of `module`.
    static void add_entry_points(PyObject* module);

    // All data members share one access level, so that the frame stays a
    // standard-layout type and the slots can find it from its `def`.
    PyModuleDef def;  // first member
    PyModuleDef_Slot slots[3];
    const char* name;
    ExecBody body;
    const EntryPoint* entries;
    std::size_t entry_count;
    // Owned: the one object; NULL before creation, after a failed execution.
    PyObject* module_ = nullptr;
    std::int64_t interpreter_ = -1;
    bool executed_ = false;

private:
    static PyObject* create(PyObject* spec, PyModuleDef* def);
    static int exec(PyObject* module);
    void create_module(PyObject* spec);
    void exec_module(PyObject* module);
    void check_version() const;
};

// Binds a built-in function for `def` in `module`, reporting the module's
// name as its `__module__`.
void add_function(PyObject* module, PyMethodDef* def);

// The built-in `name`, looked up now in the builtins module.
Ref builtin(const char* name);

// `globals()[name]`, then the builtins; NameError when in neither, thrown
// from the place of the lookup.
Ref lookup_global(PyObject* module, Borrowed name, SourceSite where = SourceSite::here());

// The built-in `print` with one argument, `print` looked up at its first use;
// its error thrown from the place of the call.
void print_line(Borrowed text, SourceSite where = SourceSite::here());

}  // namespace capi
