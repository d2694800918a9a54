// The end of a live session: the last graph point, the outcome word, the
// stored series and summary row, the report mail and the live window's run.
#include "../capi/module_frame.hpp"
#include "live_session.hpp"

// The built-in sender address is the build's setting, written once there.
#ifndef TESSARO_DEFAULT_FROM_ADDR
#error "TESSARO_DEFAULT_FROM_ADDR is defined by the build (its CMake cache entry)"
#endif

namespace tessaro {

namespace {

using A = PyArith;

const Ref& outcome_word(const Session& s) {
    const Limits<A> limits{s.initial_balance, s.goal, s.max_loss, s.max_corner};
    const Outcome outcome = outcome_of(live_rule(), limits, s.money);
    return constants().outcome_words[static_cast<int>(outcome)];
}

// The report's sender: TESSARO_FROM_ADDR when set and not empty, else the
// built-in default. Read through the interpreter's os.environ, which follows
// what the program sets: on Windows the module's own C runtime keeps a copy
// of the environment that misses it.
Ref sender_address() {
    Ref os = Ref::steal(capi::Require(PyImport_ImportModule("os")));
    Ref environment = Ref::steal(capi::Require(PyObject_GetAttrString(os.get(), "environ")));
    Ref get = Ref::steal(capi::Require(PyObject_GetAttrString(environment.get(), "get")));
    Ref name = Ref::steal(capi::Require(PyUnicode_FromString("TESSARO_FROM_ADDR")));
    Ref configured = capi::call(get, name);
    if (PyUnicode_Check(configured.get()) && PyUnicode_GET_LENGTH(configured.get()) > 0)
        return configured;
    return Ref::steal(PyUnicode_DecodeFSDefault(TESSARO_DEFAULT_FROM_ADDR));
}

// datetime.now().date().strftime("%d/%m/%Y")
Ref today(const Session& s) {
    const Constants& k = constants();
    Ref datetime = capi::lookup_global(s.module, k.datetime);
    Ref now = capi::call(Ref::steal(PyObject_GetAttr(datetime.get(), k.now.get())));
    Ref current_date = capi::call(Ref::steal(PyObject_GetAttr(now.get(), k.date.get())));
    Ref strftime = Ref::steal(PyObject_GetAttr(current_date.get(), k.strftime.get()));
    return capi::call(strftime, k.date_format);
}

}  // namespace

void close_session(Session& s) {
    const Constants& k = constants();
    Ref x = A::sub(s.spin, k.one);
    capi::Require(PyList_Append(s.spins.get(), x.get()));
    capi::Require(PyList_Append(s.balances.get(), s.money.balance.get()));
    if (capi::truth(s.liveStats)) {
        live_window::show(bound(s.live_graph, "live_graph"), s.spins, s.balances,
                          [&] { return k.zero.copy(); });
    }
    s.result = outcome_word(s).copy();
    Ref end = time_now(s.module);
    Ref total_time =
        s.host.format_time([&] { return Ref::steal(PyNumber_Long(A::sub(end, s.start).get())); });
    Ref formatted_date = today(s);
    s.host.save_balance(s.spins);
    s.host.save_balance(s.balances);
    s.host.save_data([&] {
        Ref row = Ref::steal(PyList_New(0));
        for (PyObject* item : {formatted_date.get(), s.casino.get(), k.Tessaro.get(),
                               s.base_unit.get(), s.initial_balance.get(), s.goal.get(),
                               s.money.balance.get(), s.result.get(), total_time.get()})
            capi::Require(PyList_Append(row.get(), item));
        return row;
    });
    const Ref mail[11] = {s.casino.copy(),          s.table.copy(),         s.to_addr.copy(),
                          s.result.copy(),          s.currency.copy(),      s.base_unit.copy(),
                          s.initial_balance.copy(), s.money.balance.copy(), s.goal.copy(),
                          total_time.copy(),        k.Tessaro.copy()};
    s.host.send_email(mail, sender_address());
    if (capi::truth(s.liveStats)) live_window::run(bound(s.live_graph, "live_graph"));
}

}  // namespace tessaro
