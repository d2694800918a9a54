"""Thread scaling of the planner's exact method: the same chain swept on 1, 2,
4, 8 threads and on every core this process may use, with the efficiency of
each (speedup over one thread, divided by the threads) and its peak memory
per state, against one thread measured in the same run.

    python bench/bench_exact_threads.py [--base-unit U] [--runs R] [--before BUILD]

Needs the plain CMake build in build/ (or TESSARO_BUILD). On a machine shared
with other work, pin it to idle cores, for instance `taskset -c 6-14`: the
thread counts follow the cores the process may use. Each run is a process of
its own, so that its peak memory is its own:
  - tessaro_planner._core.exact, the simulator's rule, base unit U (0.03
    unless told: some 2.1 million states), 100 to start, 60 to win or lose,
    seconds (median of R runs, 3 unless told, and their spread) and the peak
    resident memory less that of the process before the call, per state;
  - every run's figures are checked identical to one thread's;
  - with --before, the tessaro_planner of another build (an earlier version,
    say, whose exact method has no threads) is run the same way beside it:
    its speedup is its own speed over this build's one thread, and how far
    its figures are from these is printed.
The counts are run in turn, R times over, so that a change in the machine's
load falls on each.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.environ.get("TESSARO_BUILD", os.path.join(ROOT, "build"))

SETTING = ("simulator", 100, 60, 60, None)
# The efficiency the 8 threads should reach at least.
GOALS = {8: 0.7}

# One run, in a process of its own: its seconds, its states, the growth of
# its peak resident memory (bytes) and its figures, as JSON.
CHILD = r"""
import json, resource, sys, time
sys.path[:0] = [sys.argv[1]]
from tessaro_planner import _core

def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize()

rule, unit, balance, goal, loss, corner, threads = json.loads(sys.argv[2])
keywords = {} if threads is None else {"threads": threads}
before = rss()
start = time.perf_counter()
r = _core.exact(rule, unit, balance, goal, loss, corner, 10**8, 1e15, 1e9, None, **keywords)
seconds = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
figures = [v.hex() if isinstance(v, float) else v for v in r[1:11]]
figures += [r.final_cents, [p.hex() for p in r.final_probability]]
print(json.dumps([seconds, r.states, max(0, peak - before), figures]))
"""


def cores():
    """The cores this process may run on."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def run(build, unit, threads):
    """Seconds, states, peak memory and figures of one run."""
    setting = [SETTING[0], unit, *SETTING[1:], threads]
    out = subprocess.run(
        [sys.executable, "-c", CHILD, build, json.dumps(setting)],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    return json.loads(out)


def farthest(these, those):
    """The largest relative difference between two runs' float figures."""
    worst = 0.0
    for a, b in zip(these[:10] + these[11], those[:10] + those[11]):
        if isinstance(a, str):
            x, y = float.fromhex(a), float.fromhex(b)
            worst = max(worst, abs(x - y) / max(abs(x), abs(y), 1e-300))
    return worst


def main():
    if not sys.platform.startswith("linux"):
        sys.exit("bench_exact_threads: the peak memory is read from /proc: Linux only")
    parser = argparse.ArgumentParser(description="Thread scaling of the exact method.")
    parser.add_argument("--base-unit", type=float, default=0.03)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--before", metavar="BUILD", help="another build to run beside this one")
    args = parser.parse_args()
    available = cores()
    counts = sorted({1, *(n for n in (2, 4, 8) if n <= available), available})
    kinds = [(n, BUILD, n) for n in counts]
    if args.before:
        kinds.insert(0, ("before", args.before, None))
    times = {name: [] for name, _, _ in kinds}
    memory, figures, states = {}, {}, None
    for _ in range(args.runs):
        for name, build, threads in kinds:
            seconds, states, peak, answer = run(build, args.base_unit, threads)
            times[name].append(seconds)
            memory[name] = max(memory.get(name, 0), peak)
            if name == "before":
                figures[name] = answer
            elif figures.setdefault("threads", answer) != answer:
                sys.exit(f"bench_exact_threads: the figures on {name} threads differ from one's")
    print(
        f"exact, {SETTING[0]} rule, base unit {args.base_unit}, {SETTING[1:4]}: "
        f"{states:,} states, {available} cores available"
    )
    print(
        f"{'threads':>7} {'seconds':>8} {'spread':>14} {'speedup':>8} "
        f"{'efficiency':>11} {'bytes/state':>12} {'goal':>5}"
    )
    one = statistics.median(times[1])
    met_all = True
    for name, _, _ in kinds:
        median = statistics.median(times[name])
        spread = f"{min(times[name]):.3f}-{max(times[name]):.3f}"
        per_state = memory[name] / states
        if name == "before":
            print(
                f"{name:>7} {median:>8.3f} {spread:>14} {one / median:>7.2f}x {'':>11} "
                f"{per_state:>12.1f}"
            )
            continue
        efficiency = one / median / name
        goal = GOALS.get(name)
        met = goal is None or efficiency >= goal
        met_all = met_all and met
        print(
            f"{name:>7} {median:>8.3f} {spread:>14} {one / median:>7.2f}x {efficiency:>11.2f} "
            f"{per_state:>12.1f} " + (f"{goal:>5.2f}{'' if met else '  (missed)'}" if goal else "")
        )
    if args.before:
        print(
            "before: its speedup is that of this build's one thread, its own speed over it; the "
            "largest relative difference of its figures from these: "
            f"{farthest(figures['before'], figures['threads']):.1e}"
        )
    print("all goals met" if met_all else "some goals missed")


if __name__ == "__main__":
    main()
