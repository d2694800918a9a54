/*
 * Weighs each bet and stake against `values`, which stay fixed throughout, and keeps the running
 * best in a copy. No candidate therefore sees an improvement made in the same call. Entries of
 * `bet` and `stake` that nothing beats stay as the caller passed them.
 */
#include "policy_step.hpp"

#include <algorithm>
#include <vector>

namespace planner {

std::int64_t improve_policy(const double* values, std::int64_t n, const StepBet* bets,
                            std::size_t count, double gain, std::int64_t* bet,
                            std::int64_t* stake) {
    std::vector<double> best(values, values + n + 1);
    std::vector<unsigned char> changed(static_cast<std::size_t>(n) + 1, 0);
    for (std::size_t b = 0; b < count; ++b) {
        const std::int64_t m = bets[b].pays;
        const double p = bets[b].p;
        const double q_loss = 1.0 - p;
        for (std::int64_t k = 1; k <= bets[b].top; ++k) {
            const std::int64_t lo = k;
            // With n = 10, m = 2 and k = 3, i runs from 3 to 5; from 5 a win lands on 11, read as
            // 1.
            const std::int64_t hi = std::min(n - 1, n - m * (k - 1) - 1);
            if (hi < lo) break;
            // A win from i lands on i + m k, past the goal (read as 1) from
            // n - m k + 1 on.
            const std::int64_t inside = std::min(hi, n - m * k);
            for (std::int64_t i = lo; i <= hi; ++i) {
                const double up = i <= inside ? values[i + m * k] : 1.0;
                const double q = p * up + q_loss * values[i - k];
                if (q > best[i] + gain) {
                    best[i] = q;
                    bet[i] = static_cast<std::int64_t>(b);
                    stake[i] = k;
                    // A flag, so a state improved several times counts once.
                    changed[i] = 1;
                }
            }
        }
    }
    return std::count(changed.begin(), changed.end(), static_cast<unsigned char>(1));
}

}  // namespace planner
