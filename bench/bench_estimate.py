"""Speed of the offline tools: the module's goal probability estimate against
the pure-Python port in bench/reference.py, against the random draws alone
and against a plain C++ loop of the native draws and the rule.

    python bench/bench_estimate.py [--before BUILD] [--draw-path PATH]

Needs the plain CMake build in build/ (it holds the module and the baseline
module tessaro_bench_draws). With --before, the Tessaro module of another
build (an earlier version, say) is loaded beside it and measured the same way,
for a before/after table. For each setting they are run alternately in one
process on the same seed, so they play the same spins:
  - module: Tessaro.Tessaro_Percentage, 1000 sessions;
  - before: the same, by the other build's module;
  - port:   the pure-Python port, on the first sessions only (it is slow), per
            spin;
  - draws:  getrandbits(6), again while 37 or more, as many spins as the
            module's sessions needed, called from C;
  - native: the 1000 sessions as a plain C++ loop: the native Mersenne
            Twister, its spins drawn many at a time on the fastest draw path
            the CPU runs, on the generator's state, taken once and put back
            in place, and the rule on whole cents, walked along the chain's
            flat table. The best such loop: the baseline that the module's
            time is held to;
  - rule:   the rule alone, its limit: the same 1000 sessions on the spins
            they drew, recorded, walked by the same loop without drawing.
Each figure is the median of a few runs. The spins are counted (and recorded)
in an untimed run that draws through a counting randint.

The module draws on the path that TESSARO_DRAW_PATH names (--draw-path sets
it), by default the fastest the CPU runs. A table after the first gives, per
draw path the CPU runs, the spins alone (drawn many at a time on the
generator's state, without the rule) and the native loop on that path, in ns
a spin, on the typical setting.

Another table gives the overhead of an estimate, in microseconds: its time
less that of its work, the draws and the rule (the native loop's time less
that of its own handover of the generator's state, measured alone), the
native loop on the module's draw path. Its settings range from sessions that
end before their first spin (the cost of 1000 sessions' calls alone) to the
typical estimate. With --before, the other build's overhead beside it, its
work taken as the native loop on the scalar path (as its draws are), and
their ratio; --draw-path scalar makes both works the same loop.
"""

import argparse
import glob
import importlib.util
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


def parse_args():
    parser = argparse.ArgumentParser(description="Speed of the goal probability estimate.")
    parser.add_argument("--before", metavar="BUILD", help="a build folder to compare with")
    parser.add_argument(
        "--draw-path",
        choices=["scalar", "avx2", "avx512"],
        help="the module's draw path (TESSARO_DRAW_PATH; default: the fastest the CPU runs)",
    )
    args = parser.parse_args()
    if args.draw_path:
        os.environ["TESSARO_DRAW_PATH"] = args.draw_path
    return args


ARGS = parse_args() if __name__ == "__main__" else None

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
# From no spin at all (a loss limit below the first stake) to the typical
# estimate, each timed over a few estimates in a row.
OVERHEAD_SETTINGS = [(1, 100, 50, 0), (1, 100, 50, 2), (1, 100, 50, 50)]
OVERHEAD_ESTIMATES = 50
OVERHEAD_RUNS = 9


def counted_spins(play, drawn=None):
    """Spins drawn by `play()` from the seeded generator; each of them added
    to the list `drawn`, when given."""
    spins = 0

    def randint(a, b):
        nonlocal spins
        spins += 1
        spin = random.randint(a, b)
        if drawn is not None:
            drawn.append(spin)
        return spin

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


def load_before(build):
    """The Tessaro module of another build, loaded beside this one's."""
    paths = glob.glob(os.path.join(build, "Tessaro*.so")) + glob.glob(
        os.path.join(build, "Tessaro*.pyd")
    )
    if not paths:
        sys.exit(f"bench_estimate: no Tessaro module in {build}")
    spec = importlib.util.spec_from_file_location("Tessaro", paths[0])
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def per_estimate(play, times=OVERHEAD_ESTIMATES):
    """Microseconds per call of `play`, over `times` calls in a row."""
    return timed(lambda: [play() for _ in range(times)]) / times / 1e3


def overhead_table(before, path):
    """The module's work is the native loop on its own draw path; the other
    build's, the native loop on the scalar path (the draws it has)."""
    columns = ["module"] + (["before"] if before else [])
    print(
        f"\n{'setting':24} {'spins':>9} "
        + " ".join(f"{c:>9}" for c in columns)
        + f" {'native':>9} {'handover':>9} {'work':>9} "
        + (f" {'work@scalar':>11} " if before else "")
        + " ".join(f"{c + ' over':>12}" for c in columns)
        + (f" {'before/module over':>19}" if before else "")
        + "   (us per estimate)"
    )
    ratios = []
    for setting in OVERHEAD_SETTINGS:
        runs = {
            "module": lambda: Tessaro.Tessaro_Percentage(*setting, True),
            "native": lambda: tessaro_bench_draws.native(random._inst, *setting, path),
            "handover": lambda: tessaro_bench_draws.handover(random._inst, 1),
        }
        if before:
            runs["before"] = lambda: before.Tessaro_Percentage(*setting, True)
            runs["scalar"] = lambda: tessaro_bench_draws.native(random._inst, *setting, "scalar")
        spins = counted_spins(runs["module"])
        times = {name: [] for name in runs}
        for _ in range(OVERHEAD_RUNS):
            for name, play in runs.items():
                times[name].append(per_estimate(play))
        m = {name: statistics.median(times[name]) for name in runs}
        work = {"module": max(m["native"] - m["handover"], 0.0)}
        if before:
            work["before"] = max(m["scalar"] - m["handover"], 0.0)
        over = {c: m[c] - work[c] for c in columns}
        line = (
            f"{str(setting):24} {spins:9d} "
            + " ".join(f"{m[c]:9.1f}" for c in columns)
            + f" {m['native']:9.1f} {m['handover']:9.1f} {work['module']:9.1f} "
            + (f" {work['before']:11.1f} " if before else "")
            + " ".join(f"{over[c]:12.1f}" for c in columns)
        )
        if before:
            ratios.append(over["before"] / over["module"])
            line += f" {ratios[-1]:18.2f}x"
        print(line)
    if before:
        print(
            f"overhead before/module: {ratios[-1]:.2f}x on the typical estimate "
            f"{OVERHEAD_SETTINGS[-1]} (target at least 2x), worst {min(ratios):.2f}x"
        )


def path_table():
    """ns a spin of the spins alone and of the native loop, per draw path,
    the paths taking turns within each run."""
    setting = SETTINGS[0]
    spins = counted_spins(lambda: Tessaro.Tessaro_Percentage(*setting, True))
    paths = tessaro_bench_draws.paths()
    runs = {}
    for path in paths:
        runs[path, "spins"] = lambda path=path: tessaro_bench_draws.spins(random._inst, spins, path)
        runs[path, "native"] = lambda path=path: tessaro_bench_draws.native(
            random._inst, *setting, path
        )
    times = {key: [] for key in runs}
    for _ in range(RUNS):
        for key, play in runs.items():
            times[key].append(timed(play) / spins)
    m = {key: statistics.median(times[key]) for key in runs}
    print(f"\n{'draw path':10} {'spins':>9} {'native':>9}   (ns per spin, {setting})")
    for path in paths:
        print(f"{path:10} {m[path, 'spins']:9.2f} {m[path, 'native']:9.2f}")


def main():
    args = ARGS
    module_path = os.environ.get("TESSARO_DRAW_PATH") or tessaro_bench_draws.paths()[0]
    print(f"module's draw path: {module_path}")
    before = load_before(args.before) if args.before else None
    columns = ["module"] + (["before"] if before else []) + ["port", "draws", "native", "rule"]
    print(
        f"{'setting':24} {'spins':>9} "
        + " ".join(f"{c:>9}" for c in columns)
        + f" {'port/module':>12} {'module/native':>14} {'native/rule':>12}"
        + (f" {'before/module':>14}" if before else "")
        + "   (ns per spin)"
    )
    worst_speedup, worst_overhead, gains = float("inf"), 0.0, []
    for setting in SETTINGS:
        runs = {
            "module": lambda: Tessaro.Tessaro_Percentage(*setting, True),
            "port": lambda: [reference.Tessaro_Simulator(*setting) for _ in range(PORT_SESSIONS)],
            "native": lambda: tessaro_bench_draws.native(random._inst, *setting),
        }
        if before:
            runs["before"] = lambda: before.Tessaro_Percentage(*setting, True)
        drawn = []
        spins = counted_spins(runs["module"], drawn)
        drawn = bytes(drawn)
        assert tessaro_bench_draws.walk("simulator", *setting, None, drawn) == 1000
        runs["rule"] = lambda: tessaro_bench_draws.walk("simulator", *setting, None, drawn)
        port_spins = counted_spins(
            lambda: [Tessaro.Tessaro_Simulator(*setting) for _ in range(PORT_SESSIONS)]
        )
        runs["draws"] = lambda: tessaro_bench_draws.draws(random._inst, spins)
        per_spin = {name: port_spins if name == "port" else spins for name in runs}
        times = {name: [] for name in runs}
        for _ in range(RUNS):
            for name in columns:
                times[name].append(timed(runs[name]) / per_spin[name])
        m = {name: statistics.median(times[name]) for name in columns}
        worst_speedup = min(worst_speedup, m["port"] / m["module"])
        worst_overhead = max(worst_overhead, m["module"] / m["native"])
        line = (
            f"{str(setting):24} {spins:9d} "
            + " ".join(f"{m[c]:9.1f}" for c in columns)
            + f" {m['port'] / m['module']:11.1f}x {m['module'] / m['native']:13.2f}x"
            + f" {m['native'] / m['rule']:11.2f}x"
        )
        if before:
            gains.append(m["before"] / m["module"])
            line += f" {gains[-1]:13.2f}x"
        print(line)
    print(
        f"worst: port/module {worst_speedup:.1f}x (target at least 40x), "
        f"module/native {worst_overhead:.2f}x (target at most 1.3x)"
        + (f", before/module {min(gains):.2f}x" if before else "")
    )

    path_table()
    overhead_table(before, module_path)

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
