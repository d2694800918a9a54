"""Helpers that several test modules share: the installer's page text and
its faulty `open`, the fakes of a live session's `time`, `random` and
`datetime`, the scripted table, a call of Tessaro_Strategy, the
operators of the tests' stand-in numbers, a comparison without a truth
value, a generator that breaks after its items, what a call gives (its
value or its exception), the planner's command line in a child
interpreter and its core's two methods within the usual limits, the
project's folder, the practice table's modules and the last session it
wrote, and an interval timer that sends a signal on POSIX and Windows
alike. Their fixtures are in conftest.py."""

import builtins
import csv
import datetime as real_datetime
import functools
import importlib.util
import operator
import os
import signal
import subprocess
import sys

import pytest

import Tessaro
import tessaro_planner
from tessaro_planner import _core

ANCHOR = '<option value="Solvanto">Solvanto</option> '
OPTION = 48 * " " + '<option value="Tessaro">Tessaro</option>'
INDENT = 48 * " "
ORIGIN = importlib.util.find_spec("Add_strategy_Tessaro").origin


class Faults:
    """The interpreter's `open` as the installer sees it, with a fault that a
    test switches on: opening for appending or writing refused (as root, a
    page's permission bits refuse nothing)."""

    refuse_writing = False

    @staticmethod
    def open(file, mode="r", *args, **kwargs):
        if Faults.refuse_writing and mode in ("a", "w"):
            raise PermissionError(13, "Permission denied", file)
        return real_open(file, mode, *args, **kwargs)


real_open = builtins.open


IMPORT_FROM_FOLDER = """
    import importlib.util, sys
    {before}
    spec = importlib.util.spec_from_file_location("Add_strategy_Tessaro", {module!r})
    module = importlib.util.module_from_spec(spec)
    sys.modules["Add_strategy_Tessaro"] = module
    spec.loader.exec_module(module)
    print(module.file_path_html)
"""


class FakeTime:
    """`time` for a session: `sleep` records and returns at once; `time`
    answers 1000.0 at the start and 1059.9 at the end."""

    def __init__(self, trace):
        self.trace, self.clock = trace, iter([1000.0, 1059.9])

    def sleep(self, seconds):
        self.trace.append(f"sleep({seconds!r})")

    def time(self):
        return next(self.clock)


class Chooser:
    """`random` for a session: `choice` records its list and answers the item
    at `pick` (0 the first, -1 the last)."""

    def __init__(self, trace, pick=0):
        self.trace, self.pick = trace, pick

    def choice(self, options):
        assert type(options) is list and len(options) == 2
        self.trace.append(f"choice({options!r})")
        return options[self.pick]


class FixedDay:
    @staticmethod
    def now():
        return real_datetime.datetime(2026, 3, 5, 23, 59, 59)


def ready_table(host, module_globals, **script):
    """A scripted table: bets always open and closing, chips of the amount
    asked, a corner limit of 100, with the fakes of time, random and datetime;
    `script` adds answers to `host.script`."""
    module_globals.time = FakeTime(host.trace)
    module_globals.random = Chooser(host.trace)
    module_globals.datetime = FixedDay
    host.script.update(
        {
            "max_bets": [(1, 2, 3, 100)],
            "is_light": [False],
            "can_I_bet": [True],
            "bet_time_closed": [True],
            "find_best_combination": lambda c, t, cur, a, v: {a: 1},
            "format_time": lambda seconds: f"{seconds}s",
            **script,
        }
    )
    return host


def play(*, base_unit=1, initial_balance=100, goal=5, max_loss=50, live=False, to="to@x"):
    return Tessaro.Tessaro_Strategy(
        "c", "t", "EUR", base_unit, initial_balance, goal, max_loss, None, to, "v", live
    )


ARITHMETIC = ("add", "sub", "mul", "truediv")
COMPARISONS = ("lt", "le", "eq", "ne", "gt", "ge")


def forward_operators(cls, operation, *, in_place=False):
    """Gives the number class `cls` the arithmetic and comparison operators
    that the module uses, each method made by `operation(kind, name,
    function)` with `function` from the operator module: kind "forward",
    "reflected" (and "in place" where `in_place` says) for the arithmetic,
    "compare" for the comparisons."""
    for name in ARITHMETIC:
        function = getattr(operator, name)
        setattr(cls, f"__{name}__", operation("forward", name, function))
        setattr(cls, f"__r{name}__", operation("reflected", name, function))
        if in_place:
            setattr(cls, f"__i{name}__", operation("in place", name, function))
    for name in COMPARISONS:
        setattr(cls, f"__{name}__", operation("compare", name, getattr(operator, name)))


class Truthless:
    """A comparison result whose truth test raises."""

    def __bool__(self):
        raise ValueError("no truth value")

    def __repr__(self):  # the same test id in every process
        return "Truthless()"


def broken(items):
    """The items, then an error."""
    yield from items
    raise RuntimeError("broke after the items")


def outcome(call):
    """What a call gives: its value, or the type and text of its exception."""
    try:
        return call()
    except Exception as error:  # compared, not swallowed
        return type(error), str(error)


def child_env():
    """The environment of a child interpreter that imports the modules from
    where this one did, whatever its working folder."""
    env = dict(os.environ)
    folders = [
        os.path.dirname(os.path.dirname(tessaro_planner.__file__)),
        os.path.dirname(Tessaro.__file__),
    ]
    folders += [os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    env["PYTHONPATH"] = os.pathsep.join(folders)
    return env


def native_test_binary():
    """The C++ unit test binary that checks native code on cases written by
    a test; the test skips where the run does not name it."""
    import pytest

    binary = os.environ.get("TESSARO_NATIVE_TESTS")
    if not binary:
        pytest.skip("TESSARO_NATIVE_TESTS (the C++ test binary) not set")
    return binary


def run_native_cases(test, variable, cases):
    """Runs the one GoogleTest `test` of the native test binary on the file
    `cases`, named to it by the environment variable `variable`."""
    result = subprocess.run(
        [native_test_binary(), f"--gtest_filter={test}"],
        env=dict(os.environ, **{variable: str(cases)}),
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert result.returncode == 0 and "[  PASSED  ] 1 test" in result.stdout, result.stdout


def run_cli(*args, cwd=None, module="tessaro_planner"):
    """One of the planner's commands (`python -m module`) in a child
    interpreter, its output captured. It works in the folder `cwd`; with no
    folder given it writes no chart (--no-svg), where the tests run."""
    if cwd is None:
        args += ("--no-svg",)
    return subprocess.run(
        [sys.executable, "-m", module, *args],
        cwd=cwd,
        capture_output=True,
        text=True,
        env=child_env(),
        timeout=600,
    )


# The money settings of a plain plan on the command line, base unit 1.
MONEY = ("--initial-balance", "100", "--goal", "50", "--max-loss", "50", "--base-units", "1")


def exact(
    rule,
    unit,
    balance,
    goal,
    loss,
    corner=None,
    *,
    states=10**6,
    work=1e9,
    seconds=60.0,
    progress=None,
):
    """The core's exact figures of one base unit, within the usual limits."""
    return _core.exact(rule, unit, balance, goal, loss, corner, states, work, seconds, progress)


def measured(
    rule,
    units,
    balance,
    goal,
    loss,
    corner=None,
    *,
    sessions=2000,
    seed=1,
    threads=2,
    spins=1e9,
    progress=None,
):
    """The core's Monte Carlo figures of the base units, within the usual limits."""
    return _core.monte_carlo(
        rule, units, balance, goal, loss, corner, sessions, seed, threads, spins, progress
    )


def one_line(stderr):
    """The refusal line, after any notes."""
    lines = [line for line in stderr.splitlines() if not line.startswith("tessaro_planner: note:")]
    assert len(lines) == 1, stderr
    return lines[0]


PRACTICE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "practice")
ROOT = os.path.dirname(PRACTICE)  # the project's folder
WINDOWS = sys.platform == "win32"


def last_row(folder):
    """The last session that the practice table wrote in `folder`."""
    with open(os.path.join(folder, "sessions.csv"), newline="") as file:
        return list(csv.reader(file))[-1]


def load_practice(name):
    """The practice table's module `name` from its file: practice_table
    itself, or another of its modules (the host modules Spinmate and
    Live_Graph, the replay) under the name practice_<name>, so that the
    stand-ins of the same names stay first."""
    sys.path.append(PRACTICE)  # the host modules import practice_table
    try:
        if name == "practice_table":
            return importlib.import_module(name)
        spec = importlib.util.spec_from_file_location(
            f"practice_{name}", os.path.join(PRACTICE, f"{name}.py")
        )
        module = importlib.util.module_from_spec(spec)
        sys.modules[spec.name] = module  # dataclasses look their module up there
        spec.loader.exec_module(module)
        return module
    finally:
        sys.path.remove(PRACTICE)


# The signal of set_timer: SIGALRM where there is one; Windows has none.
TIMER_SIGNAL = getattr(signal, "SIGALRM", None) or signal.SIGBREAK


def set_timer(first, every=0.0):
    """As signal.setitimer(signal.ITIMER_REAL, first, every) on POSIX:
    TIMER_SIGNAL after `first` seconds, then every `every` seconds (none
    after the first when 0); a `first` of 0 stops it. Like a signal from the
    system it needs no interpreter lock, so it reaches native code that holds
    the lock, at that code's own checks for signals. Windows has no such
    timer in the interpreter: there the build's interrupt timer
    ($TESSARO_INTERRUPT_TIMER, tests/cpp/interrupt_timer.cpp) calls
    PyErr_SetInterruptEx from a thread of its own."""
    if hasattr(signal, "setitimer"):
        signal.setitimer(signal.ITIMER_REAL, first, every)
    else:
        _windows_timer().set(first, every, int(TIMER_SIGNAL))


def build_module(variable, name, what):
    """The test module of the build that $`variable` names (`name` is its
    init's name); skips the test, saying `what` it is, where it is not set."""
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"{variable} ({what} of the build) not set")
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@functools.cache
def _windows_timer():
    import atexit
    import ctypes

    timer = build_module(
        "TESSARO_INTERRUPT_TIMER", "tessaro_interrupt_timer", "the interrupt timer module"
    )
    atexit.register(timer.set, 0, 0, 0)  # its thread joined before the interpreter ends
    # The system's ticks 1 ms apart, not 15.6 ms, for timers of a millisecond.
    ctypes.WinDLL("winmm").timeBeginPeriod(1)
    return timer
