"""How much the shared spins narrow the planner's paired interval: the 95%
interval of "P(goal) of this base unit minus that of the best measured one",
against the figures' own intervals, over many seeds.

    python bench/bench_pairing.py [SEEDS] [SESSIONS]

Runs with the tessaro_planner package as installed (pip install .). For each
setting and seed, Monte Carlo over every base unit, and for each base unit
other than the best measured one:
  - own:      the paired half-width over this base unit's own half-width;
  - best's:   over the best one's own half-width;
  - unpaired: over the half-width an unpaired difference would have
              (the two own ones added in quadrature);
  - rho:      the correlation of reaching the goal with the two base units
              in the same session.
Printed: the least, the median and the greatest over seeds and base units.
The ratios hardly depend on the number of sessions (all three widths shrink
alike); rho alone sets them: paired / unpaired = sqrt(1 - rho) for two
equal probabilities.
"""

import math
import statistics
import sys

from tessaro_planner import Settings, plan

SETTINGS = [
    ("live, README example", Settings(100, 50, 50, "live", 25), [0.1, 0.2, 0.5, 1, 2, 5]),
    ("simulator, README money", Settings(100, 50, 50, "simulator"), [0.1, 0.2, 0.5, 1, 2, 5]),
    ("simulator, a range 0.5..1.5", Settings(100, 50, 50, "simulator"), [0.5, 0.75, 1, 1.25, 1.5]),
    ("simulator, one cent apart", Settings(100, 50, 50, "simulator"), [1, 1.01]),
]


def half(low, high):
    return (high - low) / 2


def correlation(a, b, gained, n):
    """Of two indicators with means a and b, where `gained` sessions reached
    the goal with the first only."""
    both = a - gained / n
    spread = math.sqrt(a * (1 - a) * b * (1 - b))
    return (both - a * b) / spread if spread else float("nan")


def measure(settings, units, seeds, sessions):
    ratios = {"own": [], "best's": [], "unpaired": [], "rho": []}
    for seed in range(1, seeds + 1):
        result = plan(units, settings, method="monte-carlo", sessions=sessions, seed=seed)
        best = max(result.rows, key=lambda r: r.p_goal.value)
        best_half = half(*best.p_goal.interval)
        for row in result.rows:
            if row is best or row.vs_best is None:
                continue
            paired = half(*row.vs_best.interval)
            own = half(*row.p_goal.interval)
            ratios["own"].append(paired / own)
            ratios["best's"].append(paired / best_half)
            ratios["unpaired"].append(paired / math.hypot(own, best_half))
            # The difference d and its paired variance give the sessions that
            # went one way only: (gained - lost) / n = d.
            d = row.vs_best.value
            variance = (paired / 1.959963984540054) ** 2 * sessions
            discordant = variance + d * d  # (gained + lost) / n
            gained = (discordant + d) / 2 * sessions
            ratios["rho"].append(correlation(row.p_goal.value, best.p_goal.value, gained, sessions))
    return ratios


def main():
    seeds = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    sessions = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    print(f"{seeds} seeds, {sessions:,} sessions per base unit; least / median / greatest")
    print(
        f"{'setting':30}  {'paired/own':>18}  {'paired/best':>18}  {'paired/unpaired':>18}  "
        f"{'rho':>18}"
    )
    for name, settings, units in SETTINGS:
        r = measure(settings, units, seeds, sessions)
        cells = [
            f"{min(v):.2f} {statistics.median(v):.2f} {max(v):.2f}"
            for v in (r["own"], r["best's"], r["unpaired"], r["rho"])
        ]
        print(f"{name:30}  " + "  ".join(f"{c:>18}" for c in cells))


if __name__ == "__main__":
    main()
