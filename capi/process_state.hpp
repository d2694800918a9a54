// The state that an extension module keeps between calls, in one place.
//
// The module frame makes one module object per process, in one interpreter,
// so the state of a module is process-wide: each extension module (which
// links a copy of this layer of its own) has the layer's state below and the
// state of its own body, `kept<T>()`. Both are made at the module's first
// execution, with the GIL held, and an execution after a failed one finds
// them made.
//
// None of it is freed, at finalization or later; the end of the process
// reclaims it. What it holds are references to Python objects, and there is
// no moment at which they could be given back safely: the interpreter's exit
// functions (the atexit module's, Py_AtExit's of the interpreter) run while
// daemon threads still run Python code, and such a thread may be in a
// session, an estimate or a page edit that uses the names, built-ins and
// method definitions here; once the interpreter has stopped those threads it
// also takes its own objects apart, and a reference given back then (from a
// Py_AtExit function or a static destructor) would touch freed memory. The
// module objects are not freed either (the frame keeps them), so a module's
// m_free would never run.
#pragma once

#include "entry.hpp"
#include "ref.hpp"

#include <deque>

namespace capi {

struct LayerState {
    // The builtins module of the interpreter, at the first execution; the
    // globals that a module's dict lacks are looked up there.
    Ref builtins;
    // builtins.print, at its first use.
    Ref print;
    // One per row of the module's entry table, in table order, made when the
    // entry points are first bound: a deque, so that the method definitions
    // that the functions point to never move.
    std::deque<EntryState> entries;
};

// The state of type `T`, made at the first call.
template <class T>
T& kept() {
    static T* const state = new T();
    return *state;
}

inline LayerState& layer_state() { return kept<LayerState>(); }

}  // namespace capi
