"""Speed of the planner: the exact chain against Monte Carlo for a
probability within about 0.1 points, and the Monte Carlo sessions against
the strategy module's own estimate, spin for spin.

    python bench/bench_planner.py

Needs the plain CMake build in build/. For each setting, in one process:
  - exact:  tessaro_planner._core.exact, its states and seconds;
  - mc:     tessaro_planner._core.monte_carlo with 1,000,000 sessions on one
            thread, seconds and nanoseconds per spin;
  - module: Tessaro.Tessaro_Percentage (1000 sessions, the simulator's rule,
            native path), nanoseconds per spin, the baseline.
Spins per session are the exact mean. Each figure is the median of a few runs.

Then the other threads beside the planner: a ticker thread that sleeps 1 ms
at a time runs beside an exact run and a Monte Carlo run of 0.5 s or more
each; its longest wait between two ticks is printed (a thread kept from the
interpreter lock by the run waits about as long as the run), and its ticks a
second against those beside a sleep of the same length, the baseline.
(`--ticker`: these figures alone.)
"""

import os
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path[:0] = [
    os.environ.get("TESSARO_BUILD", os.path.join(ROOT, "build")),
    os.path.join(ROOT, "tests", "standin"),
]

try:
    import Tessaro
    from tessaro_planner import _core
except ImportError as error:
    sys.exit(f"bench_planner: {error}. Build first: cmake -S . -B build && cmake --build build")

RUNS = 3
SESSIONS = 1_000_000
SETTINGS = [
    (1, 100, 50, 50),
    (0.5, 100, 50, 50),
    (1, 1000, 100, 500),
    (0.1, 100, 20, 80),
    (0.1, 100, 50, 50),
]


def seconds(call, runs=RUNS):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    print(
        f"{'rule':<10} {'setting':<22} {'states':>9} {'exact s':>8} {'mc s':>7} "
        f"{'mc/exact':>9} {'mc ns/spin':>11} {'module ns/spin':>15} {'module/mc':>10}"
    )
    for rule in ("simulator", "live"):
        for b, i, g, m in SETTINGS:
            exact = _core.exact(rule, b, i, g, m, None, 5_000_000, 1e11, 1e9, None)
            t_exact = seconds(
                lambda: _core.exact(rule, b, i, g, m, None, 5_000_000, 1e11, 1e9, None)
            )
            t_mc = seconds(
                lambda: _core.monte_carlo(rule, [b], i, g, m, None, SESSIONS, 1, 1, 1e13, None)
            )
            mc_ns = t_mc / (SESSIONS * exact.mean_spins) * 1e9
            line = (
                f"{rule:<10} {str((b, i, g, m)):<22} {exact.states:>9,} {t_exact:>8.3f} "
                f"{t_mc:>7.2f} {t_mc / t_exact:>8.0f}x {mc_ns:>11.1f}"
            )
            if rule == "simulator":
                t_module = seconds(lambda: Tessaro.Tessaro_Percentage(b, i, g, m, True))
                module_ns = t_module / (1000 * exact.mean_spins) * 1e9
                line += f" {module_ns:>15.1f} {module_ns / mc_ns:>9.2f}x"
            print(line)


TICK = 0.001
# About 0.6 s each on the machine these figures were first taken on.
BESIDE = [
    ("exact", lambda: _core.exact("live", 0.1, 100, 50, 50, None, 5_000_000, 1e11, 1e9, None)),
    (
        "monte-carlo",
        lambda: _core.monte_carlo("simulator", [1], 100, 50, 50, None, 4_000_000, 1, 2, 1e13, None),
    ),
]


def beside_ticker(call):
    """Runs `call` beside a 1 ms ticker thread: the run's seconds, the
    ticker's longest wait between two ticks (seconds) and its ticks."""
    waits, started, stop = [], threading.Event(), threading.Event()

    def ticker():
        last = time.perf_counter()
        started.set()
        while not stop.is_set():
            time.sleep(TICK)
            now = time.perf_counter()
            waits.append(now - last)
            last = now

    thread = threading.Thread(target=ticker)
    thread.start()
    started.wait()
    time.sleep(0.05)  # the ticker at its pace
    before = len(waits)
    start = time.perf_counter()
    call()
    run = time.perf_counter() - start
    during = waits[before:]
    stop.set()
    thread.join()
    return run, max(during, default=run), len(during)


def ticker_figures():
    print()
    print(f"{'beside a 1 ms ticker':<22} {'run s':>7} {'longest wait ms':>16} {'ticks/sleep':>12}")
    baseline = None
    for name, call in [("sleep (baseline)", lambda: time.sleep(0.6)), *BESIDE]:
        results = [beside_ticker(call) for _ in range(RUNS)]
        run = statistics.median(r[0] for r in results)
        longest = max(r[1] for r in results)
        rate = sum(r[2] for r in results) / sum(r[0] for r in results)
        baseline = baseline or rate
        print(f"{name:<22} {run:>7.3f} {longest * 1e3:>16.1f} {rate / baseline:>12.2f}")


if __name__ == "__main__":
    if "--ticker" not in sys.argv[1:]:
        main()
    ticker_figures()
