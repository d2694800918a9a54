// Everything the Tessaro module keeps between calls, in one place: the
// constants, the random module's original chain, the module's own
// Tessaro_Simulator function and the watcher on the module's dict that tells
// when a global may have been rebound.
//
// The frame makes one module object per process, in one interpreter, so this
// state is process-wide: made at the first execution of the module and kept
// (an execution after a failed one finds it made). It is never freed: a
// daemon thread may still be in a session while the interpreter finalizes,
// and the end of the process reclaims it (capi/process_state.hpp says why).
// The dict watcher, an interpreter's resource, is allocated once with it and
// never cleared: the frame keeps the module, so no module free ever runs, and
// the interpreter lets its watchers go when it finalizes.
#pragma once

#include "../capi/ref.hpp"
#include "../rule/mt19937_draws.hpp"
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
    // The C generator's objects hold their state as the layout of
    // capi/interpreter_internals.hpp says, proved at import: the state of a
    // generator of exactly that type or of random.Random (`random_class`) is
    // taken and put back in place; any other subclass's, through the C
    // type's getstate and setstate.
    bool state_in_place = false;
    PyObject* random_class = nullptr;
    PyObject* six = nullptr;
    bool usable = false;
};

struct ModuleState {
    ModuleState();
    Constants constants;
    RandomOriginals random;
    // The code path of the estimate's draws (rule/draw_paths.hpp), chosen at
    // import: the fastest this CPU runs, or the one TESSARO_DRAW_PATH names.
    const DrawKernels* draw_kernels = &scalar_kernels();
    capi::Ref own_simulator;  // bound at import
    // The interpreter's dict watcher on the module's dict: allocated at the
    // first execution and kept, as the module is (-1 when none was free).
    int globals_watcher = -1;
    // The module's `Tessaro_Simulator` global is its own function, as a
    // look-up found it in the module's dict: cleared by the watcher at any
    // change to that dict, from any thread, before the change is made.
    bool simulator_is_own = false;
};

// Makes the state, once per process.
void make_state();
ModuleState& state();

// Watches the module's dict, so that a look-up found unchanged need not be
// made again (allocates the watcher at the first call).
void watch_globals(PyObject* module);

// Whether `Tessaro_Simulator`, looked up now in the module and then the
// builtins, is the module's own function: known without a look-up while the
// module's dict is unchanged since one found it there. Otherwise `found` is
// what the look-up found, NameError thrown from `where` when there is none.
bool simulator_is_own(PyObject* module, capi::Ref& found,
                      capi::SourceSite where = capi::SourceSite::here());

}  // namespace tessaro
