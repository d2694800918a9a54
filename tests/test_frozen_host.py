"""A frozen host program, as the Host application is one: a stand-in host
(tests/frozen/host_program.py) frozen by PyInstaller into one folder, with the
page among its data files. Started twice, it gives the page its line once,
and its session and estimate the same figures as the program run unfrozen."""

import json
import os
import subprocess
import sys

import pytest
from support import ANCHOR, OPTION

pytestmark = pytest.mark.skipif(
    sys.platform != "win32", reason="freezes with PyInstaller's Windows bootloader"
)

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = os.path.join(HERE, "frozen", "host_program.py")
PRACTICE = os.path.join(os.path.dirname(HERE), "practice")
PAGE = f"<select>\n{ANCHOR}\n</select>\n"


def figures(command, output, **options):
    result = subprocess.run(
        [*command, str(output)], capture_output=True, text=True, timeout=300, **options
    )
    assert result.returncode == 0, result.stdout + result.stderr
    (line,) = [line for line in result.stdout.splitlines() if line.startswith("FIGURES ")]
    return json.loads(line.removeprefix("FIGURES "))


@pytest.fixture(scope="module")
def frozen(tmp_path_factory):
    """The frozen program's folder: host.exe, and its data folder
    (sys._MEIPASS) holding the page."""
    work = tmp_path_factory.mktemp("frozen")
    (work / "index.html").write_text(PAGE)
    result = subprocess.run(
        [
            sys.executable,
            "-m",
            "PyInstaller",
            PROGRAM,
            "--onedir",
            "--noconfirm",
            "--name",
            "host",
            "--log-level",
            "ERROR",
            "--distpath",
            str(work / "dist"),
            "--workpath",
            str(work / "build"),
            "--specpath",
            str(work),
            "--paths",
            PRACTICE,
            "--add-data",
            f"{work / 'index.html'}{os.pathsep}.",
        ],
        capture_output=True,
        text=True,
        timeout=900,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    return work / "dist" / "host"


def test_the_frozen_host_edits_its_page_once_and_plays_as_unfrozen(frozen, tmp_path):
    exe = [str(frozen / "host.exe")]
    first = figures(exe, tmp_path / "first")
    again = figures(exe, tmp_path / "again")
    page = (frozen / "_internal" / "index.html").read_text()
    assert page == f"<select>\n{ANCHOR}\n{OPTION}\n</select>\n"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([PRACTICE, os.environ.get("PYTHONPATH", "")]))
    unfrozen = figures([sys.executable, PROGRAM], tmp_path / "unfrozen", env=env)
    assert first == again == unfrozen
    assert first["stored"][0][7] in ("Won", "Lost", "Table Limit", "Tied")
