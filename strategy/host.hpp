// The calls into the Host application: one function per operation of
// `Spinmate`, of `Live_Graph` and of the live statistics window, each with
// its argument list. Every one looks up the module global (`Spinmate` or
// `Live_Graph`) and the attribute at the moment of the call, passes its
// arguments by position and hands back whatever the host returned.
//
// As in Python, the function is looked up before its arguments are computed:
// an argument that needs computing (arithmetic, a list) is passed as a
// callable that the operation calls after the look-up.
#pragma once

#include "../capi/ref.hpp"
#include "constants.hpp"

namespace tessaro {

class Host {
public:
    using Ref = capi::Ref;
    using Arg = capi::Borrowed;

    explicit Host(PyObject* module) : module_(module) {}

    // The table.
    Ref max_bets(Arg casino, Arg table) const { return call(constants().max_bets, casino, table); }
    Ref is_light(Arg casino, Arg table) const { return call(constants().is_light, casino, table); }
    Ref mute(Arg casino, Arg table) const { return call(constants().mute, casino, table); }
    Ref speak_message() const { return call(constants().speak_message); }
    Ref can_I_bet(Arg casino, Arg table) const {
        return call(constants().can_I_bet, casino, table);
    }
    Ref bet_time_closed(Arg casino, Arg table) const {
        return call(constants().bet_time_closed, casino, table);
    }
    Ref result_check(Arg casino, Arg table, Arg attempts) const {
        return call(constants().result_check, casino, table, attempts);
    }
    Ref get_base_units(Arg casino, Arg table, Arg currency) const {
        return call(constants().get_base_units, casino, table, currency);
    }

    // Chips and bets.
    template <class Amount>
    Ref find_best_combination(Arg casino, Arg table, Arg currency, Amount&& amount,
                              Arg version) const {
        Ref function = operation(constants().find_best_combination);
        Ref value = amount();
        return capi::call(function, casino, table, currency, value, version);
    }
    Ref click_at_base_unit(Arg casino, Arg table, Arg currency, Arg chip, Arg balance,
                           Arg initial_balance, Arg version) const {
        return call(constants().click_at_base_unit, casino, table, currency, chip, balance,
                    initial_balance, version);
    }
    Ref click_on_square(Arg casino, Arg table, Arg square) const {
        return call(constants().click_on_square, casino, table, square);
    }
    // `click_at_repeat` or `click_at_double`, the table's two buttons.
    Ref click_button(Arg button, Arg casino, Arg table, Arg initial_balance, Arg version) const {
        return call(button, casino, table, initial_balance, version);
    }

    // The session's records.
    template <class Seconds>
    Ref format_time(Seconds&& seconds) const {
        Ref function = operation(constants().format_time);
        Ref value = seconds();
        return capi::call(function, value);
    }
    Ref save_balance(Arg series) const { return call(constants().save_balance, series); }
    template <class Row>
    Ref save_data(Row&& row) const {
        Ref function = operation(constants().save_data);
        Ref value = row();
        return capi::call(function, value);
    }
    // `Spinmate.send_email(*values, from_addr=sender)`.
    Ref send_email(const Ref (&values)[11], Arg sender) const;

    // `Live_Graph.LiveGraph(title, strategy, icon, initial_balance)`.
    Ref new_live_graph(Arg initial_balance) const;

private:
    // `Spinmate.<name>`, looked up now.
    Ref operation(Arg name) const;

    template <class... Args>
    Ref call(Arg name, const Args&... args) const {
        Ref function = operation(name);
        return capi::call(function, args...);
    }

    PyObject* module_;
};

// The live statistics window, its methods looked up at each call.
namespace live_window {

// `window.update_graph("Tessaro", xs, ys, stake)`, then `window.keep_alive()`.
// The stake is computed after `update_graph` is looked up.
template <class Stake>
void show(capi::Borrowed window, capi::Borrowed xs, capi::Borrowed ys, Stake&& stake) {
    capi::Ref update =
        capi::Ref::steal(PyObject_GetAttr(window.get(), constants().update_graph.get()));
    capi::Ref value = stake();
    capi::call(update, constants().Tessaro, xs, ys, value);
    capi::call(capi::Ref::steal(PyObject_GetAttr(window.get(), constants().keep_alive.get())));
}

// `window.run()`.
inline void run(capi::Borrowed window) {
    capi::call(capi::Ref::steal(PyObject_GetAttr(window.get(), constants().run.get())));
}

}  // namespace live_window

}  // namespace tessaro
