// The one validation of the planner's settings.
//
// The core refuses whatever it could not work with safely or within a bound:
// a rule it does not know, a table limit that is not a number, money values
// that are not exact ints or floats, not finite, or too large together for
// the native money, a base unit that is not positive or whose first stake is
// 0 while the session goes on (it would never end), and no base unit at all.
// Each refusal is a Refusal (a ValueError) of one line that names the value,
// in the words the planner's user reads, with the attribute `setting` naming
// the setting at fault (a field of the planner's Settings, or "base_units").
// The Python side of the planner asks `check_settings` before any work and turns these
// refusals into its PlanError unchanged; it checks on its own only what the
// core computes without harm but means nothing to a user (a goal or an
// initial balance that is not positive, a negative loss limit, a table
// limit that is not positive). So each fault is found in one place and is
// told in one message, whichever way the core was reached.
#pragma once

#include "../../capi/ref.hpp"
#include "results.hpp"
#include "session_model.hpp"
#include "system_model.hpp"

#include <string>
#include <vector>

namespace planner {

// Raises Refusal(`message`), its attribute `setting` naming the setting.
[[noreturn]] void refuse(const std::string& message, const char* setting);

// Python's repr of `value`.
std::string repr(capi::Borrowed value);

// The variant of the rule that `rule` names (rule/variants.hpp).
const Variant& rule_of(capi::Borrowed rule);

// The table's limit for one corner bet; None: no limit (infinity).
double corner_limit(capi::Borrowed max_corner);

// The model of a session of one base unit with these settings.
SessionModel model_of(const Variant& rule, capi::Borrowed base_unit, capi::Borrowed initial_balance,
                      capi::Borrowed goal, capi::Borrowed max_loss, double max_corner);

// The models of the base units of a sequence, in its order; at least one.
std::vector<SessionModel> models_of(const Variant& rule, capi::Borrowed base_units,
                                    capi::Borrowed initial_balance, capi::Borrowed goal,
                                    capi::Borrowed max_loss, double max_corner);

// The classic system that `system` names by its key (rule/systems.hpp).
const System& system_of(capi::Borrowed system);

// The model of a session of a classic system at one base unit with these
// settings; `max_table` is the table's limit for one bet (infinite: none).
SystemModel system_model_of(const System& system, capi::Borrowed base_unit,
                            capi::Borrowed initial_balance, capi::Borrowed goal,
                            capi::Borrowed max_loss, double max_table,
                            SystemModel::Memory memory = SystemModel::Memory::Every);

// The models of the base units of a sequence, in its order; at least one.
std::vector<SystemModel> system_models_of(const System& system, capi::Borrowed base_units,
                                          capi::Borrowed initial_balance, capi::Borrowed goal,
                                          capi::Borrowed max_loss, double max_table,
                                          SystemModel::Memory memory);

// A count of at least `least`: an exact int (not a bool); one beyond a long
// long as the largest long long.
long long count_of(capi::Borrowed value, const char* setting, long long least);

// A limit: an exact int or float above 0 (infinity: none); NaN is refused.
double limit_of(capi::Borrowed value, const char* setting);

// The seed of the Monte Carlo spins: an int from 0 to 2**64 - 1, taken as it
// is (a negative one or a larger one is refused, not folded onto another).
unsigned long long seed_of(capi::Borrowed seed);

}  // namespace planner
