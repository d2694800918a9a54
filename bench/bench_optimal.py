"""Speed of the best-strategy solver: policy iteration against plain value
iteration on the same problem, and policy iteration alone as the balance
range grows in chips up to the solver's limit.

    python bench/bench_optimal.py

Needs the package importable (the test environment, or PYTHONPATH at the
planner's sources). Each figure is the median of a few runs; the ratio is
the value iteration's seconds over the policy iteration's, measured in this
run, and both P(goal)s are printed to show they agree.
"""

import statistics
import sys
import time

import numpy as np

try:
    from tessaro_planner.figures.optimal import BETS, DEFAULT_MAX_CHIPS, best_strategy
except ImportError as error:
    sys.exit(f"bench_optimal: {error}")

RUNS = 3


def seconds(call, runs=RUNS):
    times, result = [], None
    for _ in range(runs):
        start = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def value_iteration(n, start, tolerance=1e-13):
    """The baseline: every state's best bet and stake under the last values,
    swept until no value moves by more than `tolerance`."""
    v = np.zeros(n + 1)
    v[n] = 1.0
    padded = np.concatenate([v, np.ones(36 * n)])
    sweeps = 0
    while True:
        sweeps += 1
        best = v.copy()
        for bet in BETS:
            p = bet.numbers / 37
            for k in range(1, n):
                lo, hi = k, n - 1
                q = (
                    p * padded[lo + bet.pays * k : hi + bet.pays * k + 1]
                    + (1 - p) * v[0 : hi - k + 1]
                )
                np.maximum(best[lo : hi + 1], q, out=best[lo : hi + 1])
        moved = np.abs(best - v).max()
        v = best
        padded[: n + 1] = v
        if moved < tolerance:
            return v[start], sweeps


def main():
    print("policy iteration against value iteration (goal 50, loss limit 50):")
    print(
        f"{'chips':>6} {'policy s':>9} {'value s':>9} {'ratio':>7} "
        f"{'P(goal)':>10} {'VI P(goal)':>10}"
    )
    for chip in (2, 1, 0.5):
        n = int(100 / chip)
        pi_s, best = seconds(lambda: best_strategy(100, 50, 50, chip))
        vi_s, (vi_p, _) = seconds(lambda: value_iteration(n, n // 2), runs=1)
        print(
            f"{n:>6} {pi_s:>9.3f} {vi_s:>9.3f} {vi_s / pi_s:>7.1f} "
            f"{best.p_goal:>10.6f} {vi_p:>10.6f}"
        )
    print(f"\npolicy iteration as the range grows (its limit: {DEFAULT_MAX_CHIPS:,} chips):")
    print(f"{'chips':>6} {'seconds':>9} {'P(goal)':>10} {'vs 500':>7}")
    first = None
    for chips in (500, 1000, 2000, 5000):
        chip = 100 / chips
        s, best = seconds(lambda: best_strategy(100, 50, 50, chip, max_chips=chips))
        first = first or s
        print(f"{best.states:>6} {s:>9.3f} {best.p_goal:>10.6f} {s / first:>7.1f}")


if __name__ == "__main__":
    main()
