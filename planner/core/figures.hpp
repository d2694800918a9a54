// What the planner tells of one base unit under one rule.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace planner {

// Figures of a session, exact or measured. Money is in cents.
struct Figures {
    double p_end[3] = {0, 0, 0};  // probability of each End: goal, loss limit, table limit
    double mean_final_cents = 0;  // expected final balance
    // Expected loss: the start balance minus the final one, summed as such
    // (not as a difference of two large balances).
    double mean_loss_cents = 0;
    double mean_spins = 0;       // expected number of spins
    std::int64_t p95_spins = 0;  // least n with P(spins <= n) >= 0.95
    // Exact: the probability mass of the sessions still running when the
    // computation stopped, a bound on the error of every probability. The
    // money figures count those sessions at the balance they had then.
    double unresolved = 0;
    std::int64_t states = 0;  // exact: states of the chain
    double work = 0;          // exact: the work it took (see ExactLimits)
    // Exact: each final balance (cents) with its probability, lowest first.
    std::vector<std::pair<long long, double>> final_balances;
    // Monte Carlo: sessions played, and what the intervals need.
    std::int64_t sessions = 0;
    std::int64_t count_end[3] = {0, 0, 0};
    double sd_final_cents = 0;  // standard deviation of the final balance
    double sd_spins = 0;
};

// Called now and then with the share of the work done, from 0 to 1. It may
// throw to stop the computation (an interrupt, an error of the callback).
using Progress = std::function<void(double)>;

}  // namespace planner
