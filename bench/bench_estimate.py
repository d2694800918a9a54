"""Time the native goal probability estimate against the pure-Python model.

Run from anywhere as:  python bench/bench_estimate.py

For every setting, both implementations play the same spins: the shared
random generator is seeded identically before every run, and both draw one
randint(0, 36) per simulated spin in the same order. The number of spins is
counted once per implementation in a separate, untimed run, by replacing the
module's `random` global with a stand-in whose randint counts and delegates
to the real generator. The timed runs use the real module, so the counting
adds nothing to the times. Each time is the median of a few repetitions.
"""

import os
import random
import statistics
import sys
import time
import types

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The stand-ins for the host application's modules (imported by Tessaro
# when it is loaded) live in the repository's tests/standin folder.
sys.path.insert(0, os.path.join(ROOT, "tests", "standin"))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

try:
    import Tessaro
except ImportError as exc:
    sys.exit("bench_estimate: cannot import the compiled module Tessaro (%s).\n"
             "Build the extension module and put it on the import path first." % exc)

import reference

SEED = 20240607
REPEATS = 5

# (label, base_unit, initial_balance, goal, max_loss)
SETTINGS = [
    ("bu 1, int", 1, 100, 50, 100),
    ("bu 1, float", 1.0, 100.0, 50.0, 100.0),
    ("bu 0.5, int", 0.5, 100, 50, 100),
    ("bu 0.5, float", 0.5, 100.0, 50.0, 100.0),
    ("bu 0.1, int", 0.1, 100, 50, 100),
    ("bu 0.1, float", 0.1, 100.0, 50.0, 100.0),
]


def count_spins(module, args):
    """Run one estimate with a counting randint; return (spins, estimate)."""
    real = module.random
    spins = 0

    def randint(a, b):
        nonlocal spins
        spins += 1
        return real.randint(a, b)

    counting = types.ModuleType("random")
    counting.randint = randint
    module.random = counting
    try:
        random.seed(SEED)
        estimate = module.Tessaro_Percentage(*args, True)
    finally:
        module.random = real
    return spins, estimate


def time_estimate(module, args):
    """Median wall time of one estimate, seeded identically before each run."""
    times = []
    for _ in range(REPEATS):
        random.seed(SEED)
        start = time.perf_counter()
        estimate = module.Tessaro_Percentage(*args, True)
        times.append(time.perf_counter() - start)
    return statistics.median(times), estimate


def main():
    rows = []
    problems = []
    for label, *args in SETTINGS:
        spins_n, est_n = count_spins(Tessaro, args)
        spins_r, est_r = count_spins(reference, args)
        t_n, timed_n = time_estimate(Tessaro, args)
        t_r, timed_r = time_estimate(reference, args)

        if spins_n != spins_r:
            problems.append("%s: spins differ (native %d, reference %d)"
                            % (label, spins_n, spins_r))
        if not (est_n == est_r == timed_n == timed_r):
            problems.append("%s: estimates differ (native %r/%r, reference %r/%r)"
                            % (label, est_n, timed_n, est_r, timed_r))

        spins = max(spins_n, 1)
        ns_n = t_n * 1e9 / spins
        ns_r = t_r * 1e9 / max(spins_r, 1)
        rows.append((label, spins_n, est_n, ns_n, ns_r, ns_r / ns_n if ns_n else float("inf")))

    header = ("setting", "spins", "estimate %", "ns/spin native", "ns/spin reference", "ratio")
    print("%-15s %9s %11s %15s %18s %8s" % header)
    for label, spins, est, ns_n, ns_r, ratio in rows:
        print("%-15s %9d %11.1f %15.1f %18.1f %7.1fx" % (label, spins, est, ns_n, ns_r, ratio))
    print("(1000 sessions per estimate, median of %d runs, seed %d)" % (REPEATS, SEED))

    if problems:
        print()
        print("WARNING: native and reference runs disagree:")
        for line in problems:
            print("  " + line)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
