// The base unit with the best goal probability among those the table offers.
#include "../capi/module_frame.hpp"
#include "arith.hpp"
#include "entry_points.hpp"
#include "host.hpp"

namespace tessaro {

namespace {

// A candidate is estimated only when it is not larger than the goal, the
// initial balance and the loss limit (tested in that order).
bool affordable(Borrowed candidate, Borrowed goal, Borrowed initial_balance, Borrowed max_loss) {
    return PyArith::le(candidate, goal) && PyArith::le(candidate, initial_balance) &&
           PyArith::le(candidate, max_loss);
}

}  // namespace

Ref Tessaro_Optimal_Base_Unit(PyObject* module, Borrowed casino, Borrowed table, Borrowed currency,
                              Borrowed initial_balance, Borrowed goal, Borrowed max_loss) {
    const Constants& k = constants();
    capi::print_line(k.base_unit_wait_line);
    Ref percentages = Ref::steal(PyList_New(0));
    Ref base_units = Host(module).get_base_units(casino, table, currency);
    Ref candidates = Ref::steal(PyObject_GetIter(base_units.get()));
    while (PyObject* next = PyIter_Next(candidates.get())) {
        Ref base_unit = Ref::steal(next);
        Ref percentage;
        if (affordable(base_unit, goal, initial_balance, max_loss)) {
            Ref estimate = capi::lookup_global(module, k.Tessaro_Percentage);
            percentage =
                capi::call(estimate, base_unit, initial_balance, goal, max_loss, Borrowed(Py_True));
        } else {
            percentage = k.no_percentage.copy();
        }
        capi::Require(PyList_Append(percentages.get(), percentage.get()));
    }
    if (PyErr_Occurred()) throw capi::PyErrOccurred{};
    // The first of several equal best estimates wins.
    Ref max_percentage = capi::call(k.max, percentages);
    Ref index = Ref::steal(
        PyObject_CallMethodOneArg(percentages.get(), k.index.get(), max_percentage.get()));
    Ref best = Ref::steal(PyObject_GetItem(base_units.get(), index.get()));
    return Ref::steal(PyTuple_Pack(2, best.get(), max_percentage.get()));
}

}  // namespace tessaro
