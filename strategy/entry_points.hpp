// The bodies of the four entry points, called with the module and the bound
// arguments. Each returns its result or throws `capi::PyErrOccurred`.
#pragma once

#include "../capi/ref.hpp"

#include <array>

namespace tessaro {

using capi::Borrowed;
using capi::Ref;

Ref Tessaro_Strategy(PyObject* module, const std::array<Ref, 11>& args);
Ref Tessaro_Simulator(PyObject* module, Borrowed base_unit, Borrowed initial_balance,
                      Borrowed goal, Borrowed max_loss);
Ref Tessaro_Percentage(PyObject* module, Borrowed base_unit, Borrowed initial_balance,
                       Borrowed goal, Borrowed max_loss, Borrowed quiet);
Ref Tessaro_Optimal_Base_Unit(PyObject* module, Borrowed casino, Borrowed table,
                              Borrowed currency, Borrowed initial_balance, Borrowed goal,
                              Borrowed max_loss);

}  // namespace tessaro
