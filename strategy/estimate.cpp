// The probability, in per cent, that a session reaches its goal: the share of
// 1000 simulated sessions that answered "yes".
#include "../capi/module_frame.hpp"
#include "arith.hpp"
#include "entry_points.hpp"

namespace tessaro {

Ref Tessaro_Percentage(PyObject* module, Borrowed base_unit, Borrowed initial_balance,
                       Borrowed goal, Borrowed max_loss, Borrowed quiet) {
    const Constants& k = K();
    if (!capi::truth(quiet)) capi::print_line(k.probability_wait_line);
    Ref result = k.int_0.copy();
    const long repetition = 1000;
    for (long i = 0; i < repetition; ++i) {
        // Looked up at every repetition: a replaced simulator is used at once.
        Ref simulator = capi::lookup_global(module, k.Tessaro_Simulator);
        Ref answer = capi::call(simulator, base_unit, initial_balance, goal, max_loss);
        Ref success = Ref::steal(PyObject_RichCompare(answer.get(), k.yes.get(), Py_EQ));
        result = PyArith::iadd(result, success);
    }
    return PyArith::round2(PyArith::div(PyArith::mul(result, k.int_100), k.int_1000));
}

}  // namespace tessaro
