"""Speed of the offline tools: the module's goal probability estimate against
the pure-Python port in bench/reference.py and against the random draws alone.

    python bench/bench_estimate.py

Needs the plain CMake build in build/ (it holds the module and the draws-only
baseline module tessaro_bench_draws). For each setting the three are run
alternately in one process on the same seed, so they play the same spins:
  - module: Tessaro.Tessaro_Percentage, 1000 sessions;
  - port:   the pure-Python port, on the first sessions only (it is slow), per
            spin;
  - draws:  getrandbits(6), again while 37 or more, as many spins as the
            module's sessions needed, called from C.
Each figure is the median of a few runs. The spins are counted in an untimed
run that draws through a counting randint.
"""

import os
import random
import statistics
import sys
import time
import types

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path[:0] = [
    os.environ.get('TESSARO_BUILD', os.path.join(ROOT, 'build')),
    os.path.join(ROOT, "tests", "standin"),
    HERE,
]

try:
    import tessaro_bench_draws

    import Tessaro
except ImportError as error:
    sys.exit(f"bench_estimate: {error}. Build first: cmake -S . -B build && cmake --build build")

import reference  # noqa: E402 (after the check that the build is there)

SEED = 20261222
RUNS = 5
PORT_SESSIONS = 50
SETTINGS = [
    (1, 100, 50, 50),
    (0.5, 100, 50, 50),
    (1, 1000, 100, 500),
    (0.1, 100, 20, 80),
    (0.01, 100, 10, 50),
]
CANDIDATES = [0.5, 1, 2, 3, 4, 5, 10, 20, 25, 50]


def counted_spins(play):
    """Spins drawn by `play()` from the seeded generator."""
    spins = 0

    def randint(a, b):
        nonlocal spins
        spins += 1
        return random.randint(a, b)

    saved = Tessaro.random
    Tessaro.random = types.SimpleNamespace(randint=randint)
    random.seed(SEED)
    try:
        play()
    finally:
        Tessaro.random = saved
    return spins


def timed(play):
    random.seed(SEED)
    started = time.perf_counter_ns()
    play()
    return time.perf_counter_ns() - started


def main():
    print(
        f"{'setting':24} {'spins':>9} {'module':>9} {'port':>9} {'draws':>9} "
        f"{'port/module':>12} {'module/draws':>13}   (ns per spin)"
    )
    worst_speedup, worst_overhead = float("inf"), 0.0
    for setting in SETTINGS:
        module = lambda: Tessaro.Tessaro_Percentage(*setting, True)  # noqa: E731
        port = lambda: [reference.Tessaro_Simulator(*setting) for _ in range(PORT_SESSIONS)]  # noqa: E731
        spins = counted_spins(module)
        port_spins = counted_spins(
            lambda: [Tessaro.Tessaro_Simulator(*setting) for _ in range(PORT_SESSIONS)]
        )
        draws = lambda: tessaro_bench_draws.draws(random._inst, spins)  # noqa: E731
        times = {"module": [], "port": [], "draws": []}
        for _ in range(RUNS):
            times["module"].append(timed(module) / spins)
            times["draws"].append(timed(draws) / spins)
            times["port"].append(timed(port) / port_spins)
        m, p, d = (statistics.median(times[k]) for k in ("module", "port", "draws"))
        worst_speedup, worst_overhead = min(worst_speedup, p / m), max(worst_overhead, m / d)
        print(
            f"{str(setting):24} {spins:9d} {m:9.1f} {p:9.1f} {d:9.1f} {p / m:11.1f}x {m / d:12.2f}x"
        )
    print(
        f"worst: port/module {worst_speedup:.1f}x (target at least 40x), "
        f"module/draws {worst_overhead:.2f}x (target at most 1.5x)"
    )

    Tessaro.Spinmate = types.SimpleNamespace(get_base_units=lambda *args: CANDIDATES)
    random.seed(SEED)
    best = min(
        timed(lambda: Tessaro.Tessaro_Optimal_Base_Unit(0, 0, 0, 1000, 100, 500))
        for _ in range(RUNS)
    )
    print(
        f"Tessaro_Optimal_Base_Unit, {len(CANDIDATES)} candidates on (1000, 100, 500): "
        f"{best / 1e6:.1f} ms (target well under 100 ms)"
    )


if __name__ == "__main__":
    main()
