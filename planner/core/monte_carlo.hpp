// The figures of sessions measured by playing them: every base unit plays the
// same sessions on the same spins.
#pragma once

#include "figures.hpp"
#include "session_model.hpp"
#include "system_model.hpp"
#include "worker_pool.hpp"

#include <cstdint>
#include <vector>

namespace planner {

struct MonteCarloResult {
    // False when the run was stopped at its limit of spins: then only the
    // counts below are told.
    bool complete = true;
    std::int64_t spins = 0;          // spins played, of all models together
    std::int64_t sessions_done = 0;  // sessions played to their end (of every model)
    unsigned threads = 0;            // the threads that played them
    std::vector<Figures> figures;    // one per model, in their order
    // Against the model with the most sessions that reached the goal (the
    // first of equals): per model, the sessions it won and that one did not,
    // and the other way round. Paired on the same spins, so their difference
    // measures the gap between the two without the luck of the draw.
    int best = 0;
    std::vector<std::int64_t> won_not_best, best_not_won;
};

// Plays `sessions` sessions of every model, the j-th of each on the spins of
// stream j of `seed`, on `threads` threads (0: as many as the machine has;
// never more than kMostThreads, nor than there are blocks of sessions; when
// the system starts fewer, the run goes on with those it started). The run
// stops, incomplete, once its models have played more than `max_spins` spins
// in all. `progress` is called on the calling thread only. With `finals`, the
// final balance (cents) of session j of model m goes to
// (*finals)[m * sessions + j].
// `Model` is a SessionModel (the rule's) or a SystemModel (a classic system's).
template <class Model>
MonteCarloResult monte_carlo(const std::vector<Model>& models, std::uint64_t seed,
                             std::int64_t sessions, unsigned threads, double max_spins,
                             const Progress& progress, std::vector<std::int64_t>* finals = nullptr);

}  // namespace planner
