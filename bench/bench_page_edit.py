"""Peak memory of the installer's page edit beside the plain edit (read the
page whole with readlines, write it back with writelines), on a large page.

    python bench/bench_page_edit.py [megabytes]

Needs the plain CMake build in build/ (or TESSARO_BUILD). Each edit runs in
a fresh interpreter of its own, on a fresh page of the given size (200 MB
unless told) with the anchor near its top, so that nearly the whole page
moves down; the figure is the growth of the process's peak resident size
(VmHWM on Linux, else ru_maxrss) during the edit, for a page that is replaced and for one that is
overwritten in place (a second hard link keeps it from being replaced).
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ANCHOR = '<option value="Solvanto">Solvanto</option> '
CODE = "\n" + 48 * " " + '<option value="Tessaro">Tessaro</option>\n'

CHILD = """
import contextlib, io, os, resource, sys, tempfile, time

def peak():
    # The high-water mark of this process's own memory: ru_maxrss would start
    # from the parent's size, which a child takes over at its birth.
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

sys._MEIPASS = tempfile.mkdtemp()  # no page there: the import edits nothing
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Tessaro
os.rmdir(sys._MEIPASS)
from plain_edit import plain_edit
editor, path, code, target = sys.argv[1:]
edit = plain_edit if editor == "plain" else Add_strategy_Tessaro.add_code_after_line
base = peak()
start = time.perf_counter()
edit(path, code, target)
print(base, peak(), time.perf_counter() - start)
"""


def write_page(path, size):
    """A page of about `size` bytes: the anchor on its second line, then lines
    of 80 characters."""
    line = ("<p>" + "page text " * 8)[:79] + "\n"
    with open(path, "w") as page:
        page.write("<select>\n" + 48 * " " + ANCHOR + "\n")
        page.write(line * (size // len(line)))


def edit_peak(editor, path):
    """Growth of the peak resident size (KiB) and seconds of one edit of
    `path` by "plain" or "installer", in a fresh interpreter that sees the
    modules this one sees."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([os.path.join(ROOT, "tests"), *sys.path])
    result = subprocess.run(
        [sys.executable, "-c", CHILD, editor, path, CODE, ANCHOR],
        capture_output=True,
        text=True,
        env=env,
        check=True,
    )
    base, peak, seconds = result.stdout.split()[-3:]
    return int(peak) - int(base), float(seconds)


def compare(size, folder):
    """{way: {editor: (KiB, seconds)}} for a page of `size` bytes in `folder`."""
    figures = {}
    for way in ("replaced", "in place"):
        figures[way] = {}
        for editor in ("plain", "installer"):
            path = os.path.join(folder, "index.html")
            write_page(path, size)
            if way == "in place":
                os.link(path, os.path.join(folder, "copy.html"))
            figures[way][editor] = edit_peak(editor, path)
            for name in ("index.html", "copy.html"):
                if os.path.exists(os.path.join(folder, name)):
                    os.remove(os.path.join(folder, name))
    return figures


def main():
    megabytes = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    sys.path[:0] = [os.environ.get("TESSARO_BUILD", os.path.join(ROOT, "build"))]
    with tempfile.TemporaryDirectory() as folder:
        figures = compare(megabytes * 1_000_000, folder)
    print(f"page of {megabytes} MB: growth of the peak resident size during the edit")
    for way, editors in figures.items():
        plain, ours = editors["plain"], editors["installer"]
        print(
            f"  {way:9}  plain {plain[0] / 1024:7.1f} MiB {plain[1]:6.2f} s   "
            f"installer {ours[0] / 1024:7.1f} MiB {ours[1]:6.2f} s   "
            f"ratio {ours[0] / plain[0]:.2f}"
        )


if __name__ == "__main__":
    main()
