"""Speed of the best-strategy solver: policy iteration against plain value
iteration on the same problem, policy iteration alone as the balance range
grows in chips up to the solver's limit, and its compiled improve step
against the same step in numpy (the step alone, and the whole solve with
each), with the policies they give compared.

    python bench/bench_optimal.py

Needs the package importable (the test environment, or PYTHONPATH at the
planner's sources). Each figure is the median of a few runs; the ratio is
the value iteration's seconds over the policy iteration's, measured in this
run, and both P(goal)s are printed to show they agree; the step's ratio is
numpy's seconds over the compiled step's.
"""

import math
import statistics
import sys
import time

import numpy as np

try:
    from tessaro_planner.figures.optimal import BETS, DEFAULT_MAX_CHIPS, _Problem, best_strategy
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
    improve_steps()


def improve_steps():
    """The compiled improve step against numpy's, on the values of the
    optimal policy (the last round's work), and the whole solve with each."""
    print("\nthe improve step, compiled against numpy (goal 50, loss limit 50):")
    print(
        f"{'chips':>6} {'numpy ms':>9} {'compiled':>9} {'ratio':>7} "
        f"{'solve np':>9} {'solve':>9} {'ratio':>7} {'same':>5}"
    )
    compiled = _Problem.improve
    for chips in (500, 1000, 2000, 5000):
        problem = _Problem(chips, [math.inf] * len(BETS), BETS)
        v, bet, stake = problem.solve()
        numpy_s, _ = seconds(lambda: problem.improve_by_numpy(v, bet.copy(), stake.copy()))
        step_s, _ = seconds(lambda: problem.improve(v, bet.copy(), stake.copy()))
        chip = 100 / chips
        solve_s, best = seconds(lambda: best_strategy(100, 50, 50, chip, max_chips=chips))
        _Problem.improve = _Problem.improve_by_numpy
        try:
            solve_np_s, numpy_best = seconds(
                lambda: best_strategy(100, 50, 50, chip, max_chips=chips)
            )
        finally:
            _Problem.improve = compiled
        same = (
            best.p_goal == numpy_best.p_goal
            and np.array_equal(best.bet, numpy_best.bet)
            and np.array_equal(best.stake, numpy_best.stake)
        )
        print(
            f"{chips:>6} {numpy_s * 1e3:>9.2f} {step_s * 1e3:>9.2f} {numpy_s / step_s:>7.1f} "
            f"{solve_np_s:>9.3f} {solve_s:>9.3f} {solve_np_s / solve_s:>7.1f} {str(same):>5}"
        )


if __name__ == "__main__":
    main()
