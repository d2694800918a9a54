"""The page file under concurrent and interrupted installs: many processes
importing the installer at once leave exactly one option line and never a
partial page; a process killed before its new page is in place leaves the
page byte for byte as it was."""

import os
import subprocess
import sys
import textwrap
import time

from conftest import STANDIN
from test_installer import ANCHOR, IMPORT_FROM_FOLDER, OPTION, shipped  # noqa: F401 (fixture)

PROCESSES = 12
ORIGINAL = f"<select>\n{48 * ' '}{ANCHOR}\n</select>\n"
INSTALLED = f"<select>\n{48 * ' '}{ANCHOR}\n{OPTION}\n</select>\n"


def start_installer(module, before):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([STANDIN, env.get("PYTHONPATH", "")])
    # The template is indented by four spaces: so is every line put into it.
    before = before.replace("\n", "\n    ")
    code = textwrap.dedent(IMPORT_FROM_FOLDER.format(module=module, before=before))
    return subprocess.Popen([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def test_many_processes_at_once(shipped, tmp_path):  # noqa: F811
    folder, module = shipped
    page = folder / "index.html"
    page.write_text(ORIGINAL)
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
    assert seen <= {ORIGINAL, INSTALLED}
    assert page.read_text() == INSTALLED
    assert sorted(os.listdir(folder)) == sorted(["index.html", os.path.basename(module)])


def test_killed_before_the_new_page_is_in_place(shipped):  # noqa: F811
    folder, module = shipped
    page = folder / "index.html"
    page.write_text(ORIGINAL)
    before = page.read_bytes()
    kill = "import os, signal\nos.replace = lambda *args: os.kill(os.getpid(), signal.SIGKILL)"
    killed = start_installer(module, kill)
    killed.communicate()
    assert killed.returncode == -9
    assert page.read_bytes() == before
