// What the core answers, as Python objects of types of its own, and how it
// refuses. In Python terms:
//
//     class Refusal(ValueError):   # a value the core cannot work with
//         setting = None           # the setting at fault, where there is one
//
//     ExactFigures, NoExact, MonteCarloFigures, MonteCarloRun, ReplayedSessions,
//     FirstStake: struct sequences (named tuples), one per set of figures
//
// The types are made at the module's first execution and bound in it; the
// stub _core.pyi mirrors each field. A type's fields are listed once, in
// results.cpp, each with the value it takes from the native answer.
#pragma once

#include "../../capi/ref.hpp"
#include "exact.hpp"
#include "figures.hpp"
#include "monte_carlo.hpp"
#include "replay.hpp"

#include <optional>
#include <string>

namespace planner {

// Makes the types (at the first call only) and binds them in `module`.
void add_result_types(PyObject* module);

// Sets Refusal(`message`) as the Python error, its attribute `setting`
// naming the setting at fault (a field of the planner's Settings, a limit,
// or "base_units"), or None when `setting` is null. The caller throws
// PyErrOccurred, so that the error's traceback entry names the check that
// refused.
void set_refusal(const std::string& message, const char* setting);

// The figures of one base unit, computed exactly.
capi::Ref exact_answer(const Figures& figures);

// Why the exact method gave no figures.
capi::Ref no_exact_answer(NoExact reason);

// A Monte Carlo run, with the figures of each base unit when it played every
// session.
capi::Ref monte_carlo_answer(const MonteCarloResult& run);

// The sessions of a replay.
capi::Ref replay_answer(const Replay& replay);

// A session's first stake and what the loop's tests make of it, as the rule
// computes them (rule/session_loop.hpp).
struct FirstStake {
    Money stake;  // bet_amount at the start
    bool whole;   // an int in Python: an int base unit times the int first_stake_units
    // round(stake / divisor, 2) for the loop's table test and for the outcome
    // word's, where the rule has a table limit.
    std::optional<double> loop_share, word_share;
    Stop stop;  // the first of the loop's tests that fails before the first round
};
capi::Ref first_stake_answer(const FirstStake& first);

}  // namespace planner
