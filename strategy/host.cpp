/*
 * Resolves Spinmate operations by name and makes the two host calls that need more than a plain
 * forwarded argument list.
 */
#include "host.hpp"

#include "../capi/module_frame.hpp"
#include "constants.hpp"

namespace tessaro {

capi::Ref Host::operation(Arg name) const {
    Ref spinmate = capi::lookup_global(module_, constants().Spinmate);
    return Ref::steal(PyObject_GetAttr(spinmate.get(), name.get()));
}

capi::Ref Host::send_email(const Ref (&values)[11], Arg sender) const {
    Ref function = operation(constants().send_email);
    // Slot 0 stays spare: the offset flag below lets the callee overwrite it briefly, for example
    // to prepend self.
    PyObject* argv[13] = {nullptr};
    for (int i = 0; i < 11; ++i) argv[i + 1] = values[i].get();
    argv[12] = sender.get();
    Ref kwnames = Ref::steal(PyTuple_Pack(1, constants().from_addr.get()));
    // The count 11 covers positional values only; the from_addr value follows them, at argv[12].
    return Ref::steal(PyObject_Vectorcall(function.get(), argv + 1,
                                          11 | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames.get()));
}

capi::Ref Host::new_live_graph(Arg initial_balance) const {
    const Constants& k = constants();
    Ref live_graph = capi::lookup_global(module_, k.Live_Graph);
    Ref cls = Ref::steal(PyObject_GetAttr(live_graph.get(), k.LiveGraph.get()));
    return capi::call(cls, k.live_stats_title, k.Tessaro, k.logo_path, initial_balance);
}

}  // namespace tessaro
