"""tools/demo, the command the demo is started with: a relative spin file
taken from where it was started, help and refusals with nothing built, and
the demo's environment made again only when the package changes, and once
when two commands start at once."""

import os
import shutil
import subprocess
import sys

import pytest
from support import ROOT, WINDOWS

posix_script = pytest.mark.skipif(WINDOWS, reason="tools/demo is a POSIX shell script")


def tools_demo(*options, cwd=ROOT, start_in=None):
    # The command the demo is started with: tools/demo, or on Windows, which
    # runs no shell script, `python practice\demo.py` with the wheel
    # installed. The shell and the tools it runs are no programs of ours:
    # without the sanitizer runtime of the sanitizer pass. The options are
    # checked by pure Python. `cwd` holds the command that runs; `start_in`
    # is the folder it is started in.
    env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    env["TESSARO_PYTHON"] = sys.executable
    if WINDOWS:
        command = [sys.executable, os.path.join(cwd, "practice", "demo.py")]
    else:
        command = [os.path.join(cwd, "tools", "demo")]
    return subprocess.run(
        [*command, *options],
        capture_output=True,
        text=True,
        env=env,
        timeout=60,
        cwd=start_in,
    )


def test_tools_demo_takes_a_relative_spin_file_from_where_it_was_started(tmp_path):
    refused = tools_demo("--spins", "missing.txt", start_in=tmp_path)
    assert (refused.returncode, refused.stdout) == (2, "")
    # tools/demo names the file by the path it made of it; demo.py, started
    # directly, by the path as given.
    missing = "missing.txt" if WINDOWS else str(tmp_path / "missing.txt")
    assert refused.stderr == f"tools/demo: error: argument --spins: no such file: {missing!r}\n"
    # Found there, it passes that check and meets the next one.
    (tmp_path / "spins.txt").write_text("17\n")
    refused = tools_demo("--spins", "spins.txt", "--real-time", start_in=tmp_path)
    assert (refused.returncode, refused.stdout) == (2, "")
    assert refused.stderr == (
        "tools/demo: error: argument --real-time: a replay plays on the virtual clock only\n"
    )


def test_tools_demo_help_and_refusals_need_no_build(tmp_path):
    # Run from a copy that holds nothing to build (no C++ sources, no build
    # files): anything built would fail. The planner's Python is there: the
    # demo's options read money values by the planner's own file. (Copied
    # by shutil.copy: copy2 calls Windows' CopyFile2, which Wine 8 lacks.)
    for top in ("tools", "practice", os.path.join("planner", "tessaro_planner")):
        shutil.copytree(os.path.join(ROOT, top), tmp_path / top, copy_function=shutil.copy)
    shown = tools_demo("--help", cwd=tmp_path)
    assert shown.returncode == 0 and shown.stdout.startswith("usage: tools/demo ")
    for default in (
        "(default: 7)",
        "(default: 100)",
        "(default: 2)",
        "(default: 400)",
        "0.1,0.5,1,2,5,10,25,100,500)",
        "0.1,0.2,0.5,1,2,5)",
    ):
        assert default in " ".join(shown.stdout.split())
    refused = tools_demo("--chips", "abc", cwd=tmp_path)
    assert (refused.returncode, refused.stdout) == (2, "")
    assert (
        refused.stderr == "tools/demo: error: argument --chips: chip values: not a number: 'abc'\n"
    )
    assert not os.path.exists(tmp_path / "build")


@posix_script
def test_demo_environment_is_made_again_only_when_the_package_changes(tmp_path):
    for top in (
        "CMakeLists.txt",
        "pyproject.toml",
        "capi",
        "strategy",
        "installer",
        "planner",
        "practice",
        "tools",
    ):
        source = os.path.join(ROOT, top)
        copy = shutil.copytree if os.path.isdir(source) else shutil.copy
        copy(source, tmp_path / top)

    env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}

    def stamp():
        return subprocess.run(
            ["bash", "-c", '. tools/python-env.sh && sources_stamp "$0"', sys.executable],
            cwd=tmp_path,
            capture_output=True,
            text=True,
            env=env,
            check=True,
        ).stdout

    first = stamp()
    (tmp_path / "practice" / "demo.py").write_text("# the demo itself is not built\n")
    assert stamp() == first
    with open(tmp_path / "strategy" / "module.cpp", "a") as file:
        file.write("\n")
    assert stamp() != first


@posix_script
def test_two_commands_started_at_once_build_the_demo_environment_once(tmp_path):
    # A stand-in for the build that takes a while: without the lock both
    # commands find no stamp, and the second clears what the first builds.
    shutil.copytree(os.path.join(ROOT, "tools"), tmp_path / "tools")
    env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    env["TESSARO_PYTHON"] = sys.executable
    script = (
        ". tools/python-env.sh\n"
        "make_env() {\n"
        '    echo built >>builds.log; sleep 1; mkdir -p "$1/bin"\n'
        '    ln -sf "$TESSARO_PYTHON" "$1/bin/python"\n'
        "}\n"
        'reuse_env build/demo-venv && "$VPY" -c "print(1)"\n'
    )
    runs = [
        subprocess.Popen(
            ["bash", "-c", script], cwd=tmp_path, env=env, stdout=subprocess.PIPE, text=True
        )
        for _ in range(2)
    ]
    outputs = [run.communicate(timeout=60)[0] for run in runs]
    assert [run.returncode for run in runs] == [0, 0], outputs
    assert (tmp_path / "builds.log").read_text() == "built\n"
    assert all(out.endswith("1\n") for out in outputs), outputs
