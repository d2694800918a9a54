// The calls into the Host application. Every one looks up the module global
// (`Spinmate` or `Live_Graph`) and the attribute at the moment of the call,
// passes its arguments by position and hands back whatever the host returned.
#pragma once

#include "../capi/ref.hpp"

namespace tessaro {

class Host {
public:
    using Ref = capi::Ref;
    using Arg = capi::Borrowed;

    explicit Host(PyObject* module) : module_(module) {}

    Ref get_base_units(Arg casino, Arg table, Arg currency) const;

private:
    template <class... Args>
    Ref spinmate(Arg operation, Args... args) const;

    PyObject* module_;
};

}  // namespace tessaro
