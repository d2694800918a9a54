"""The shipped stubs describe the built modules, a type checker finds them
where pip installs them, and the planner's package checks under mypy
--strict."""

import glob
import importlib.metadata
import os
import subprocess
import sys

import pytest
from conftest import HERE, STANDIN

ROOT = os.path.dirname(HERE)


@pytest.mark.parametrize(
    "module, folder", [("Tessaro", "strategy"), ("Add_strategy_Tessaro", "installer")]
)
def test_stub_matches_the_module(tmp_path, module, folder):
    env = dict(
        os.environ,
        MYPYPATH=os.path.join(ROOT, folder),
        PYTHONPATH=os.pathsep.join([STANDIN, os.environ.get("PYTHONPATH", "")]),
    )
    # The installer edits the page beside it, or prints why not: either way
    # here, where there is none to edit.
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", module],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        env=env,
        timeout=300,
    )
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    """The package's wheel: the one tools/test built, else one built here."""
    if os.environ.get("TESSARO_WHEEL"):
        return os.environ["TESSARO_WHEEL"]
    folder = tmp_path_factory.mktemp("wheel")
    env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    result = subprocess.run(
        [
            sys.executable,
            "-m",
            "pip",
            "wheel",
            "--quiet",
            "--no-deps",
            "--wheel-dir",
            str(folder),
            ROOT,
        ],
        capture_output=True,
        text=True,
        env=env,
        timeout=600,
    )
    if result.returncode != 0:
        pytest.skip(
            f"no wheel could be built here (its build tools come from the package "
            f"index): {result.stderr.strip().splitlines()[-1:]}"
        )
    (built,) = glob.glob(str(folder / "tessaro-*.whl"))
    return built


USER_SCRIPT = """\
import Add_strategy_Tessaro
import Tessaro

chance: float = Tessaro.Tessaro_Percentage(1, 100, 20, 50, True)
answer: str = Tessaro.Tessaro_Simulator(0.5, 100.0, 20, 50)
unit, best = Tessaro.Tessaro_Optimal_Base_Unit("casino", "table", "EUR", 100, 20, 50)
Tessaro.__test__["more"] = "a docstring"
Add_strategy_Tessaro.add_code_after_line("index.html", "text", "anchor")
page: str = Add_strategy_Tessaro.file_path_html
Tessaro.Tessaro_Simulator(1, 100, 20)
Tessaro.__test__["count"] = 3
whole: int = Tessaro.Tessaro_Percentage(1, 100, 20, 50, False)
"""


def fresh_environment(folder):
    """An environment with nothing installed; returns its python. The
    embeddable Windows build has no venv: there a copy of the interpreter's
    own files, with an empty site-packages, is one (copied by hand: Wine lacks
    the copy function that shutil calls)."""
    try:
        import venv
    except ImportError:
        folder.mkdir()
        for entry in os.scandir(sys.base_prefix):
            if entry.is_file():
                (folder / entry.name).write_bytes(open(entry.path, "rb").read())
        (folder / "Lib" / "site-packages").mkdir(parents=True)
        return str(folder / "python.exe")
    venv.create(folder, with_pip=False)
    return str(folder / ("Scripts" if os.name == "nt" else "bin") / "python")


def test_mypy_finds_the_stubs_after_pip_install(tmp_path, wheel):
    # A fresh environment with nothing but the package, installed from its
    # wheel; mypy, from this one, checks a user's script against it. Neither
    # pip nor mypy loads the modules, so both run without the sanitizer
    # runtime of the sanitizer pass (the tools that pip runs would report
    # leaks of their own), and mypy sees no stubs but the installed ones.
    env = {
        name: value
        for name, value in os.environ.items()
        if name not in ("LD_PRELOAD", "MYPYPATH", "PYTHONPATH")
    }
    python = fresh_environment(tmp_path / "env")
    subprocess.run(
        [
            sys.executable,
            "-m",
            "pip",
            "--python",
            python,
            "install",
            "--quiet",
            "--no-deps",
            "--no-index",
            wheel,
        ],
        env=env,
        check=True,
        timeout=300,
    )
    (tmp_path / "user.py").write_text(USER_SCRIPT)
    result = subprocess.run(
        [
            sys.executable,
            "-m",
            "mypy",
            "--python-executable",
            python,
            "--cache-dir",
            str(tmp_path / "cache"),
            "--no-error-summary",
            "--hide-error-context",
            "user.py",
        ],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        env=env,
        timeout=300,
    )
    assert result.stdout.splitlines() == [
        'user.py:10: error: Missing positional argument "max_loss" in call to '
        '"Tessaro_Simulator"  [call-arg]',
        'user.py:11: error: Incompatible types in assignment (expression has type "int", target '
        'has type "str | Callable[..., object] | type | Module")  [assignment]',
        'user.py:12: error: Incompatible types in assignment (expression has type "float", '
        'variable has type "int")  [assignment]',
    ], result.stdout + result.stderr


# The package is typed against numpy 2's stubs, whose arrays default their
# type parameters; the Windows pass runs numpy 1.26, the newest whose Windows
# wheels Wine 8 can load.
NUMPY_2 = pytest.mark.skipif(
    int(importlib.metadata.version("numpy").split(".")[0]) < 2,
    reason="typed against numpy 2's stubs (Wine 8 loads only numpy 1's Windows wheels)",
)


@pytest.mark.parametrize(
    "command",
    [
        pytest.param(["mypy.stubtest", "tessaro_planner._core"], id="stub"),
        pytest.param(["mypy", "--strict", "-p", "tessaro_planner"], id="package", marks=NUMPY_2),
    ],
)
def test_planner_core_stub_and_package_types(command):
    result = subprocess.run(
        [sys.executable, "-m", *command], capture_output=True, text=True, timeout=300
    )
    assert result.returncode == 0, result.stdout + result.stderr
