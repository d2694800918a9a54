// The improve step of the best strategy's policy iteration: each state's
// bet and stake of the highest P(goal) under the values of the present
// policy, where it beats the present one by more than a gain.
#pragma once

#include <cstddef>
#include <cstdint>

namespace planner {

// One bet the step weighs: it pays `pays` to 1, wins with probability `p`
// and is staked 1 .. `top` chips at most.
struct StepBet {
    std::int64_t pays;
    double p;
    std::int64_t top;
};

// States 0 .. n, n the goal; `values[i]` is P(goal) from i chips under the
// present policy. For every bet in order, every stake k from 1 up and every
// state i from k up to the last one a win does not carry past the goal by
// more than a stake's pay (a larger stake wins the same and loses more), a
// state's P(goal) with that bet and stake is
//     p * values[i + pays * k] + (1 - p) * values[i - k]
// (a value past the goal, above n, read as 1), taken with its bet and stake into `bet` and
// `stake` where it beats the best so far by more than `gain`. The order of
// the work and of each sum is the one of the vector form over the states,
// so the policy and the values it is judged by are the same to the bit.
// Returns the number of states given another bet or stake.
std::int64_t improve_policy(const double* values, std::int64_t n, const StepBet* bets,
                            std::size_t count, double gain, std::int64_t* bet, std::int64_t* stake);

}  // namespace planner
