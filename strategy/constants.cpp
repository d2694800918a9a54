#include "constants.hpp"

#include "../capi/module_frame.hpp"
#include "session_rule.hpp"

#include <cstring>
#include <memory>

namespace tessaro {

using capi::Ref;

namespace {
Constants* constants = nullptr;  // lives as long as the process

// The numbers of one level, as a tuple in their order.
Ref int_tuple(const LevelNumbers& level) {
    Ref t = Ref::steal(PyTuple_New(level.count));
    for (int i = 0; i < level.count; ++i) PyTuple_SET_ITEM(t.get(), i, constant::whole(level.numbers[i]).release());
    return t;
}
}  // namespace

void make_constants() {
    if (constants) return;
    auto k = std::make_unique<Constants>();
    k->live_rule = rule_objects(kLiveVariant);
    k->simulator_rule = rule_objects(kSimulatorVariant);
    k->corner_loop_divisor = number_object(kLiveVariant.table_limit.loop_divisor);
    k->corner_word_divisor = number_object(kLiveVariant.table_limit.word_divisor);
    for (int level = 0; level < 3; ++level)
        k->simulator_added[level] = int_tuple(kSimulatorVariant.added[level]);
    constants = k.release();
}

void take_builtins() {
    constants->round = capi::builtin("round");
    constants->range = capi::builtin("range");
    constants->max = capi::builtin("max");
    // The native money path computes what the built-in round computes.
    PyObject* round = constants->round.get();
    PyObject* builtins = capi::Require(PyImport_AddModule("builtins"));
    constants->round_is_builtin =
        PyCFunction_Check(round) && PyCFunction_GET_SELF(round) == builtins &&
        std::strcmp(reinterpret_cast<PyCFunctionObject*>(round)->m_ml->ml_name, "round") == 0;
}

namespace {
PyObject* own_simulator_function = nullptr;  // owned for the life of the process
}

PyObject* own_simulator() { return own_simulator_function; }

void set_own_simulator(PyObject* function) {
    Py_XINCREF(function);
    Py_XSETREF(own_simulator_function, function);
}

const Constants& K() { return *constants; }

}  // namespace tessaro
