// Everything the Tessaro module keeps between calls, in one place: the
// constants, the random module's original chain and the module's own
// Tessaro_Simulator function.
//
// The frame makes one module object per process, in one interpreter, so this
// state is process-wide: made at the first execution of the module and kept
// (an execution after a failed one finds it made). It is never freed: a
// daemon thread may still be in a session while the interpreter finalizes,
// and the end of the process reclaims it (capi/process_state.hpp says why).
#pragma once

#include "../capi/ref.hpp"
#include "constants.hpp"

namespace tessaro {

// The interpreter's own chain of the random module, taken at import; all
// NULL (and not usable) when the random module did not look as expected
// then. The references are kept for the life of the process.
struct RandomOriginals {
    PyObject* randint = nullptr;
    PyObject* randrange = nullptr;
    PyObject* randbelow = nullptr;
    PyObject* getrandbits = nullptr;  // the method descriptor of the C generator
    PyCFunction getrandbits_c = nullptr;
    // The C generator's type and its own getstate and setstate, which the
    // estimate's native draws take the state with and put it back with.
    PyTypeObject* generator_type = nullptr;
    PyCFunction getstate_c = nullptr;
    PyCFunction setstate_c = nullptr;
    PyObject* six = nullptr;
    bool usable = false;
};

struct ModuleState {
    ModuleState();
    Constants constants;
    RandomOriginals random;
    capi::Ref own_simulator;  // bound at import
};

// Makes the state, once per process.
void make_state();
ModuleState& state();

}  // namespace tessaro
