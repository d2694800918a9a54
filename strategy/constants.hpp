// The objects the strategy's bodies use as names, call arguments and operands:
// made once when the module is executed and shared by every call.
#pragma once

#include "../capi/ref.hpp"
#include "../rule/variants.hpp"

namespace tessaro {

struct Constants {
    // Module globals, looked up at every use.
    capi::Ref Spinmate, time, random, Live_Graph, datetime;
    capi::Ref Tessaro_Simulator, Tessaro_Percentage;
    // Attributes and method names.
    capi::Ref randint, randrange, randbelow, getrandbits, index;
    // Host operations and the live window's methods.
    capi::Ref get_base_units, max_bets, is_light, mute, speak_message, can_I_bet,
        find_best_combination, click_at_base_unit, click_on_square, click_at_repeat,
        click_at_double, bet_time_closed, result_check, format_time, save_balance, save_data,
        send_email, from_addr, LiveGraph, update_graph, keep_alive, run;
    // Standard library attributes.
    capi::Ref sleep, time_, choice, now, date, strftime, items;
    // Texts handed to the host.
    capi::Ref Tessaro, live_stats_title, logo_path, date_format, Won, Lost, Table_Limit, Tied;
    // Answers and console lines.
    capi::Ref yes, no, probability_wait_line, base_unit_wait_line;
    // Numbers: the ints and the floats that the money arithmetic uses.
    capi::Ref int_0, int_1, int_2, int_3, int_4, int_5, int_8, int_15, int_36, int_100, int_1000;
    capi::Ref float_0, float_0_01, float_0_05;
    capi::Ref int_7;
    // The numbers of both variants of the rule, and the live table limit's
    // divisors (rule/variants.hpp).
    RuleNumbers<capi::Ref> live_rule, simulator_rule;
    capi::Ref corner_loop_divisor, corner_word_divisor;
    // The simulator's fixed winning numbers of the squares that each level adds.
    capi::Ref simulator_added[3];
    // Built-ins taken at import; whether `round` is the interpreter's own.
    capi::Ref round, range, max;
    bool round_is_builtin = false;
};

// Creates the constants, once per process.
void make_constants();
// Looks up the built-ins `round`, `range` and `max`.
void take_builtins();
const Constants& K();

// The module's own Tessaro_Simulator function object, bound at import.
PyObject* own_simulator();
void set_own_simulator(PyObject* function);

}  // namespace tessaro
