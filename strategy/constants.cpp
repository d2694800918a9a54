#include "constants.hpp"

#include "../capi/module_frame.hpp"

#include <memory>

namespace tessaro {

using capi::interned;
using capi::Ref;

namespace {
Constants* constants = nullptr;  // lives as long as the process

Ref int_(long v) { return Ref::steal(PyLong_FromLong(v)); }
Ref float_(double v) { return Ref::steal(PyFloat_FromDouble(v)); }

template <std::size_t N>
Ref int_tuple(const long (&values)[N]) {
    Ref t = Ref::steal(PyTuple_New(N));
    for (std::size_t i = 0; i < N; ++i) PyTuple_SET_ITEM(t.get(), i, int_(values[i]).release());
    return t;
}
}  // namespace

void make_constants() {
    if (constants) return;
    auto k = std::make_unique<Constants>();
    k->Spinmate = interned("Spinmate");
    k->time = interned("time");
    k->random = interned("random");
    k->Live_Graph = interned("Live_Graph");
    k->datetime = interned("datetime");
    k->Tessaro_Simulator = interned("Tessaro_Simulator");
    k->Tessaro_Percentage = interned("Tessaro_Percentage");
    k->randint = interned("randint");
    k->index = interned("index");
    k->get_base_units = interned("get_base_units");
    k->yes = interned("yes");
    k->no = interned("no");
    k->probability_wait_line = interned("Please wait while calculating the probability ...");
    k->base_unit_wait_line = interned("Please wait while calculating the optimal base unit ...");
    k->int_0 = int_(0);
    k->int_1 = int_(1);
    k->int_2 = int_(2);
    k->int_4 = int_(4);
    k->int_5 = int_(5);
    k->int_6 = int_(6);
    k->int_8 = int_(8);
    k->int_9 = int_(9);
    k->int_15 = int_(15);
    k->int_18 = int_(18);
    k->int_36 = int_(36);
    k->int_100 = int_(100);
    k->int_1000 = int_(1000);
    k->float_0 = float_(0.0);
    k->float_7_5 = float_(7.5);
    // Squares 1 and 7, then 13 and 19, then 25 and 31 (in this order).
    k->simulator_level_1 = int_tuple({1, 2, 4, 5, 7, 8, 10, 11});
    k->simulator_level_2 = int_tuple({13, 14, 16, 17, 19, 20, 22, 23});
    k->simulator_level_3 = int_tuple({25, 26, 29, 28, 31, 32, 34, 35});
    constants = k.release();
}

void take_builtins() {
    constants->round = capi::builtin("round");
    constants->range = capi::builtin("range");
    constants->max = capi::builtin("max");
}

const Constants& K() { return *constants; }

}  // namespace tessaro
