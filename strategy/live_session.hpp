// The state of one live session: the parameters and locals of
// Tessaro_Strategy, shared by the steps of a pass (the draw of a cycle's
// squares, the bet placement, the spin result, the session end).
#pragma once

#include "arith.hpp"
#include "host.hpp"
#include "session_rule.hpp"

namespace tessaro {

using capi::Ref;

struct Session {
    Session(PyObject* module, capi::Borrowed casino, capi::Borrowed table, capi::Borrowed currency,
            capi::Borrowed base_unit, capi::Borrowed initial_balance, capi::Borrowed goal,
            capi::Borrowed max_loss, capi::Borrowed number, capi::Borrowed to_addr,
            capi::Borrowed version, capi::Borrowed liveStats);

    PyObject* module;
    Host host;
    // Parameters (money values rebound to their rounded values at set-up).
    Ref casino, table, currency, base_unit, initial_balance, goal, max_loss, number, to_addr,
        version, liveStats;
    Ref start, max_bets, max_corner;
    Progression<PyArith> money;  // balance, last_balance, bet_amount, level
    bool permute = false, should_I_repeat = false, session_reset = true, just_start = true;
    Ref spin, spins, balances;
    // Locals that stay unbound until they are first assigned: an empty Ref.
    Ref live_graph;
    Ref squares_for_dozen_1, squares_for_dozen_2, squares_for_dozen_3, index;
    Ref winning_results_on_level_1, winning_results_on_level_2, winning_results_on_level_3;
    Ref unit_counts_dict, result;
};

// A local read before its first assignment raises UnboundLocalError.
const Ref& bound(const Ref& local, const char* name);

// `time.sleep(seconds)`, `time.time()`.
void sleep(PyObject* module, capi::Borrowed seconds);
Ref time_now(PyObject* module);

// `random.choice(options)`.
Ref choice(PyObject* module, capi::Borrowed options);

// The steps of a pass and the session end, each in its own file.
void draw_squares(Session& s);  // cycle_draw.cpp
void place_bets(Session& s);    // bet_placement.cpp
// bet_placement.cpp: the pass's settlement (the stake debited, a second's
// wait); true when the host says that betting has closed.
bool settlement(Session& s);
void evaluate_spin(Session& s);  // spin_result.cpp
void close_session(Session& s);  // session_report.cpp

}  // namespace tessaro
