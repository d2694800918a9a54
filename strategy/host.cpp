#include "host.hpp"

#include "../capi/module_frame.hpp"
#include "constants.hpp"

namespace tessaro {

template <class... Args>
capi::Ref Host::spinmate(Arg operation, Args... args) const {
    Ref spinmate = capi::lookup_global(module_, K().Spinmate);
    Ref function = Ref::steal(PyObject_GetAttr(spinmate.get(), operation.get()));
    return capi::call(function, args...);
}

capi::Ref Host::get_base_units(Arg casino, Arg table, Arg currency) const {
    return spinmate(K().get_base_units, casino, table, currency);
}

}  // namespace tessaro
