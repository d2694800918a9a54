// The bodies of the four entry points, called with the module and the bound
// arguments by name (the entry table is in module.cpp). Each returns its
// result or throws `capi::PyErrOccurred`.
#pragma once

#include "../capi/ref.hpp"

namespace tessaro {

using capi::Borrowed;
using capi::Ref;

Ref Tessaro_Strategy(PyObject* module, Borrowed casino, Borrowed table, Borrowed currency,
                     Borrowed base_unit, Borrowed initial_balance, Borrowed goal, Borrowed max_loss,
                     Borrowed number, Borrowed to_addr, Borrowed version, Borrowed liveStats);
Ref Tessaro_Simulator(PyObject* module, Borrowed base_unit, Borrowed initial_balance, Borrowed goal,
                      Borrowed max_loss);
Ref Tessaro_Percentage(PyObject* module, Borrowed base_unit, Borrowed initial_balance,
                       Borrowed goal, Borrowed max_loss, Borrowed quiet);
Ref Tessaro_Optimal_Base_Unit(PyObject* module, Borrowed casino, Borrowed table, Borrowed currency,
                              Borrowed initial_balance, Borrowed goal, Borrowed max_loss);

}  // namespace tessaro
