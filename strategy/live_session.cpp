// The live session at a real table.
#include "entry_points.hpp"

namespace tessaro {

Ref Tessaro_Strategy(PyObject*, const std::array<Ref, 11>&) {
    PyErr_SetString(PyExc_NotImplementedError, "the live session is not available in this build");
    throw capi::PyErrOccurred{};
}

}  // namespace tessaro
