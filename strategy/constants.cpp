#include "constants.hpp"

#include "../capi/module_frame.hpp"
#include "session_rule.hpp"

#include <cstring>
#include <memory>

namespace tessaro {

using capi::interned;
using capi::Ref;

namespace {
Constants* constants = nullptr;  // lives as long as the process

Ref int_(long v) { return Ref::steal(PyLong_FromLong(v)); }
Ref float_(double v) { return Ref::steal(PyFloat_FromDouble(v)); }

// The numbers of one level, as a tuple in their order.
Ref int_tuple(const LevelNumbers& level) {
    Ref t = Ref::steal(PyTuple_New(level.count));
    for (int i = 0; i < level.count; ++i) PyTuple_SET_ITEM(t.get(), i, int_(level.numbers[i]).release());
    return t;
}
}  // namespace

void make_constants() {
    if (constants) return;
    auto k = std::make_unique<Constants>();
    k->Spinmate = interned("Spinmate");
    k->time = interned("time");
    k->random = interned("random");
    k->Live_Graph = interned("Live_Graph");
    k->datetime = interned("datetime");
    k->Tessaro_Simulator = interned("Tessaro_Simulator");
    k->Tessaro_Percentage = interned("Tessaro_Percentage");
    k->randint = interned("randint");
    k->randrange = interned("randrange");
    k->randbelow = interned("_randbelow");
    k->getrandbits = interned("getrandbits");
    k->index = interned("index");
    k->get_base_units = interned("get_base_units");
    k->max_bets = interned("max_bets");
    k->is_light = interned("is_light");
    k->mute = interned("mute");
    k->speak_message = interned("speak_message");
    k->can_I_bet = interned("can_I_bet");
    k->find_best_combination = interned("find_best_combination");
    k->click_at_base_unit = interned("click_at_base_unit");
    k->click_on_square = interned("click_on_square");
    k->click_at_repeat = interned("click_at_repeat");
    k->click_at_double = interned("click_at_double");
    k->bet_time_closed = interned("bet_time_closed");
    k->result_check = interned("result_check");
    k->format_time = interned("format_time");
    k->save_balance = interned("save_balance");
    k->save_data = interned("save_data");
    k->send_email = interned("send_email");
    k->from_addr = interned("from_addr");
    k->LiveGraph = interned("LiveGraph");
    k->update_graph = interned("update_graph");
    k->keep_alive = interned("keep_alive");
    k->run = interned("run");
    k->sleep = interned("sleep");
    k->choice = interned("choice");
    k->now = interned("now");
    k->date = interned("date");
    k->strftime = interned("strftime");
    k->items = interned("items");
    k->Tessaro = interned("Tessaro");
    k->Won = interned("Won");
    k->Lost = interned("Lost");
    k->Tied = interned("Tied");
    k->time_ = interned("time");
    k->live_stats_title = interned("Live Stats");
    k->logo_path = interned("assets/Spinmate_logo.ico");
    k->date_format = interned("%d/%m/%Y");
    k->Table_Limit = interned("Table Limit");
    k->float_0_01 = float_(0.01);
    k->float_0_05 = float_(0.05);
    k->int_7 = int_(7);
    k->yes = interned("yes");
    k->no = interned("no");
    k->probability_wait_line = interned("Please wait while calculating the probability ...");
    k->base_unit_wait_line = interned("Please wait while calculating the optimal base unit ...");
    k->int_0 = int_(0);
    k->int_1 = int_(1);
    k->int_2 = int_(2);
    k->int_3 = int_(3);
    k->int_4 = int_(4);
    k->int_5 = int_(5);
    k->int_8 = int_(8);
    k->int_15 = int_(15);
    k->int_36 = int_(36);
    k->int_100 = int_(100);
    k->int_1000 = int_(1000);
    k->float_0 = float_(0.0);
    k->live_rule = rule_objects(kLiveVariant);
    k->simulator_rule = rule_objects(kSimulatorVariant);
    k->corner_loop_divisor = number_object(kLiveVariant.table_limit.loop_divisor);
    k->corner_word_divisor = number_object(kLiveVariant.table_limit.word_divisor);
    for (int level = 0; level < 3; ++level)
        k->simulator_added[level] = int_tuple(kSimulatorVariant.added[level]);
    constants = k.release();
}

void take_builtins() {
    constants->round = capi::builtin("round");
    constants->range = capi::builtin("range");
    constants->max = capi::builtin("max");
    // The native money path computes what the built-in round computes.
    PyObject* round = constants->round.get();
    PyObject* builtins = capi::Require(PyImport_AddModule("builtins"));
    constants->round_is_builtin =
        PyCFunction_Check(round) && PyCFunction_GET_SELF(round) == builtins &&
        std::strcmp(reinterpret_cast<PyCFunctionObject*>(round)->m_ml->ml_name, "round") == 0;
}

namespace {
PyObject* own_simulator_function = nullptr;  // owned for the life of the process
}

PyObject* own_simulator() { return own_simulator_function; }

void set_own_simulator(PyObject* function) {
    Py_XINCREF(function);
    Py_XSETREF(own_simulator_function, function);
}

const Constants& K() { return *constants; }

}  // namespace tessaro
