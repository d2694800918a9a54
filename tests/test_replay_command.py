"""The replay's command line: a replay's table and its sessions, bad
values, files and spins refused in one line, help and refusals given before
the work's libraries load, Ctrl-C wherever it comes (while the modules load,
during the work, while the output is written), the singular where a count
is one, and every line fitted to the terminal."""

import io
import random
import re
import signal
import subprocess
import sys
import textwrap

import pytest
from support import child_env, run_cli

from tessaro_planner.commands import replay as replay_command
from tessaro_planner.commands.messages import run_command
from tessaro_planner.commands.replay import main as replay_cli_main
from tessaro_planner.settings.rules import Settings
from tessaro_planner.spins.replay import replay
from tessaro_planner.spins.spin_file import read_spins


def replay_cli(*args, cwd):
    return run_cli(*args, cwd=cwd, module="tessaro_planner.replay")


def exit_status(*args):
    """The command line's exit status, run in this process."""
    try:
        return replay_cli_main(list(args))
    except SystemExit as stop:
        return stop.code


PROG = "tessaro_planner.replay"
MONEY = ["--initial-balance", "100", "--goal", "10", "--max-loss", "20", "--base-unit", "1"]


@pytest.fixture
def spin_file(tmp_path):
    rng = random.Random(3)
    path = tmp_path / "spins.txt"
    path.write_text("".join(f"{rng.randint(0, 36)}\n" for _ in range(3000)))
    return path


class TestCommandLine:
    def test_a_replay(self, spin_file, tmp_path):
        done = replay_cli(str(spin_file), *MONEY, "--rule", "simulator", cwd=tmp_path)
        assert done.returncode == 0, done.stderr
        out = done.stdout
        assert out.startswith(f"3,000 spins of {spin_file} replayed in ")
        assert "sessions not shown; --all lists them" in out
        assert "sessions finished" in out and "verdict: " in out
        records = replay(
            read_spins(spin_file), rule="simulator", base_unit=1, settings=Settings(100, 10, 20)
        )
        last = records[-1]
        assert (
            f"{len(records):>9,} {last.first_spin:>11,} {last.spins:>7,}  {last.outcome:<12}" in out
        )
        every = replay_cli(str(spin_file), *MONEY, "--all", cwd=tmp_path)
        assert every.returncode == 0 and "not shown" not in every.stdout

    def test_a_reader_that_stops_early_ends_the_output_quietly(self, tmp_path):
        # Some 10,000 sessions, a line each: more than a pipe holds.
        rng = random.Random(4)
        path = tmp_path / "many.txt"
        path.write_text("".join(f"{rng.randint(0, 36)}\n" for _ in range(100_000)))
        child = subprocess.Popen(
            [sys.executable, "-m", "tessaro_planner.replay", str(path), *MONEY, "--all"],
            cwd=tmp_path,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=child_env(),
        )
        assert child.stdout.readline()
        child.stdout.close()  # as `| head -1` does
        err = child.stderr.read().decode()
        assert child.wait(timeout=300) == 1
        assert "Traceback" not in err and "BrokenPipeError" not in err, err

    @pytest.mark.parametrize(
        "args, message",
        [
            (["--goal", "abc"], f"{PROG}: argument --goal: not a number: 'abc'"),
            (["--rule", "dozen"], f"{PROG}: argument --rule: invalid choice: 'dozen'"),
            (["--base-unit", "0"], f"{PROG}: --base-unit: a base unit must be positive, not 0"),
            (["--goal", "0"], f"{PROG}: --goal: the goal (the profit that ends a session)"),
            (["--max-loss", "1"], f"{PROG}: a session with these settings stops before"),
            (["--max-corner", "-1"], f"{PROG}: --max-corner: the table limit for one corner"),
        ],
    )
    def test_bad_values(self, spin_file, capsys, args, message):
        assert exit_status(str(spin_file), *MONEY, *args) == 2
        out, err = capsys.readouterr()
        assert out == ""
        assert err.startswith(message) and err.count("\n") == 1

    @pytest.mark.parametrize(
        "content, message",
        [(None, "cannot read the spins"), ("1\n2\n37\n", "line 3")],
    )
    def test_bad_files(self, tmp_path, capsys, content, message):
        path = tmp_path / "spins.txt"
        if content is not None:
            path.write_text(content)
        assert exit_status(str(path), *MONEY) == 2
        err = capsys.readouterr().err
        assert err.startswith(f"{PROG}: ") and message in err and err.count("\n") == 1

    @pytest.mark.parametrize(
        "content, message",
        [
            (b"1O\n5\n7\n", "line 1, column 1: expected a number from 0 to 36, found '1O'"),
            (b"0x1f\n", "line 1, column 1: expected a number from 0 to 36, found '0x1f'"),
            (b"PK\x03\x04\x14\x00", "line 1: the file is not text: the control character 0x03"),
            (b"5\n\xff\xfe\n", "line 2, column 1: the file is not text here"),
        ],
        ids=["a mistyped first spin", "a hexadecimal number", "zip", "not UTF-8"],
    )
    def test_bad_spins(self, tmp_path, capsys, content, message):
        path = tmp_path / "spins.txt"
        path.write_bytes(content)
        assert exit_status(str(path), *MONEY) == 2
        out, err = capsys.readouterr()
        assert out == "" and err.startswith(f"{PROG}: {path}, {message}") and err.count("\n") == 1

    def test_no_file_named(self, capsys):
        assert exit_status("", *MONEY) == 2
        assert capsys.readouterr().err == f"{PROG}: '': cannot read the spins: no file named\n"


@pytest.mark.parametrize(
    "args, status, loaded",
    [
        (["--help"], 0, []),
        (["spins.txt", *MONEY, "--goal", "-1"], 2, []),
        (["none.txt", *MONEY], 2, ["numpy"]),  # the spin file's reader is numpy's
    ],
    ids=["help", "bad settings", "no such file"],
)
def test_help_and_refusals_come_before_the_works_libraries_load(tmp_path, args, status, loaded):
    (tmp_path / "spins.txt").write_text("1\n")
    script = textwrap.dedent(
        f"""
        import runpy, sys

        sys.argv = [{PROG!r}, *{args!r}]
        try:
            runpy.run_module("tessaro_planner.replay", run_name="__main__", alter_sys=True)
        except SystemExit as stop:
            heavy = [name for name in ("numpy", "scipy") if name in sys.modules]
            sys.stderr.write(f"{{stop.code}} {{heavy}}\\n")
        """
    )
    done = subprocess.run(
        [sys.executable, "-c", script],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        env=child_env(),
        timeout=300,
    )
    assert done.stderr.splitlines()[-1] == f"{status} {loaded}", done.stderr


def replayed(args, monkeypatch, capsys):
    """The replay command as it runs from the shell, in this process: its
    exit status, standard output and standard error."""
    monkeypatch.setattr(sys, "argv", [PROG, *args])
    with pytest.raises(SystemExit) as stop:
        run_command(replay_cli_main)
    out, err = capsys.readouterr()
    return stop.value.code, out, err


class TestInterrupted:
    # Ctrl-C wherever it comes gives one line and status 130, and nothing on
    # standard output, or all of it.

    @pytest.mark.parametrize(
        "module",
        ["scipy.stats", "tessaro_planner.figures.sessions", "tessaro_planner.commands.replay"],
        ids=["the replay's libraries", "the planner's modules", "the command line"],
    )
    def test_while_the_modules_load(self, spin_file, tmp_path, module):
        script = textwrap.dedent(
            f"""
            import runpy, sys

            class Interrupting:
                def find_spec(self, name, path=None, target=None):
                    if name == {module!r}:
                        raise KeyboardInterrupt

            sys.meta_path.insert(0, Interrupting())
            sys.argv = [{PROG!r}, *{[str(spin_file), *MONEY]!r}]
            runpy.run_module("tessaro_planner.replay", run_name="__main__", alter_sys=True)
            """
        )
        done = subprocess.run(
            [sys.executable, "-c", script],
            cwd=tmp_path,
            capture_output=True,
            text=True,
            env=child_env(),
            timeout=300,
        )
        assert (done.returncode, done.stdout, done.stderr) == (130, "", f"{PROG}: interrupted\n")

    @pytest.mark.parametrize(
        "step",
        [
            "spins.spin_file.read_spins",
            "spins.replay.replay_arrays",
            "spins.history.summarize_arrays",
            "spins.fairness.fairness_lines",
        ],
    )
    def test_during_the_work(self, spin_file, monkeypatch, capsys, step):
        def interrupted(*args, **kwargs):
            raise KeyboardInterrupt

        monkeypatch.setattr(f"tessaro_planner.{step}", interrupted)
        status, out, err = replayed([str(spin_file), *MONEY], monkeypatch, capsys)
        assert (status, out, err) == (130, "", f"{PROG}: interrupted\n")

    def test_while_the_output_is_written_it_is_written_whole(self, spin_file, monkeypatch, capsys):
        # Ctrl-C at the first piece written; the output of a run without it
        # for comparison (all but the heading's timing).
        status, whole, _ = replayed([str(spin_file), *MONEY, "--all"], monkeypatch, capsys)
        assert status == 0 and len(whole) > 4 * replay_command.PIECE

        class Pressed(io.StringIO):
            def write(self, text):
                if not self.getvalue():
                    signal.raise_signal(signal.SIGINT)
                return super().write(text)

        out = Pressed()
        monkeypatch.setattr(sys, "stdout", out)
        status, _, err = replayed([str(spin_file), *MONEY, "--all"], monkeypatch, capsys)
        assert (status, err) == (130, f"{PROG}: interrupted\n")
        assert out.getvalue().splitlines()[1:] == whole.splitlines()[1:]


# Where a count is one, its word is too; no "1 spins", "1 sessions". Under
# the simulator's rule, goal 7: a session is won on a first spin that wins,
# and with a loss limit of 2 lost on one that loses.
SINGULAR = [
    ("1\n", 2, ["1 spin of ", "1 session finished, 1 spin, 1.0 a session"]),
    ("1\n0\n", 28, ["2 spins of ", "1 session finished, 1 spin, ", "unfinished: 1 spin from"]),
    ("1\n" * 11, 2, ["11 sessions finished, 11 spins", "(1 session not shown; --all lists"]),
    ("0\n1\n", 2, ["most lost over consecutive sessions: 2.00, session 1\n"]),
]


@pytest.mark.parametrize("spins, max_loss, said", SINGULAR)
def test_the_singular_where_a_count_is_one(tmp_path, capsys, spins, max_loss, said):
    path = tmp_path / "spins.txt"
    path.write_text(spins)
    money = ["--initial-balance", "100", "--goal", "7", "--max-loss", str(max_loss)]
    assert exit_status(str(path), *money, "--base-unit", "1", "--rule", "simulator") == 0
    out = capsys.readouterr().out
    for text in said:
        assert text in out
    assert not re.search(r"(?<![\d,.])1 (spins|sessions|base units)\b", out)


def timing_left_out(text):
    return re.sub(
        r"replayed\s+in\s+[\d.]+\s+s,\s+[\d,]+\s+(million\s+)?spins\s+a\s+second", "", text
    )


class TestWidth:
    ARGS = ["--initial-balance", "100", "--goal", "10", "--max-loss", "20", "--base-unit", "1"]

    @pytest.mark.parametrize("width", [60, 80, 100])
    @pytest.mark.parametrize("extra", [[], ["--max-corner", "20", "--all"], ["--help"]])
    def test_every_line_fits_the_terminal(self, spin_file, monkeypatch, capsys, width, extra):
        # The file by a name shorter than the line (a longer one stays whole).
        monkeypatch.chdir(spin_file.parent)
        monkeypatch.setenv("COLUMNS", str(width))
        assert exit_status(spin_file.name, *self.ARGS, *extra) == 0
        fitted = capsys.readouterr().out
        assert max(len(line) for line in fitted.splitlines()) <= width
        if extra == ["--help"]:
            return
        # Into a pipe, no limit: the same words, lines as long as they come.
        monkeypatch.delenv("COLUMNS")
        assert exit_status(spin_file.name, *self.ARGS, *extra) == 0
        whole = capsys.readouterr().out
        assert max(len(line) for line in whole.splitlines()) > 100
        assert timing_left_out(fitted).split() == timing_left_out(whole).split()
        # The table of sessions stays as it is.
        table = [line for line in whole.splitlines() if line.startswith("  session ")]
        assert table and table[0] in fitted.splitlines()
