/*
 * Takes an extension module through two-phase import and binds its functions. `init` hands the
 * interpreter a definition whose two slots, `create` and then `exec`, get back to the frame from
 * the definition's address. `create` keeps one module object in the frame, and `exec` runs the
 * module's body on it once. The body calls `add_entry_points`, which fills the process-wide
 * `layer_state().entries` in table order; `entry_state` relies on that order afterwards. Inside,
 * failures travel as C++ exceptions, and the two slots turn them into Python errors.
 */
#include "module_frame.hpp"

#include "entry.hpp"
#include "process_state.hpp"

#include <cstddef>
#include <cstring>
#include <deque>
#include <string>

namespace capi {

namespace {

constexpr const char* kCompiledVersion = "3.12";

PyObject* builtins() {
    Ref& builtins = layer_state().builtins;
    // PyImport_AddModule returns a borrowed reference, so the cache takes one of its own. If the
    // call fails, the cache stays empty and the next call tries again.
    if (!builtins) builtins = Ref::borrow(Require(PyImport_AddModule("builtins")));
    return builtins.get();
}

// Valid only for a `def` that sits inside a ModuleFrame: as the first member of a standard-layout
// type it shares the frame's address.
ModuleFrame& frame_of(PyModuleDef* def) { return *reinterpret_cast<ModuleFrame*>(def); }

// Copies `spec.<attr>` to `module.<name>`; a spec without the attribute
// skips it, and `None` skips it too where `skip_none` says so.
void copy_spec_attribute(PyObject* spec, PyObject* dict, const char* attr, const char* name,
                         bool skip_none) {
    PyObject* value = PyObject_GetAttrString(spec, attr);
    if (!value) {
        // Only a missing attribute counts as absent; an error raised by a property of the spec,
        // for instance, fails the import.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PyErrOccurred{};
        PyErr_Clear();
        return;
    }
    Ref owned = Ref::steal(value);
    if (skip_none && value == Py_None) return;
    Require(PyDict_SetItemString(dict, name, value));
}

}  // namespace

// The name and the entry table are kept as pointers, not copied, so both must live as long as the
// frame.
ModuleFrame::ModuleFrame(const char* module_name, const EntryPoint* entry_table, std::size_t count,
                         ExecBody exec_body)
    : def{PyModuleDef_HEAD_INIT},
      slots{},
      name(module_name),
      body(exec_body),
      entries(entry_table),
      entry_count(count) {
    static_assert(offsetof(ModuleFrame, def) == 0, "the slots find the frame from its def");
    slots[0] = {Py_mod_create, reinterpret_cast<void*>(&ModuleFrame::create)};
    slots[1] = {Py_mod_exec, reinterpret_cast<void*>(&ModuleFrame::exec)};
    slots[2] = {0, nullptr};
    def.m_name = name;
    def.m_doc = nullptr;
    // Zero asks for no per-module state; a negative size would be refused with multi-phase
    // initialisation.
    def.m_size = 0;
    def.m_methods = nullptr;
    // Points into this same object, so the frame must stay at its address for as long as the
    // interpreter uses the definition.
    def.m_slots = slots;
}

PyObject* ModuleFrame::init() { return PyModuleDef_Init(&def); }

PyObject* ModuleFrame::create(PyObject* spec, PyModuleDef* def) {
    ModuleFrame& frame = frame_of(def);
    try {
        frame.create_module(spec);
        // The frame keeps its own reference and the caller gets a second one, so the module
        // outlives its removal from sys.modules.
        return Ref::borrow(frame.module_).release();
    } catch (...) {
        set_error_from_exception(SourceSite::here());
        return nullptr;
    }
}

void ModuleFrame::create_module(PyObject* spec) {
    const std::int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (current < 0) throw PyErrOccurred{};
    // -1 means that no interpreter has been recorded yet. The check above has already thrown on a
    // negative id, so a real id cannot be mistaken for it.
    if (interpreter_ == -1) {
        interpreter_ = current;
    } else if (current != interpreter_) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        throw PyErrOccurred{};
    }
    if (module_) return;
    Ref spec_name = Ref::steal(PyObject_GetAttrString(spec, "name"));
    Ref module = Ref::steal(PyModule_NewObject(spec_name.get()));
    PyObject* dict = PyModule_GetDict(module.get());
    copy_spec_attribute(spec, dict, "loader", "__loader__", false);
    copy_spec_attribute(spec, dict, "origin", "__file__", false);
    copy_spec_attribute(spec, dict, "parent", "__package__", false);
    copy_spec_attribute(spec, dict, "submodule_search_locations", "__path__", true);
    // Stored only after every copy has succeeded, so a failure above leaves `module_` null and the
    // next import builds a new object.
    module_ = module.release();
}

int ModuleFrame::exec(PyObject* module) {
    ModuleFrame& frame = frame_of(PyModule_GetDef(module));
    // A repeated import gets the same object from `create` and ends here, without running the body
    // again.
    if (frame.executed_ && module == frame.module_) return 0;
    if (frame.executed_) {
        PyErr_Format(PyExc_RuntimeError,
                     "Module '%s' has already been imported. Re-initialisation is not supported.",
                     frame.name);
        return -1;
    }
    SourceSite raised = SourceSite::here();
    try {
        frame.exec_module(module);
        frame.executed_ = true;
        return 0;
    } catch (NoErrorSet&) {
        // A step that failed without an exception: the ImportError below.
    } catch (...) {
        raised = set_error_from_exception(raised);
    }
    std::string init = std::string("init ") + frame.name;
    // An error already set is kept. Without one, a module named "Name" fails with ImportError
    // "init Name". This has to come before `add_traceback`, which attaches its entry to the
    // current error.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, init.c_str());
    add_traceback(init.c_str(), raised, PyModule_GetDict(module));
    // The half-built module is let go, so that a later import starts afresh.
    if (module == frame.module_) Py_CLEAR(frame.module_);
    return -1;
}

void ModuleFrame::exec_module(PyObject* module) {
    check_version();
    PyObject* dict = PyModule_GetDict(module);
    Require(PyDict_SetItemString(dict, "__builtins__", builtins()));
    PyObject* modules = PyImport_GetModuleDict();
    // An entry already in sys.modules under this name is left alone. `Require` throws on -1, so
    // the negation sees only 0 or 1.
    if (!Require(PyDict_Contains(modules, Ref::steal(PyUnicode_FromString(name)).get())))
        Require(PyDict_SetItemString(modules, name, module));
    body(module);
}

// Warns when the running interpreter is not the one the module was built for.
void ModuleFrame::check_version() const {
    const char* runtime = Py_GetVersion();
    const char* first_dot = std::strchr(runtime, '.');
    const char* second_dot = first_dot ? std::strchr(first_dot + 1, '.') : nullptr;
    // Cuts before the second dot: "3.12.4 (main, ...)" gives "3.12". Comparing whole components
    // keeps "3.1" from matching "3.12". With fewer than two dots the full text is compared.
    std::string major_minor = second_dot ? std::string(runtime, second_dot) : std::string(runtime);
    if (major_minor == kCompiledVersion) return;
    // When the warning filters turn this warning into an error, the call returns -1 and the import
    // fails.
    Require(PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                             "compiletime version %s of module '%.100s' does not match runtime "
                             "version %s",
                             kCompiledVersion, name, major_minor.c_str()));
}

EntryState::EntryState(const char* module_name, const EntryPoint& entry)
    : signature(entry.name, entry.params, entry.count, entry.keyword_only),
      qualname(std::string(module_name) + "." + entry.name),
      declared(entry.declared),
      def{entry.name,
          reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(entry.trampoline)),
          METH_VARARGS | METH_KEYWORDS, nullptr} {}

void ModuleFrame::add_entry_points(PyObject* module) {
    const ModuleFrame& frame = frame_of(PyModule_GetDef(module));
    std::deque<EntryState>& states = layer_state().entries;
    // Starts at the number of states already made, so an execution after a failed one adds no
    // duplicates: with 3 of 5 rows made, it resumes at row 3. The binding below still covers all
    // of them, since the module object may be new.
    for (std::size_t i = states.size(); i < frame.entry_count; ++i)
        states.emplace_back(frame.name, frame.entries[i]);
    for (EntryState& state : states) add_function(module, &state.def);
}

// Row `i` of the table matches state `i`. The trampoline must be in this module's table, as
// nothing else ends the search, and the entry points must already be bound.
const EntryState& entry_state(PyObject* module, PyCFunctionWithKeywords trampoline) {
    const ModuleFrame& frame = frame_of(PyModule_GetDef(module));
    std::size_t i = 0;
    while (frame.entries[i].trampoline != trampoline) ++i;
    return layer_state().entries[i];
}

void add_function(PyObject* module, PyMethodDef* def) {
    Ref module_name = Ref::steal(PyModule_GetNameObject(module));
    // The function keeps the pointer to `def` rather than a copy, so `def` must outlive it. The
    // module becomes the function's self.
    Ref function = Ref::steal(PyCMethod_New(def, module, module_name.get(), nullptr));
    Require(PyModule_AddObjectRef(module, def->ml_name, function.get()));
}

Ref builtin(const char* name) { return Ref::steal(PyObject_GetAttrString(builtins(), name)); }

Ref lookup_global(PyObject* module, Borrowed name, SourceSite where) {
    PyObject* value = PyDict_GetItemWithError(PyModule_GetDict(module), name.get());
    // A null with no error set means the name is absent. If the first lookup itself failed, the
    // builtins are skipped and that error is thrown instead of a NameError.
    if (!value && !PyErr_Occurred())
        value = PyDict_GetItemWithError(PyModule_GetDict(builtins()), name.get());
    if (value) return Ref::borrow(value);
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.get());
    throw PyErrOccurred{where};
}

void print_line(Borrowed text, SourceSite where) {
    Ref& print = layer_state().print;
    if (!print) print = Ref::steal(PyObject_GetAttrString(builtins(), "print"), where);
    // `where` is passed on explicitly, so that the error names the caller of `print_line` and not
    // this line.
    call(Callee(print, where), text);
}

}  // namespace capi
