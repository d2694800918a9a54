// The figures of a session computed exactly from its chain of states.
#pragma once

#include "figures.hpp"
#include "session_model.hpp"

#include <optional>

namespace planner {

struct ExactLimits {
    std::int64_t max_states;  // more reachable states than this: no answer
    double max_work;          // more state updates than this: no answer
    double tolerance;         // stop once the sessions still running weigh less
};

// Why the exact computation gave no answer.
enum class NoExact { TooManyStates, TooMuchWork, TooWide };

struct ExactOutcome {
    std::optional<Figures> figures;
    NoExact reason = NoExact::TooManyStates;
};

ExactOutcome exact_figures(SessionModel& model, const ExactLimits& limits,
                           const Progress& progress);

}  // namespace planner
