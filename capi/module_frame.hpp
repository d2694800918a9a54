// The module frame shared by both extension modules: multi-phase
// initialisation with one module object per process, created in one
// interpreter only, executed once.
//
// A module file declares its frame and returns `frame.init()` from its
// PyInit function:
//
//     static capi::ModuleFrame frame{"Name", exec_body};
//     PyMODINIT_FUNC PyInit_Name(void) { return frame.init(); }
//
// `exec_body` runs the module's own statements (look-ups of built-ins,
// imports, bindings) on the new module; it throws `PyErrOccurred` on failure.
#pragma once

#include "ref.hpp"

#include <cstdint>

namespace capi {

struct ModuleFrame {
    using ExecBody = void (*)(PyObject* module);

    ModuleFrame(const char* name, ExecBody body);
    PyObject* init();

    // All data members share one access level, so that the frame stays a
    // standard-layout type and the slots can find it from its `def`.
    PyModuleDef def;  // first member
    PyModuleDef_Slot slots[3];
    const char* name;
    ExecBody body;
    PyObject* module_ = nullptr;  // owned: the one object; NULL before creation, after a failed execution
    std::int64_t interpreter_ = -1;
    bool executed_ = false;

private:
    static PyObject* create(PyObject* spec, PyModuleDef* def);
    static int exec(PyObject* module);
    void create_module(PyObject* spec);
    void exec_module(PyObject* module);
    void check_version() const;
};

// The method table entry of an entry point taking positional and keyword
// arguments: the keyword dict reaches it as the caller built it.
inline PyMethodDef entry_def(const char* name, PyCFunctionWithKeywords function) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(function)),
            METH_VARARGS | METH_KEYWORDS, nullptr};
}

// Binds a built-in function for `def` in `module`, reporting the module's
// name as its `__module__`.
void add_function(PyObject* module, PyMethodDef* def);

// The built-in `name`, looked up now in the builtins module.
Ref builtin(const char* name);

// `globals()[name]`, then the builtins; NameError when in neither.
Ref lookup_global(PyObject* module, Borrowed name);

// The built-in `print` with one argument, `print` looked up at its first use.
void print_line(Borrowed text);

}  // namespace capi
