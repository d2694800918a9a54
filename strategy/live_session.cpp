// The live session at a real table: set-up, the wait while the table is not
// ready, the live statistics window and the main loop. Everything reaches the
// table through the Host application; the session keeps its own book.
#include "live_session.hpp"

#include "../capi/module_frame.hpp"
#include "entry_points.hpp"

namespace tessaro {

namespace {

using A = PyArith;

Ref new_list_of(capi::Borrowed item) {
    Ref list = Ref::steal(PyList_New(1));
    PyList_SET_ITEM(list.get(), 0, Ref::borrow(item).release());
    return list;
}

// Set-up steps 1 to 10: the start time, the rounded money values, the table
// limit of a corner bet, the first stake and the flags.
void set_up(Session& s) {
    const Constants& k = constants();
    s.start = time_now(s.module);
    s.initial_balance = A::round2(s.initial_balance);
    s.money.last_balance = s.initial_balance.copy();
    s.money.balance = s.initial_balance.copy();
    s.max_loss = A::round2(s.max_loss);
    s.goal = A::round2(s.goal);
    s.max_bets = s.host.max_bets(s.casino, s.table);
    s.max_corner = Ref::steal(PyObject_GetItem(s.max_bets.get(), k.max_corner_index.get()));
    s.money.bet_amount = first_stake<A>(live_rule(), s.base_unit);
    s.money.level = 1;
    s.spin = k.one.copy();
    s.spins = Ref::steal(PyList_New(0));
    s.balances = Ref::steal(PyList_New(0));
}

// Waits while the table is not ready: muted once, the message spoken twice
// seven seconds apart, then asked again and again without a pause.
void wait_for_table(Session& s) {
    const Constants& k = constants();
    bool mute_called = false, message_told = false;
    while (capi::truth(s.host.is_light(s.casino, s.table))) {
        if (!mute_called) {
            s.host.mute(s.casino, s.table);
            mute_called = true;
        }
        if (!message_told) {
            s.host.speak_message();
            sleep(s.module, k.message_wait);
            s.host.speak_message();
            message_told = true;
        }
    }
}

// The live statistics window, with its first point (0, initial_balance).
void open_live_window(Session& s) {
    const Constants& k = constants();
    s.live_graph = s.host.new_live_graph(s.initial_balance);
    live_window::show(s.live_graph, new_list_of(k.zero), new_list_of(s.initial_balance),
                      [&] { return k.zero.copy(); });
}

// The loop's money settings, once the set-up has rounded them.
Limits<A> limits_of(const Session& s) {
    return {s.initial_balance, s.goal, s.max_loss, s.max_corner};
}

// One pass: record and place when bets are open, settle in every pass, and
// read the spin when betting has closed.
void play_pass(Session& s) {
    const Constants& k = constants();
    if (capi::truth(s.host.can_I_bet(s.casino, s.table))) {
        Ref x = A::sub(s.spin, k.one);
        capi::Require(PyList_Append(s.spins.get(), x.get()));
        capi::Require(PyList_Append(s.balances.get(), s.money.balance.get()));
        if (!s.just_start && capi::truth(s.liveStats)) {
            live_window::show(bound(s.live_graph, "live_graph"), s.spins, s.balances,
                              [&] { return A::round2(s.money.bet_amount); });
        }
        if (s.session_reset) draw_squares(s);
        place_bets(s);
    }
    if (settlement(s)) evaluate_spin(s);
}

}  // namespace

Session::Session(PyObject* m, capi::Borrowed casino_, capi::Borrowed table_,
                 capi::Borrowed currency_, capi::Borrowed base_unit_,
                 capi::Borrowed initial_balance_, capi::Borrowed goal_, capi::Borrowed max_loss_,
                 capi::Borrowed number_, capi::Borrowed to_addr_, capi::Borrowed version_,
                 capi::Borrowed liveStats_)
    : module(m),
      host(m),
      casino(Ref::borrow(casino_)),
      table(Ref::borrow(table_)),
      currency(Ref::borrow(currency_)),
      base_unit(Ref::borrow(base_unit_)),
      initial_balance(Ref::borrow(initial_balance_)),
      goal(Ref::borrow(goal_)),
      max_loss(Ref::borrow(max_loss_)),
      number(Ref::borrow(number_)),
      to_addr(Ref::borrow(to_addr_)),
      version(Ref::borrow(version_)),
      liveStats(Ref::borrow(liveStats_)) {}

const Ref& bound(const Ref& local, const char* name) {
    if (!local) {
        PyErr_Format(PyExc_UnboundLocalError, "local variable '%s' referenced before assignment",
                     name);
        throw capi::PyErrOccurred{};
    }
    return local;
}

void sleep(PyObject* module, capi::Borrowed seconds) {
    Ref time = capi::lookup_global(module, constants().time);
    capi::call(Ref::steal(PyObject_GetAttr(time.get(), constants().sleep.get())), seconds);
}

Ref time_now(PyObject* module) {
    Ref time = capi::lookup_global(module, constants().time);
    return capi::call(Ref::steal(PyObject_GetAttr(time.get(), constants().time.get())));
}

Ref choice(PyObject* module, capi::Borrowed options) {
    Ref random = capi::lookup_global(module, constants().random);
    return capi::call(Ref::steal(PyObject_GetAttr(random.get(), constants().choice.get())),
                      options);
}

Ref Tessaro_Strategy(PyObject* module, Borrowed casino, Borrowed table, Borrowed currency,
                     Borrowed base_unit, Borrowed initial_balance, Borrowed goal, Borrowed max_loss,
                     Borrowed number, Borrowed to_addr, Borrowed version, Borrowed liveStats) {
    Session s(module, casino, table, currency, base_unit, initial_balance, goal, max_loss, number,
              to_addr, version, liveStats);
    set_up(s);
    wait_for_table(s);
    if (capi::truth(s.liveStats)) open_live_window(s);
    const Rule<A> rule = live_rule();
    const Limits<A> limits = limits_of(s);
    play_loop([&] { return goes_on(rule, limits, s.money); },
              [&] { return stake_is_zero<A>(s.money.bet_amount); }, [&] { play_pass(s); });
    close_session(s);
    return Ref::borrow(Py_None);
}

}  // namespace tessaro
