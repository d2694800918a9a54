// The probability, in per cent, that a session reaches its goal: the share of
// 1000 simulated sessions that answered "yes".
#include "../capi/entry.hpp"
#include "../capi/module_frame.hpp"
#include "arith.hpp"
#include "entry_points.hpp"
#include "module_state.hpp"
#include "simulator.hpp"

namespace tessaro {

Ref Tessaro_Percentage(PyObject* module, Borrowed base_unit, Borrowed initial_balance,
                       Borrowed goal, Borrowed max_loss, Borrowed quiet) {
    const Constants& k = constants();
    if (!capi::truth(quiet)) capi::print_line(k.probability_wait_line);
    // The count stays native while every answer is the module's own "yes" or
    // "no"; an answer from a replaced simulator is added as Python adds it.
    long successes = 0;
    Ref result;
    // Drawn on the generator's state taken once: no Python code runs while
    // the estimate holds it, and it goes back before any does.
    SpinSource spins(module, SpinSource::kMany);
    const auto start = native_start(base_unit, initial_balance, goal, max_loss);
    // Native spins lent to the native sessions, kept from one to the next
    // while only they run, and given back before anything else does.
    NativeDraw draw;
    long lent = 0;
    const long repetition = 1000;
    for (long i = 0; i < repetition; ++i) {
        // Looked up at every repetition (unless the module's dict is known
        // unchanged since): a replaced simulator is used at once.
        Ref simulator;
        Ref answer;
        if (simulator_is_own(module, simulator)) {
            try {
                // While the count is native, a native session's answer is
                // counted as it comes.
                if (start && !result) {
                    successes += reaches_goal(spins, *start->stakes, draw, lent);
                    continue;
                }
                spins.give_back(lent);
                lent = 0;
                answer = simulate(spins, start, base_unit, initial_balance, goal, max_loss);
            } catch (capi::PyErrOccurred& error) {
                // The entry the simulator's own call would have added, at
                // the place of the error; the estimate's own is here.
                capi::add_traceback("Tessaro.Tessaro_Simulator", error.where,
                                    PyModule_GetDict(module));
                throw capi::PyErrOccurred{};
            }
        } else {
            spins.give_back(lent);
            lent = 0;
            spins.invalidate();
            answer = capi::call(simulator, base_unit, initial_balance, goal, max_loss);
        }
        if (!result && (answer.get() == k.yes.get() || answer.get() == k.no.get())) {
            successes += answer.get() == k.yes.get();
            continue;
        }
        // The comparison and the addition may run Python code.
        spins.invalidate();
        if (!result) result = Ref::steal(PyLong_FromLong(successes));
        Ref success = Ref::steal(PyObject_RichCompare(answer.get(), k.yes.get(), Py_EQ));
        result = PyArith::iadd(result, success);
    }
    spins.invalidate();
    if (!result) result = Ref::steal(PyLong_FromLong(successes));
    return PyArith::round2(PyArith::div(PyArith::mul(result, k.percent), k.estimate_sessions));
}

}  // namespace tessaro
