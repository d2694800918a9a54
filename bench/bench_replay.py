"""Speed of the replay of recorded spins: ten million spins played as
sessions back to back, against the core's own Monte Carlo sessions on one
thread, spin for spin.

    python bench/bench_replay.py

Needs the plain CMake build in build/ (or TESSARO_BUILD). For each setting,
in one process:
  - replay:  tessaro_planner._core.replay on 10,000,000 random spins (bytes
             of a numpy array, read in place), seconds and spins a second;
  - summary: tessaro_planner.spins.history.summarize_arrays on its sessions (the
             exact figures and the histories drawn from them), seconds;
  - walk:    the rule alone, the limit of the replay: the same sessions back
             to back on the same spins, walked along the chain's flat table
             by a plain C++ loop that keeps nothing of them but their number
             (tessaro_bench_draws.walk); replay/walk is the replay's cost
             against it;
  - mc:      tessaro_planner._core.monte_carlo with as many sessions as the
             replay played, on one thread: its spins a second.
Each figure is the median of a few runs.
"""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path[:0] = [os.environ.get("TESSARO_BUILD", os.path.join(ROOT, "build"))]

try:
    import numpy as np
    import tessaro_bench_draws

    from tessaro_planner import _core
    from tessaro_planner.settings.rules import Settings
    from tessaro_planner.spins.history import summarize_arrays
    from tessaro_planner.spins.replay import replay_arrays, start_cents
except ImportError as error:
    sys.exit(f"bench_replay: {error}. Build first: cmake -S . -B build && cmake --build build")

RUNS = 3
SPINS = 10_000_000
# rule, base unit, initial balance, goal, loss limit, table limit
SETTINGS = [
    ("simulator", 1, 100, 50, 50, None),
    ("live", 1, 100, 50, 50, 25),
    ("simulator", 0.1, 100, 20, 80, None),
    ("live", 0.5, 1000, 100, 500, 50),
]


def median_seconds(call, runs=RUNS):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def main():
    spins = np.random.default_rng(2026).integers(0, 37, size=SPINS, dtype=np.uint8)
    print(f"{SPINS:,} spins; the median of {RUNS} runs")
    print(
        f"{'setting':<36} {'replay s':>9} {'M spins/s':>10} {'sessions':>10} "
        f"{'summary s':>10} {'walk M spins/s':>15} {'replay/walk':>12} "
        f"{'mc M spins/s':>13} {'replay/mc':>10}"
    )
    worst = 0.0
    for rule, unit, initial, goal, loss, corner in SETTINGS:
        settings = Settings(initial, goal, loss, rule, corner)
        took, (outcome, played, finals, first) = median_seconds(
            lambda: replay_arrays(spins, rule=rule, base_unit=unit, settings=settings)
        )
        sessions = int(outcome.size)
        summary_took, _ = median_seconds(
            lambda: summarize_arrays(
                outcome,
                played,
                finals - start_cents(settings),
                first,
                rule=rule,
                base_unit=unit,
                settings=settings,
            ),
            runs=1,
        )
        walk_took, walked = median_seconds(
            lambda: tessaro_bench_draws.walk(rule, unit, initial, goal, loss, corner, spins)
        )
        # The replay's last session may be unfinished: the walk counts those that stopped.
        assert walked in (sessions, sessions - 1)
        mc_took, mc = median_seconds(
            lambda: _core.monte_carlo(
                rule, [unit], initial, goal, loss, corner, sessions, 1, 1, 1e12, None
            )
        )
        replay_rate = SPINS / took
        walk_rate = SPINS / walk_took
        mc_rate = mc.spins / mc_took
        worst = max(worst, took / walk_took)
        name = f"{rule} {unit}/{initial}/{goal}/{loss}" + (f" limit {corner}" if corner else "")
        print(
            f"{name:<36} {took:>9.3f} {replay_rate / 1e6:>10.1f} {sessions:>10,} "
            f"{summary_took:>10.2f} {walk_rate / 1e6:>15.1f} {took / walk_took:>11.2f}x "
            f"{mc_rate / 1e6:>13.1f} {replay_rate / mc_rate:>10.2f}"
        )
    print(f"worst: replay/walk {worst:.2f}x")


if __name__ == "__main__":
    main()
