// The objects the strategy's bodies use as names, call arguments and operands:
// made once when the module is executed and shared by every call. Each is
// written once, with its value, below.
#pragma once

#include "../capi/ref.hpp"
#include "../rule/session_loop.hpp"

namespace tessaro {

namespace constant {
using capi::Ref;
inline Ref name(const char* text) { return capi::interned(text); }
inline Ref whole(long v) { return Ref::steal(PyLong_FromLong(v)); }
inline Ref real(double v) { return Ref::steal(PyFloat_FromDouble(v)); }
}  // namespace constant

struct Constants {
    using Ref = capi::Ref;
    // Module globals, looked up at every use; `time` is also the attribute
    // `time.time`.
    Ref Spinmate = constant::name("Spinmate"), time = constant::name("time"),
        random = constant::name("random"), Live_Graph = constant::name("Live_Graph"),
        datetime = constant::name("datetime"),
        Tessaro_Simulator = constant::name("Tessaro_Simulator"),
        Tessaro_Percentage = constant::name("Tessaro_Percentage");
    // The random module's methods, and `index` of a list.
    Ref randint = constant::name("randint"), randrange = constant::name("randrange"),
        randbelow = constant::name("_randbelow"), getrandbits = constant::name("getrandbits"),
        index = constant::name("index");
    // Host operations and the live window's methods.
    Ref get_base_units = constant::name("get_base_units"), max_bets = constant::name("max_bets"),
        is_light = constant::name("is_light"), mute = constant::name("mute"),
        speak_message = constant::name("speak_message"), can_I_bet = constant::name("can_I_bet"),
        find_best_combination = constant::name("find_best_combination"),
        click_at_base_unit = constant::name("click_at_base_unit"),
        click_on_square = constant::name("click_on_square"),
        click_at_repeat = constant::name("click_at_repeat"),
        click_at_double = constant::name("click_at_double"),
        bet_time_closed = constant::name("bet_time_closed"),
        result_check = constant::name("result_check"), format_time = constant::name("format_time"),
        save_balance = constant::name("save_balance"), save_data = constant::name("save_data"),
        send_email = constant::name("send_email"), from_addr = constant::name("from_addr"),
        LiveGraph = constant::name("LiveGraph"), update_graph = constant::name("update_graph"),
        keep_alive = constant::name("keep_alive"), run = constant::name("run");
    // Standard library attributes.
    Ref sleep = constant::name("sleep"), choice = constant::name("choice"),
        now = constant::name("now"), date = constant::name("date"),
        strftime = constant::name("strftime"), items = constant::name("items");
    // Texts handed to the host.
    Ref Tessaro = constant::name("Tessaro"), live_stats_title = constant::name("Live Stats"),
        logo_path = constant::name("assets/Spinmate_logo.ico"),
        date_format = constant::name("%d/%m/%Y");
    // The outcome words, by Outcome (rule/session_loop.hpp).
    Ref outcome_words[kOutcomes];
    // Answers and console lines.
    Ref yes = constant::name("yes"), no = constant::name("no"),
        probability_wait_line = constant::name("Please wait while calculating the probability ..."),
        base_unit_wait_line =
            constant::name("Please wait while calculating the optimal base unit ...");
    // Counting and indexing: the first item, the next one; zero is also the
    // first stake that would never move the balance.
    Ref zero = constant::whole(0), one = constant::whole(1);
    // round(x, 2).
    Ref ndigits = constant::whole(2);
    // Item 3 of max_bets(casino, table): the limit for one corner bet.
    Ref max_corner_index = constant::whole(3);
    // A corner square n covers n and n + 1, n + 3, n + 4.
    Ref corner_offsets[3] = {constant::whole(1), constant::whole(3), constant::whole(4)};
    // The parts of the stake that each level's squares carry: a half at
    // level 1, an eighth at level 2, a fifteenth and a fifth at level 3
    // (the live variant's placement, rule/variants.hpp).
    Ref level_1_parts = constant::whole(kLiveVariant.placement.level_1),
        level_2_parts = constant::whole(kLiveVariant.placement.level_2),
        level_3_parts = constant::whole(kLiveVariant.placement.level_3_added),
        level_3_square_parts = constant::whole(kLiveVariant.placement.level_3_square);
    // Waits in seconds: after a click on a square, after a button, before
    // asking whether betting has closed, between the two spoken messages.
    Ref click_wait = constant::real(0.01), button_wait = constant::real(0.05),
        settle_wait = constant::whole(1), message_wait = constant::whole(7);
    // randint(0, 36): the highest number of the wheel.
    Ref highest_number = constant::whole(36);
    // The estimate: a percentage of 1000 sessions; a search's best so far
    // before its first candidate.
    Ref percent = constant::whole(100), estimate_sessions = constant::whole(1000),
        no_percentage = constant::real(0.0);
    // The numbers of both variants of the rule (rule/variants.hpp).
    RuleNumbers<Ref> live_rule, simulator_rule;
    // The simulator's fixed winning numbers of the squares that each level adds.
    Ref simulator_added[3];
    // Built-ins taken at import; whether `round` is the interpreter's own.
    Ref round, range, max;
    bool round_is_builtin = false;
};

// Looks up the built-ins `round`, `range` and `max`.
void take_builtins();
// The constants of the module's state (module_state.hpp).
const Constants& constants();

}  // namespace tessaro
