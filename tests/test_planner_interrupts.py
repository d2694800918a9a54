"""The planner's command line cut short: Ctrl-C wherever it comes (while the
modules load, during the work, while the output is written) ends it with one
line and status 130, standard output never holding half a document; a chart
is never left half-written under the name the user gave; and a chart path
that cannot be written is refused before the work, or, when writing still
fails at the end, the table is printed first."""

import _thread
import contextlib
import errno
import io
import json
import os
import select
import signal
import stat
import subprocess
import sys
import time

import pytest
from support import child_env, run_cli

from tessaro_planner.commands import plan as cli
from tessaro_planner.commands.messages import run_command
from tessaro_planner.views import chart, output
from tessaro_planner.views.output import PathError, check_path, emit, interrupt_held, save

MONEY = ("--initial-balance", "100", "--goal", "50", "--max-loss", "50", "--base-units", "1")
QUICK = ("--sessions", "1000", "--seed", "1", "--no-progress")


def interrupt():
    """Ctrl-C as the interpreter takes it, on POSIX and Windows alike."""
    _thread.interrupt_main(signal.SIGINT)


class TestHeldInterrupt:
    def test_a_first_ctrl_c_waits_for_the_block_to_end(self):
        done = []
        with pytest.raises(KeyboardInterrupt):
            with interrupt_held():
                interrupt()
                for _ in range(1000):  # the interpreter's checks for signals pass
                    pass
                done.append("the rest of the block")
        assert done == ["the rest of the block"]
        assert signal.getsignal(signal.SIGINT) is signal.default_int_handler

    def test_a_second_ctrl_c_is_raised_at_once(self):
        done = []
        with pytest.raises(KeyboardInterrupt):
            with interrupt_held():
                interrupt()
                for _ in range(1000):
                    pass
                interrupt()
                for _ in range(1000):
                    pass
                done.append("never")
        assert done == []
        assert signal.getsignal(signal.SIGINT) is signal.default_int_handler

    def test_the_output_is_written_whole_then_the_interrupt_raised(self, monkeypatch):
        written = []

        class Interrupted(io.StringIO):
            def write(self, text):
                if len(written) == 3:
                    interrupt()
                written.append(text)
                return super().write(text)

        stream = Interrupted()
        monkeypatch.setattr(sys, "stdout", stream)
        text = "".join(f"line {i}\n" for i in range(2000))
        with pytest.raises(KeyboardInterrupt):
            emit(text)
        assert stream.getvalue() == text
        # In writes that a stream's buffer of 8 KiB takes whole.
        assert len(written) > 3 and max(len(w.encode()) for w in written) <= 4096


class TestRunCommand:
    def run(self, main, capsys, **kwargs):
        with pytest.raises(SystemExit) as exited:
            run_command(main, **kwargs)
        return exited.value.code, capsys.readouterr()

    def test_ctrl_c_anywhere_in_main_is_one_line_and_130(self, capsys):
        def main():
            print("part of the output")
            raise KeyboardInterrupt

        status, captured = self.run(main, capsys)
        assert (status, captured.err) == (130, "tessaro_planner: interrupted\n")

    def test_the_name_is_that_of_mains_command(self, capsys, monkeypatch):
        def main():
            raise KeyboardInterrupt

        # The replay's main is named by its module's PROG.
        from tessaro_planner.commands import replay as replay_cli

        monkeypatch.setattr(main, "__module__", replay_cli.__name__)
        assert self.run(main, capsys)[1].err == f"{replay_cli.PROG}: interrupted\n"
        assert self.run(main, capsys, prog="other")[1].err == "other: interrupted\n"

    def test_the_status_of_main_is_the_exit_status(self, capsys):
        assert self.run(lambda: 3, capsys)[0] == 3


SITE = """
import os, signal, sys, _thread

class Interrupt:
    # Ctrl-C as the module named by TESSARO_INTERRUPT_AT starts to load.
    def find_spec(self, name, path=None, target=None):
        if name == os.environ["TESSARO_INTERRUPT_AT"]:
            sys.meta_path.remove(self)
            _thread.interrupt_main(signal.SIGINT)
        return None

sys.meta_path.insert(0, Interrupt())
"""


@pytest.mark.parametrize(
    "command, at",
    [
        # The package itself, before any command's own code runs.
        ("tessaro_planner", "tessaro_planner.figures.plan"),
        ("tessaro_planner.replay", "tessaro_planner.figures.plan"),
        # The command line's modules, and the libraries they bring.
        ("tessaro_planner", "tessaro_planner.commands.plan"),
        ("tessaro_planner", "argparse"),
        ("tessaro_planner", "tessaro_planner.views.plan_report"),
        ("tessaro_planner", "tessaro_planner.figures.compare"),
    ],
)
def test_ctrl_c_while_the_modules_load_is_one_line_and_130(tmp_path, command, at):
    (tmp_path / "sitecustomize.py").write_text(SITE)
    env = child_env()
    env["PYTHONPATH"] = os.pathsep.join([str(tmp_path), env["PYTHONPATH"]])
    env["TESSARO_INTERRUPT_AT"] = at
    r = subprocess.run(
        [sys.executable, "-m", command, "--help"],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        env=env,
        timeout=120,
    )
    assert (r.returncode, r.stdout, r.stderr) == (130, "", f"{command}: interrupted\n")


def test_the_package_imported_otherwise_lets_the_interrupt_through(tmp_path):
    (tmp_path / "sitecustomize.py").write_text(SITE)
    env = child_env()
    env["PYTHONPATH"] = os.pathsep.join([str(tmp_path), env["PYTHONPATH"]])
    env["TESSARO_INTERRUPT_AT"] = "tessaro_planner.figures.plan"
    code = "try:\n import tessaro_planner\nexcept KeyboardInterrupt:\n print('raised')"
    r = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=120
    )
    assert (r.returncode, r.stdout) == (0, "raised\n")


@pytest.mark.skipif(
    sys.platform == "win32",
    reason="sends a real SIGINT to a child; Windows has no such signal to send a process",
)
def test_ctrl_c_while_the_json_is_written_leaves_it_whole(tmp_path):
    # Some 1.4 MB of JSON into a pipe read only after the interrupt: the
    # command is blocked in its write when Ctrl-C comes.
    child = subprocess.Popen(
        [sys.executable, "-m", "tessaro_planner", *MONEY[:6], "--range", "0.05", "30", "0.05"]
        + ["--method", "monte-carlo", "--sessions", "100", "--seed", "1", "--json", "--no-svg"],
        cwd=tmp_path,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=child_env(),
        # Ctrl-C as at a terminal, even where this run was started in the
        # background with the interrupt ignored (which a child inherits).
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL),
    )
    try:
        assert select.select([child.stdout], [], [], 120)[0]
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert len(out) > 1 << 20
    assert json.loads(out)["rows"][-1]["base_unit"] == 30.0
    assert child.returncode == 130
    assert err.decode().splitlines()[-1] == "tessaro_planner: interrupted"


class TestSave:
    def folder_holds(self, folder):
        return sorted(os.listdir(folder))

    def test_a_new_file_and_a_file_replaced(self, tmp_path):
        path = tmp_path / "plan.svg"
        save(str(path), "first\n")
        save(str(path), "second\n")
        assert path.read_text(encoding="utf-8") == "second\n"
        assert self.folder_holds(tmp_path) == ["plan.svg"]

    @pytest.mark.parametrize("at", ["write", "replace"])
    @pytest.mark.parametrize(
        "error", [KeyboardInterrupt(), OSError(errno.ENOSPC, "No space")], ids=["ctrl-c", "full"]
    )
    def test_an_interrupted_or_failed_write_leaves_the_old_file_and_nothing_else(
        self, tmp_path, monkeypatch, at, error
    ):
        path = tmp_path / "plan.svg"
        path.write_text("old\n", encoding="utf-8")
        if at == "write":

            class Failing(io.TextIOWrapper):
                def write(self, text):
                    super().write(text[: len(text) // 2])
                    self.flush()
                    raise error

            real_fdopen = os.fdopen
            monkeypatch.setattr(
                output.os,
                "fdopen",
                lambda fd, *a, **k: Failing(real_fdopen(fd, "wb"), encoding="utf-8"),
            )
        else:

            def failing(*args):
                raise error

            monkeypatch.setattr(output.os, "replace", failing)
        with pytest.raises(type(error)):
            save(str(path), "new, and longer than the old\n" * 100)
        monkeypatch.undo()
        assert path.read_text(encoding="utf-8") == "old\n"
        assert self.folder_holds(tmp_path) == ["plan.svg"]

    def test_a_folder_that_takes_no_new_file_has_the_file_written_in_place(
        self, tmp_path, monkeypatch
    ):
        path = tmp_path / "plan.svg"
        path.write_text("old\n", encoding="utf-8")

        def refused(*args):
            raise PermissionError(errno.EACCES, "Permission denied")

        monkeypatch.setattr(output.os, "open", refused)
        save(str(path), "new\n")
        assert path.read_text(encoding="utf-8") == "new\n"

    @pytest.mark.skipif(
        sys.platform == "win32",
        reason="file modes, symbolic links and a second name are POSIX's here",
    )
    def test_what_renaming_would_lose_is_kept(self, tmp_path):
        old = tmp_path / "old.svg"
        old.write_text("old\n")
        os.chmod(old, 0o640)
        save(str(old), "new\n")
        assert stat.S_IMODE(os.stat(old).st_mode) == 0o640
        # A symbolic link is followed and kept.
        link = tmp_path / "link.svg"
        link.symlink_to(old)
        save(str(link), "through the link\n")
        assert link.is_symlink() and old.read_text() == "through the link\n"
        # A file of two names is written in place: both see it.
        other = tmp_path / "other.svg"
        os.link(old, other)
        save(str(other), "both names\n")
        assert old.read_text() == other.read_text() == "both names\n"
        assert os.stat(old).st_ino == os.stat(other).st_ino
        # A new file has a new file's mode, not a temporary file's 0600.
        umask = os.umask(0o022)
        try:
            save(str(tmp_path / "new.svg"), "new\n")
        finally:
            os.umask(umask)
        assert stat.S_IMODE(os.stat(tmp_path / "new.svg").st_mode) == 0o644
        assert self.folder_holds(tmp_path) == ["link.svg", "new.svg", "old.svg", "other.svg"]


class TestChartPath:
    @pytest.mark.parametrize(
        "name, why",
        [
            ("", "no file named"),
            (".", "a folder"),
            ("folder", "a folder"),
            ("missing" + os.sep, "a folder"),
            (os.path.join("missing", "x.svg"), f"no folder {'missing'!r}"),
        ],
    )
    def test_a_path_that_cannot_be_written_is_refused_before_the_work(self, tmp_path, name, why):
        (tmp_path / "folder").mkdir()
        r = run_cli(*MONEY, *QUICK, "--svg", name, cwd=tmp_path)
        assert (r.returncode, r.stdout) == (2, "")
        assert r.stderr == f"tessaro_planner: --svg: cannot write the chart to {name!r}: {why}\n"
        assert sorted(os.listdir(tmp_path)) == ["folder"]

    def test_a_folder_or_a_file_that_refuses_writing_is_refused(self, tmp_path, monkeypatch):
        existing = tmp_path / "plan.svg"
        existing.write_text("")
        monkeypatch.setattr(output.os, "access", lambda path, mode: False)
        with pytest.raises(PathError, match="the file refuses writing"):
            check_path(str(existing), "the chart")

        def refused(*args):
            raise PermissionError(errno.EACCES, "Permission denied")

        monkeypatch.setattr(output.os, "open", refused)
        with pytest.raises(PathError, match=r"new\.svg': Permission denied$"):
            check_path(str(tmp_path / "new.svg"), "the chart")

    def test_a_path_checked_leaves_nothing_behind(self, tmp_path):
        check_path(str(tmp_path / "plan.svg"), "the chart")
        assert os.listdir(tmp_path) == []

    def test_a_chart_that_fails_at_the_end_comes_after_the_table(self, tmp_path, monkeypatch):
        def full(*args):
            raise OSError(errno.ENOSPC, "No space left on device")

        monkeypatch.setattr(chart.output, "save", full)
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = cli.main([*MONEY, *QUICK, "--svg", str(tmp_path / "plan.svg")])
        assert status == 1
        assert "P(goal)" in out.getvalue() and "chart:" not in out.getvalue()
        assert err.getvalue() == (
            f"tessaro_planner: --svg: cannot write the chart to {str(tmp_path / 'plan.svg')!r}: "
            "No space left on device\n"
        )
