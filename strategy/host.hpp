// The calls into the Host application. Every one looks up the module global
// (`Spinmate` or `Live_Graph`) and the attribute at the moment of the call,
// passes its arguments by position and hands back whatever the host returned.
//
// As in Python, the function is looked up before its arguments are computed:
// a call whose arguments need arithmetic fetches it with `operation` first.
#pragma once

#include "../capi/ref.hpp"

namespace tessaro {

class Host {
public:
    using Ref = capi::Ref;
    using Arg = capi::Borrowed;

    explicit Host(PyObject* module) : module_(module) {}

    // `Spinmate.<name>`, looked up now.
    Ref operation(Arg name) const;

    // `Spinmate.<name>(args...)`.
    template <class... Args>
    Ref call(Arg name, const Args&... args) const {
        Ref function = operation(name);
        return capi::call(function, args...);
    }

    Ref get_base_units(Arg casino, Arg table, Arg currency) const;
    // `Spinmate.send_email(*values, from_addr=sender)`.
    Ref send_email(const Ref (&values)[11], Arg sender) const;
    // `Live_Graph.LiveGraph(title, strategy, icon, initial_balance)`.
    Ref new_live_graph(Arg initial_balance) const;

private:
    PyObject* module_;
};

// `window.<name>`, the method of a live statistics window, looked up now.
capi::Ref window_method(capi::Borrowed window, capi::Borrowed name);

}  // namespace tessaro
