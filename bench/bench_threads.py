"""Thread scaling of the planner's Monte Carlo: the same run on 1, 2, 4, 8
threads and on every core this process may use, with the efficiency of each
(speedup over one thread, divided by the threads) against one thread measured
in the same run; and how soon the end of a short run is noticed.

    python bench/bench_threads.py [--sessions N] [--runs R]

Needs the plain CMake build in build/ (or TESSARO_BUILD). On a machine shared
with other work, pin it to idle cores, for instance `taskset -c 6-14`: the
thread counts follow the cores the process may use. For each count, in one
process:
  - tessaro_planner._core.monte_carlo, the simulator's rule, two base units,
    N sessions (20,000,000 unless told), seconds (median of R runs, 3 unless
    told, and their spread);
  - every run's figures are checked identical to one thread's.
Then short runs (2,000 sessions, well under a millisecond of work) on two
threads: their wall time against the time their sessions take in the long
run, so that a run's end noticed late (a poll) shows as milliseconds of
overhead.
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path[:0] = [os.environ.get("TESSARO_BUILD", os.path.join(ROOT, "build"))]

try:
    from tessaro_planner import _core
except ImportError as error:
    sys.exit(f"bench_threads: {error}. Build first: cmake -S . -B build && cmake --build build")

SETTING = ("simulator", [1, 2], 100, 50, 50, None)
SEED = 7
SHORT_SESSIONS = 2_000
SHORT_RUNS = 50
# The efficiency each count should reach at least.
GOALS = {2: 0.9, 8: 0.8}
ALL_CORES_GOAL = 0.65


def cores():
    """The cores this process may run on."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def run(sessions, threads):
    return _core.monte_carlo(*SETTING, sessions, SEED, threads, 1e15, None)


def timed(sessions, threads):
    start = time.perf_counter()
    answer = run(sessions, threads)
    return time.perf_counter() - start, answer


def figures(answer):
    return [getattr(answer, name) for name in answer.__match_args__ if name != "threads"]


def main():
    parser = argparse.ArgumentParser(description="Thread scaling of Monte Carlo.")
    parser.add_argument("--sessions", type=int, default=20_000_000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    available = cores()
    counts = sorted({1, *(n for n in (2, 4, 8) if n <= available), available})
    print(f"{args.sessions:,} sessions of {SETTING[:5]}, {available} cores available")
    print(
        f"{'threads':>7} {'seconds':>8} {'spread':>14} {'speedup':>8} "
        f"{'efficiency':>11} {'goal':>5}"
    )
    times = {n: [] for n in counts}
    reference = None
    # Alternated, so that a change in the machine's load falls on every count.
    for _ in range(args.runs):
        for n in counts:
            seconds, answer = timed(args.sessions, n)
            if reference is None:
                reference = figures(answer)
            elif figures(answer) != reference:
                sys.exit(f"bench_threads: the figures on {n} threads differ from one thread's")
            times[n].append(seconds)
    one = statistics.median(times[1])
    worst = True
    for n in counts:
        median = statistics.median(times[n])
        efficiency = one / median / n
        goal = ALL_CORES_GOAL if n == available and n > 1 else GOALS.get(n)
        met = goal is None or efficiency >= goal
        worst = worst and met
        spread = f"{min(times[n]):.3f}-{max(times[n]):.3f}"
        print(
            f"{n:>7} {median:>8.3f} {spread:>14} {one / median:>7.2f}x {efficiency:>11.2f} "
            + (f"{goal:>5.2f}{'' if met else '  (missed)'}" if goal else "")
        )
    # The short runs: the long run's time per session, spread over two threads.
    per_session = one / args.sessions
    short = sorted(timed(SHORT_SESSIONS, 2)[0] for _ in range(SHORT_RUNS))
    expected = per_session * SHORT_SESSIONS / 2
    print(
        f"short runs of {SHORT_SESSIONS:,} sessions on 2 threads: median "
        f"{statistics.median(short) * 1e3:.2f} ms, work about {expected * 1e3:.2f} ms, "
        f"overhead {(statistics.median(short) - expected) * 1e3:.2f} ms (a 20 ms poll: about 20)"
    )
    print("all goals met" if worst else "some goals missed")


if __name__ == "__main__":
    main()
