/*
 * Stores three built-ins in the module state's constants, so make_state() must have run first.
 */
#include "constants.hpp"

#include "../capi/module_frame.hpp"
#include "module_state.hpp"

#include <cstring>

namespace tessaro {

void take_builtins() {
    Constants* kept = &state().constants;
    kept->round = capi::builtin("round");
    kept->range = capi::builtin("range");
    kept->max = capi::builtin("max");
    // The native money path computes what the built-in round computes.
    PyObject* round = kept->round.get();
    PyObject* builtins = capi::Require(PyImport_AddModule("builtins"));
    // Order matters: the cast to PyCFunctionObject is valid only after PyCFunction_Check passes,
    // so a replacement written in Python stops there.
    kept->round_is_builtin =
        PyCFunction_Check(round) && PyCFunction_GET_SELF(round) == builtins &&
        std::strcmp(reinterpret_cast<PyCFunctionObject*>(round)->m_ml->ml_name, "round") == 0;
}

}  // namespace tessaro
