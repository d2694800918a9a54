"""Speed of the estimate on Windows: Tessaro_Percentage's nanoseconds per spin
in the Windows build under the Windows interpreter in Wine, beside the Linux
build under the Linux interpreter, measured in turn in one run.

    python bench/bench_windows.py

Needs the plain CMake build in build/ and the Windows build and interpreter of
tools/test-windows (build/windows). Each side runs this file with --measure
in a child process of its own: for each setting, the spins of 1000 sessions
are counted once through a counting randint, then the estimate is timed a few
times on the same seed. The children alternate, and each figure is the
median of their runs.
"""

import glob
import json
import os
import random
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WINDOWS = os.path.join(ROOT, "build", "windows")
WINE = "/usr/lib/wine/wine64"
SEED = 20261222
ROUNDS = 3
RUNS = 3
SETTINGS = [(1, 100, 50, 50), (0.5, 100, 50, 50), (1, 1000, 100, 500), (0.1, 100, 20, 80)]


def measure():
    """In the child: ns per spin of each setting, best of RUNS."""
    import Tessaro

    class Counting:
        spins = 0

        def randint(self, a, b):
            Counting.spins += 1
            return random.randint(a, b)

    figures = []
    for setting in SETTINGS:
        random.seed(SEED)
        Tessaro.random = Counting()
        try:
            Tessaro.Tessaro_Percentage(*setting, True)
        finally:
            Tessaro.random = random
        spins, Counting.spins = Counting.spins, 0
        times = []
        for _ in range(RUNS):
            random.seed(SEED)
            start = time.perf_counter()
            Tessaro.Tessaro_Percentage(*setting, True)
            times.append(time.perf_counter() - start)
        figures.append(min(times) / spins * 1e9)
    print(json.dumps(figures))


def run(command, env):
    result = subprocess.run(
        command, capture_output=True, text=True, env=env, stdin=subprocess.DEVNULL, timeout=600
    )
    if result.returncode != 0:
        sys.exit(f"bench_windows: {command[0]} failed:\n{result.stdout}{result.stderr}")
    return json.loads(result.stdout.strip().splitlines()[-1])


def main():
    standin = os.path.join(ROOT, "tests", "standin")
    python = os.path.join(WINDOWS, "test-python", "python.exe")
    if not (glob.glob(os.path.join(ROOT, "build", "Tessaro.*.so")) and os.path.exists(python)):
        sys.exit(
            "bench_windows: build first: cmake -S . -B build && cmake --build build, "
            "and tools/test-windows (or tools/build-windows and its test interpreter)"
        )
    build = os.path.join(ROOT, "build")
    linux_env = dict(os.environ, PYTHONPATH=os.pathsep.join([build, standin]))
    windows_env = dict(
        os.environ,
        WINEPREFIX=os.path.join(WINDOWS, "wine"),
        WINEDEBUG="-all",
        PYTHONPATH=f"Z:{os.path.join(WINDOWS, 'cmake')};Z:{standin}".replace("/", "\\"),
    )
    linux, windows = [], []
    for _ in range(ROUNDS):
        linux.append(run([sys.executable, __file__, "--measure"], linux_env))
        windows.append(
            run([WINE, python, "Z:" + __file__.replace("/", "\\"), "--measure"], windows_env)
        )
    print(f"{'setting':<22} {'Linux ns/spin':>14} {'Wine ns/spin':>13} {'Wine/Linux':>11}")
    ratios = []
    for index, setting in enumerate(SETTINGS):
        on_linux = statistics.median(run[index] for run in linux)
        on_windows = statistics.median(run[index] for run in windows)
        ratios.append(on_windows / on_linux)
        print(f"{str(setting):<22} {on_linux:>14.1f} {on_windows:>13.1f} {ratios[-1]:>10.2f}x")
    print(f"median ratio Wine/Linux: {statistics.median(ratios):.2f}x")


if __name__ == "__main__":
    measure() if sys.argv[1:] == ["--measure"] else main()
