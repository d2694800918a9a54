"""Speed and memory of reading spin files: ten million spins in each form.

    python bench/bench_spin_file.py [SPINS]

Needs the package importable (the test environment, or PYTHONPATH at the
planner's sources with the package built). For each form, in this run:
  - read:    read_spins, seconds (median of a few runs) and ns per spin;
  - bytes:   the file's bytes read in the reader's chunks, nothing parsed:
             the baseline of the speed (read / bytes);
  - simple:  the whole file read at once, split and int() of each token (or
             csv.reader for the CSV form), into a list: read / simple;
  - peak:    tracemalloc's peak while read_spins runs, in bytes per spin and
             beyond the spins in chunks (CHUNK bytes);
  - rss:     the growth of the peak resident set of a child process while
             it reads the file (past its imports), per 1000 spins.
"""

import csv
import os
import statistics
import subprocess
import sys
import tempfile
import time
import tracemalloc

import numpy as np

try:
    from tessaro_planner.spins import spin_file
    from tessaro_planner.spins.spin_file import read_spins
except ImportError as error:
    sys.exit(f"bench_spin_file: {error}")

RUNS = 3
FORMS = ("one per line", "one line", "ten per line, commas", "CSV, three columns")


def write_form(path, form, spins):
    """The file of `spins` in `form`, written in slices."""
    with open(path, "w") as file:
        if form.startswith("CSV"):
            file.write("time,number,dealer\n")
        step = 100_000
        for start in range(0, len(spins), step):
            part = spins[start : start + step].tolist()
            if form == "one per line":
                file.write("".join(f"{s}\n" for s in part))
            elif form == "one line":
                file.write(" ".join(map(str, part)) + " ")
            elif form.startswith("ten"):
                rows = (part[i : i + 10] for i in range(0, len(part), 10))
                file.write("".join(", ".join(map(str, row)) + "\n" for row in rows))
            else:
                file.write("".join(f"{start + i},{s},Ann\n" for i, s in enumerate(part)))


def options(form):
    return {"column": "number"} if form.startswith("CSV") else {}


def seconds(call):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def bytes_only(path):
    with open(path, "rb") as file:
        while file.read(spin_file.CHUNK):
            pass


def simple(path, form):
    if form.startswith("CSV"):
        with open(path, newline="") as file:
            rows = csv.reader(file)
            index = next(rows).index("number")
            return [int(row[index]) for row in rows]
    with open(path) as file:
        return [int(token) for token in file.read().replace(",", " ").split()]


def traced_peak(path, form):
    tracemalloc.start()
    try:
        read_spins(path, **options(form))
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


# The peak resident set in KiB: VmHWM where the system has it (ru_maxrss
# would start at the parent's peak, kept across exec on Linux).
CHILD = """
import resource, sys
from tessaro_planner.spins.spin_file import read_spins

def peak():
    try:
        with open("/proc/self/status") as status:
            return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
    except (OSError, StopIteration):
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

before = peak()
read_spins(sys.argv[1], column=sys.argv[2] or None)
print(peak() - before)
"""


def rss_growth(path, form):
    """KiB of resident set a child grows by while it reads the file."""
    column = options(form).get("column", "")
    out = subprocess.run(
        [sys.executable, "-c", CHILD, path, column], capture_output=True, text=True, check=True
    )
    return int(out.stdout)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000
    spins = np.random.default_rng(1).integers(0, 37, count, dtype=np.uint8)
    print(f"{count:,} spins a file; chunk {spin_file.CHUNK:,} bytes; median of {RUNS} runs")
    print(
        "| form | MB | read s | ns/spin | bytes s | read / bytes | simple s | simple / read "
        "| peak B/spin | peak beyond spins, chunks | rss KiB/1000 spins |"
    )
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as folder:
        for form in FORMS:
            path = os.path.join(folder, "spins.txt")
            write_form(path, form, spins)
            assert bytes(read_spins(path, **options(form))) == spins.tobytes()
            read = seconds(lambda: read_spins(path, **options(form)))
            raw = seconds(lambda: bytes_only(path))
            plain = seconds(lambda: simple(path, form))
            peak = traced_peak(path, form)
            rss = rss_growth(path, form)
            size = os.path.getsize(path) / 1e6
            print(
                f"| {form} | {size:.0f} | {read:.2f} | {read / count * 1e9:.0f} | {raw:.3f} "
                f"| {read / raw:.1f}x | {plain:.2f} | {plain / read:.1f}x | {peak / count:.3f} "
                f"| {(peak - count) / spin_file.CHUNK:.0f} | {rss / count * 1000:.2f} |"
            )
            os.remove(path)


if __name__ == "__main__":
    main()
