"""Speed and memory of the net of many sessions played back to back: the
window of its weight (mean +- some 40 standard deviations, by FFT around a
circle of the window's length) against the whole distribution's FFT (the
exact convolution, every point of the support) on the same session, for
5,000, 100,000 and 1,000,000 sessions.

    python bench/bench_many_sessions.py

Needs the package importable (the test environment, or PYTHONPATH at the
planner's sources). One session: the live rule, initial balance 100, goal
50, loss limit 50, base unit 1, its exact distribution. Each case runs in a
child process of its own: seconds are the median of a few runs, memory the
growth of the child's peak resident size over the work (VmHWM on Linux,
else ru_maxrss). The whole distribution is worked out up to WHOLE_UP_TO
sessions only: at a million it would hold 174 M points, some 10 GB. The ratio is the
whole's seconds over the window's, measured in this run, and the largest
difference between the two on the window's points is printed to show they
agree.
"""

import json
import subprocess
import sys

SIZES = (5_000, 100_000, 1_000_000)
RUNS = 3
WHOLE_UP_TO = 100_000

CHILD = r"""
import json, os, resource, sys, time
import numpy as np
from tessaro_planner import Settings, plan
from tessaro_planner.figures import sessions

def peak():
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

n, way, runs = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
row = plan([1], Settings(100, 50, 50, "live"), method="exact").rows[0]
one = sessions.FinalBalances(
    10_000, np.asarray(row.final_cents, dtype=np.int64), np.asarray(row.final_probability)
)
if way == "whole":
    sessions.FULL_POINTS = 1 << 62
base = peak()
times = []
for _ in range(runs):
    start = time.perf_counter()
    many = sessions.exact_many(one, n, max_points=1 << 62)
    times.append(time.perf_counter() - start)
    grown = peak() - base
    first = round(many.net_values[0] * 100)
    np.save(sys.argv[4], np.array([first, *many.net_probability], dtype=np.float64))
    del many
print(json.dumps({"seconds": sorted(times)[len(times) // 2], "kib": grown}))
"""


def run(n, way, out):
    result = subprocess.run(
        [sys.executable, "-c", CHILD, str(n), way, str(RUNS), out],
        capture_output=True,
        text=True,
        check=False,
    )
    if result.returncode != 0:
        sys.exit(f"bench_many_sessions: {result.stderr.strip().splitlines()[-1:]}")
    return json.loads(result.stdout)


def difference(window_file, whole_file):
    """The largest difference of the two distributions on the window's points."""
    import numpy as np

    window, whole = np.load(window_file), np.load(whole_file)
    step = 100  # a base unit of 1: the nets lie a whole unit apart
    shift = int(round(window[0] - whole[0])) // step
    inside = whole[1:][shift : shift + window.size - 1]
    return float(np.abs(inside - window[1:]).max())


def main():
    import tempfile

    try:
        import tessaro_planner  # noqa: F401
    except ImportError as error:
        sys.exit(f"bench_many_sessions: {error}")
    print("the net of N sessions of the live rule (base unit 1): the window against the whole")
    print(
        f"{'sessions':>9} {'window s':>9} {'window MB':>10} {'whole s':>9} "
        f"{'whole MB':>9} {'ratio':>7} {'max diff':>9}"
    )
    with tempfile.TemporaryDirectory() as folder:
        for n in SIZES:
            window_file, whole_file = f"{folder}/window.npy", f"{folder}/whole.npy"
            window = run(n, "window", window_file)
            line = f"{n:>9,} {window['seconds']:>9.3f} {window['kib'] / 1024:>10.0f}"
            if n <= WHOLE_UP_TO:
                whole = run(n, "whole", whole_file)
                ratio = whole["seconds"] / window["seconds"]
                line += (
                    f" {whole['seconds']:>9.3f} {whole['kib'] / 1024:>9.0f} {ratio:>7.1f}"
                    f" {difference(window_file, whole_file):>9.1e}"
                )
            else:
                line += f" {'(too large)':>9}"
            print(line)


if __name__ == "__main__":
    main()
