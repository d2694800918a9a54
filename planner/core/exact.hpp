// The figures of a session computed exactly from its chain of states.
#pragma once

#include "figures.hpp"
#include "session_model.hpp"
#include "system_model.hpp"

#include <optional>

namespace planner {

// The work of listing one state, counted in state updates (one state carried
// forward one round): listing a state takes about as long as 70 updates.
constexpr double kListingWork = 70;

struct ExactLimits {
    std::int64_t max_states;  // more reachable states than this: no answer
    // More work than this: no answer. The work is the states listed (each
    // counted as kListingWork) and the state updates.
    double max_work;
    double max_seconds;  // the computation takes longer than this: no answer
    double tolerance;    // stop once the sessions still running weigh less
};

// Why the exact computation gave no answer.
enum class NoExact { TooManyStates, TooMuchWork, TooLong, TooWide };

struct ExactOutcome {
    std::optional<Figures> figures;
    NoExact reason = NoExact::TooManyStates;
};

// The figures, the sweeps of each round on `threads` threads (0: as many as
// the machine has; one where the chain is small) and the same to the last bit
// on any number. `progress` is called on the calling thread only.
ExactOutcome exact_figures(SessionModel& model, const ExactLimits& limits, unsigned threads,
                           const Progress& progress);
ExactOutcome exact_figures(SystemModel& model, const ExactLimits& limits, unsigned threads,
                           const Progress& progress);

}  // namespace planner
