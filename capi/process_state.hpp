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
// reclaims it. What it holds are references to Python objects (the method
// definitions, too, are pointed to by function objects), and there is no
// moment at which they could be given back safely: the exit functions of the
// atexit module run while daemon threads still run Python code, and such a
// thread may be in a session, an estimate or a page edit that uses the
// names, built-ins and entry states here; by the time Py_AtExit's functions
// and the static destructors run, the interpreter has stopped those threads
// but also taken its own objects apart, and a reference given back then
// would touch freed memory. The module objects are never freed either (the
// frame keeps each one, so that an import finds it again), so a module's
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

// The state of type `T`, made at the first call; a constructor that fails
// leaves it to be made at the next. Called with the GIL held, and `T`'s
// constructor keeps it (a thread that let it go while making the state would
// leave another one waiting for the state with the GIL).
template <class T>
T& kept() {
    static T* const state = new T();
    return *state;
}

inline LayerState& layer_state() { return kept<LayerState>(); }

}  // namespace capi
