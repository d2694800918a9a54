// The entry points of a module, declared in one table, and the one trampoline
// that every entry point runs: it binds the arguments to the body's
// parameters, runs the body, and turns a Python error that travelled up as
// `PyErrOccurred` (or any other C++ exception) back into "error set, return
// NULL", with a traceback entry that names the entry point and the file and
// line the error was thrown at (for an exception that does not know its
// place, the entry point's row in the table).
//
// A module declares each entry point once, with its body and the names of
// its parameters:
//
//     constexpr const char* kSimulatorParams[] = {"base_unit", "initial_balance", ...};
//     const capi::EntryPoint entry_points[] = {
//         capi::entry_point<Tessaro_Simulator, kSimulatorParams>("Tessaro_Simulator"),
//     };
//
// The body takes the module (optionally) and one `Borrowed` per parameter,
// in order: `Ref Tessaro_Simulator(PyObject* module, Borrowed base_unit, ...)`.
// The compiler checks that the counts agree. A body returning void returns
// None to Python. The last `KeywordOnly` parameters of an entry point, if
// any, are optional and given by keyword only; one left out is None.
#pragma once

#include "binding.hpp"
#include "ref.hpp"

#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>

namespace capi {

// Adds a traceback entry to the Python error that is set: `qualname`
// ("Module.function") at the base name of `where`'s file and its line.
void add_traceback(const char* qualname, SourceSite where, PyObject* globals);

// Sets the Python error for the C++ exception being handled: none for
// `PyErrOccurred` (it is set already), MemoryError for bad_alloc, OSError for
// a system error of the operating system (with its errno), RuntimeError with
// the text of any other; the unwinding of a thread that is being ended goes
// on. Returns where a `PyErrOccurred` was thrown, else `otherwise`. Call it
// only in a catch block.
SourceSite set_error_from_exception(SourceSite otherwise);

template <class Body>
PyObject* entry(const char* qualname, SourceSite declared, PyObject* module, Body&& body) {
    SourceSite raised = declared;
    try {
        return body().release();
    } catch (...) {
        raised = set_error_from_exception(declared);
    }
    add_traceback(qualname, raised, PyModule_GetDict(module));
    return nullptr;
}

// What an entry point needs at run time, made when the module is executed:
// its signature with the names interned, its name and row for tracebacks and
// its method table entry.
struct EntryPoint;
struct EntryState {
    EntryState(const char* module_name, const EntryPoint& entry);
    Signature signature;
    std::string qualname;
    SourceSite declared;
    PyMethodDef def;
};

// One row of a module's entry table.
struct EntryPoint {
    const char* name;
    SourceSite declared;  // the row itself, for errors that know no place
    const char* const* params;
    std::size_t count;
    std::size_t keyword_only;  // the last parameters, optional and by keyword only
    PyCFunctionWithKeywords trampoline;
};

// The state of the entry point of `module` that runs `trampoline`
// (process_state.hpp keeps it).
const EntryState& entry_state(PyObject* module, PyCFunctionWithKeywords trampoline);

namespace detail {

template <class F>
struct BodyTraits;
// A body that takes the module first.
template <class R, class... A>
struct BodyTraits<R (*)(PyObject*, A...)> {
    static constexpr std::size_t count = sizeof...(A);
    static constexpr bool takes_module = true;
    static constexpr bool borrowed = (std::is_same_v<A, Borrowed> && ...);
};
template <class R, class... A>
struct BodyTraits<R (*)(A...)> {
    static constexpr std::size_t count = sizeof...(A);
    static constexpr bool takes_module = false;
    static constexpr bool borrowed = (std::is_same_v<A, Borrowed> && ...);
};

template <auto Body, std::size_t N>
struct Trampoline {
    using Traits = BodyTraits<decltype(Body)>;

    template <std::size_t... I>
    static Ref run(PyObject* module, const std::array<Ref, N>& a, std::index_sequence<I...>) {
        auto invoke = [&] {
            if constexpr (Traits::takes_module)
                return Body(module, Borrowed(a[I])...);
            else
                return Body(Borrowed(a[I])...);
        };
        if constexpr (std::is_void_v<decltype(invoke())>) {
            invoke();
            return Ref::borrow(Py_None);
        } else {
            return invoke();
        }
    }

    static PyObject* call(PyObject* module, PyObject* args, PyObject* kwargs) {
        const EntryState& state = entry_state(module, &call);
        return entry(state.qualname.c_str(), state.declared, module, [&] {
            std::array<Ref, N> a{};
            state.signature.bind(args, kwargs, a.data());
            return run(module, a, std::make_index_sequence<N>{});
        });
    }
};

}  // namespace detail

// The table row of the entry point `name` running `Body` with the parameters
// `Params`, the last `KeywordOnly` of them optional and by keyword only.
template <auto Body, auto& Params, std::size_t KeywordOnly = 0>
constexpr EntryPoint entry_point(const char* name, SourceSite declared = SourceSite::here()) {
    constexpr std::size_t count = std::size(Params);
    using Traits = detail::BodyTraits<decltype(Body)>;
    static_assert(Traits::count == count, "the body takes one argument per parameter");
    static_assert(Traits::borrowed, "the body takes its arguments as Borrowed");
    static_assert(KeywordOnly <= count, "the optional parameters are among the parameters");
    using T = detail::Trampoline<Body, count>;
    return {name, declared, Params, count, KeywordOnly, &T::call};
}

}  // namespace capi
