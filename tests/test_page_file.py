"""The page file under concurrent and interrupted installs: many processes
importing the installer at once leave exactly one option line, whether the
page is replaced or overwritten in place, and a replaced page is never seen
partial; a process killed before its new page is in place leaves the page
byte for byte as it was, and one killed while it overwrites the page in place
holds up no later edit."""

import os
import subprocess
import sys
import textwrap
import time

import pytest
from conftest import SANITIZED_BUILD, STANDIN
from support import ANCHOR, IMPORT_FROM_FOLDER, OPTION

PROCESSES = 12
# Kills the process at once, as SIGKILL does on POSIX and TerminateProcess on
# Windows (whose exit status is then the number given).
KILL = "os.kill(os.getpid(), 9)"
KILLED = 9 if sys.platform == "win32" else -9
# On Windows the page is always overwritten in place, never replaced.
POSIX_REPLACE = pytest.mark.skipif(
    sys.platform == "win32", reason="the page is overwritten in place on Windows, never replaced"
)
ORIGINAL = f"<select>\n{48 * ' '}{ANCHOR}\n</select>\n"
INSTALLED = f"<select>\n{48 * ' '}{ANCHOR}\n{OPTION}\n</select>\n"


def start_installer(module, before):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([STANDIN, env.get("PYTHONPATH", "")])
    # The template is indented by four spaces: so is every line put into it.
    before = before.replace("\n", "\n    ")
    code = textwrap.dedent(IMPORT_FROM_FOLDER.format(module=module, before=before))
    return subprocess.Popen(
        [sys.executable, "-c", code],
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )


@pytest.mark.parametrize("way", ["replaced", "overwritten in place"])
def test_many_processes_at_once(shipped, tmp_path, way):
    folder, module = shipped
    page = folder / "index.html"
    page.write_text(ORIGINAL)
    names = ["index.html", os.path.basename(module)]
    if way == "overwritten in place":  # a second name keeps the page from being replaced
        os.link(page, folder / "copy.html")
        names.append("copy.html")
    go = tmp_path / "go"
    # Every process waits for the same moment, then imports the installer.
    wait = f"import os, time\nwhile not os.path.exists({str(go)!r}): time.sleep(0.001)"
    installers = [start_installer(module, wait) for _ in range(PROCESSES)]
    time.sleep(0.5)
    go.touch()
    seen = set()
    while any(p.poll() is None for p in installers):
        seen.add(page.read_text())
    for p in installers:
        _, err = p.communicate()
        assert p.returncode == 0, err
    if way == "replaced":
        assert seen <= {ORIGINAL, INSTALLED}
    assert page.read_text() == INSTALLED
    assert sorted(os.listdir(folder)) == sorted(names)
    assert page.stat().st_nlink == len(names) - 1


@POSIX_REPLACE
def test_killed_before_the_new_page_is_in_place(shipped):
    folder, module = shipped
    page = folder / "index.html"
    page.write_text(ORIGINAL)
    before = page.read_bytes()
    killed = start_installer(module, f"import os\nos.replace = lambda *args: {KILL}")
    killed.communicate()
    assert killed.returncode == KILLED
    assert page.read_bytes() == before


def test_killed_while_overwriting_in_place_holds_up_no_later_edit(shipped):
    folder, module = shipped
    page = folder / "index.html"
    page.write_text(ORIGINAL)
    os.link(page, folder / "copy.html")
    # Killed at its first write into the page, with the page locked.
    killed = start_installer(module, f"import os\nos.write = lambda *args: {KILL}")
    killed.communicate()
    assert killed.returncode == KILLED
    # The room for the new page is made, nothing of it written yet.
    before, after = (text.replace("\n", os.linesep).encode() for text in (ORIGINAL, INSTALLED))
    assert page.read_bytes() == before + bytes(len(after) - len(before))
    again = start_installer(module, "")
    _, err = again.communicate(timeout=60)
    assert again.returncode == 0, err
    assert page.read_bytes().startswith(after)


def hold_the_lock(page, seconds):
    """A process that takes the page's lock as an edit does and keeps it for
    `seconds`; returns once the lock is taken."""
    if sys.platform == "win32":  # one byte at 1 TiB, beyond the page's own bytes
        take = "import msvcrt\npage.seek(1 << 40)\n"
        take += "msvcrt.locking(page.fileno(), msvcrt.LK_NBLCK, 1)\n"
    else:
        take = "import fcntl\nfcntl.flock(page, fcntl.LOCK_EX)\n"
    code = (
        "import sys, time\n"
        f"page = open({str(page)!r})\n"
        f"{take}"
        "print('held', flush=True)\n"
        f"time.sleep({seconds})\n"
    )
    holder = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
    assert holder.stdout.readline() == "held\n"
    return holder


@pytest.mark.parametrize(
    "held, least, most",
    [
        pytest.param(1, 1, 9, id="waits for an edit under way"),
        pytest.param(600, 9, 60, id="goes on after about ten seconds of a stuck one"),
    ],
)
def test_a_held_lock_is_waited_for_within_a_bound(shipped, held, least, most):
    folder, module = shipped
    page = folder / "index.html"
    page.write_text(ORIGINAL)
    holder = hold_the_lock(page, held)
    try:
        start = time.monotonic()
        installer = start_installer(module, "")
        out, err = installer.communicate(timeout=120)
        waited = time.monotonic() - start
    finally:
        holder.kill()
        holder.wait()
    assert (installer.returncode, out, err) == (0, f"{page}\n", "")
    assert least <= waited <= most
    assert page.read_text() == INSTALLED


# Fails the first write into the page part-way: half of it written, then an
# input/output error, as a failing device gives it.
HALF_WRITE = """import errno, os
real_write = os.write
def half_write(fd, data):
    os.write = real_write
    real_write(fd, bytes(data)[: len(data) // 2])
    raise OSError(errno.EIO, os.strerror(errno.EIO))
os.write = half_write"""


@pytest.mark.parametrize(
    "text",
    [
        pytest.param(ORIGINAL, id="page grows"),
        # Read with universal line ends, written with line feeds: the page shrinks.
        pytest.param((ORIGINAL + 200 * "<p>text</p>\n").replace("\n", "\r\n"), id="page shrinks"),
    ],
)
def test_write_failing_part_way_in_place_puts_the_page_back(shipped, text):
    folder, module = shipped
    page = folder / "index.html"
    page.write_bytes(text.encode())
    os.link(page, folder / "copy.html")  # overwritten in place
    installer = start_installer(module, HALF_WRITE)
    out, err = installer.communicate(timeout=60)
    assert installer.returncode == 0, err
    assert out == f"An error occurred: [Errno 5] Input/output error\n{page}\n"
    assert page.read_bytes() == text.encode()


@POSIX_REPLACE
def test_writer_holding_the_page_open_writes_to_the_old_file(shipped):
    """The rule replaces a page that a writer holds open: the page is the whole
    new one, and what the writer writes afterwards goes to the file it holds."""
    folder, module = shipped
    page = folder / "index.html"
    page.write_text(ORIGINAL)
    with open(page, "r+") as held:
        installer = start_installer(module, "")
        _, err = installer.communicate(timeout=60)
        assert installer.returncode == 0, err
        held.seek(0, os.SEEK_END)
        held.write("<!-- late -->\n")
        held.flush()
        assert os.fstat(held.fileno()).st_nlink == 0
    assert page.read_text() == INSTALLED


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/status")
@pytest.mark.skipif(bool(SANITIZED_BUILD), reason="the sanitizers' own memory skews the figures")
def test_memory_of_a_large_page_beside_the_plain_edit(tmp_path):
    """No more than about 1.5 times the plain edit's peak, both ways (the
    benchmark shows the same on a 200 MB page)."""
    from bench_page_edit import compare

    for way, editors in compare(30_000_000, str(tmp_path)).items():
        plain, ours = editors["plain"][0], editors["installer"][0]
        assert ours <= 1.5 * plain, (way, plain, ours)
