"""The planner at its limits: settings far from the usual ones, the work of
both methods bounded, C++ errors as Python ones, nonsense refused on the
command line, and the money figures right to the cent at large balances;
then a property test over random settings of the core and the command line."""

import array
import errno
import json
import math
import os
import re
import signal
import subprocess
import sys
import time
from decimal import Decimal
from fractions import Fraction

import planner_model
import pytest
from conftest import SANITIZED_BUILD
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from support import child_env

from tessaro_planner import NotExact, PlanError, Settings, _core, plan
from tessaro_planner.cli import base_unit_range
from tessaro_planner.plan import notes_on, units_text

# No exact figures (or Monte Carlo without an end) is the answer to settings
# like these; a crash, a hang or an unbounded run never is.
TIMEOUT = 120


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
    return _core.monte_carlo(
        rule, units, balance, goal, loss, corner, sessions, seed, threads, spins, progress
    )


def run_cli(*args, timeout=TIMEOUT, cwd=None):
    return subprocess.run(
        [sys.executable, "-m", "tessaro_planner", *args, "--no-svg"],
        capture_output=True,
        text=True,
        env=child_env(),
        timeout=timeout,
        cwd=cwd,
    )


def one_line(stderr):
    """The refusal line, after any notes."""
    lines = [line for line in stderr.splitlines() if not line.startswith("tessaro_planner: note:")]
    assert len(lines) == 1, stderr
    return lines[0]


# The balances of a session with a loss limit this large lie further apart
# than the exact method indexes: its start too, from a loss limit of
# 2,684,254.57 on.
HUGE = [
    ("simulator", 1, 100, 50, 2_683_593),
    ("live", 1, 100, 50, 2_684_569),
    ("simulator", 1, 100, 50, 3e6),
    ("live", 1, 100, 50, 3e6),
    ("simulator", 1, 1e7, 1e7, 1e7),
    ("live", 1, 1e9, 1e9, 1e9),
]


@pytest.mark.parametrize("case", HUGE, ids=str)
def test_huge_loss_limits_give_no_exact_figures_and_no_crash(case):
    r = exact(*case, states=100_000)
    assert r["method"] is None
    assert r["reason"] in ("more states than max_states", "balances too far apart to index")


@pytest.mark.parametrize(
    "money, method, sessions, words",
    [
        (
            ("100", "50", "3e6"),
            "exact",
            "20000",
            "base unit 1: no exact figures (its balances lie too far",
        ),
        (("100", "50", "3e6"), "auto", "20000", None),
        # Some 160,000 spins a session: a million sessions are far beyond the limit.
        (("1e7", "1e7", "1e7"), "auto", "1000000", "--sessions"),
        (("1e9", "1e9", "1e9"), "exact", "20000", "no exact figures"),
        (("1e9", "1e9", "1e9"), "auto", "20000", "--sessions"),
    ],
)
def test_huge_loss_limits_on_the_command_line(money, method, sessions, words):
    balance, goal, loss = money
    r = run_cli(
        "--initial-balance",
        balance,
        "--goal",
        goal,
        "--max-loss",
        loss,
        "--base-units",
        "1",
        "--method",
        method,
        "--max-states",
        "100000",
        "--sessions",
        sessions,
        "--seed",
        "1",
    )
    if words is None:
        assert r.returncode == 0, r.stderr
        assert " monte-carlo " in r.stdout
    else:
        assert r.returncode == 2, r.stderr
        assert words in one_line(r.stderr)


class TestThreads:
    def test_more_threads_than_are_started_are_capped(self):
        r = measured("simulator", [1, 2], 100, 50, 50, threads=10**6, sessions=50_000)
        assert r["complete"] and 1 <= r["threads"] <= 256
        again = measured("simulator", [1, 2], 100, 50, 50, threads=1, sessions=50_000)
        assert again["figures"] == r["figures"]

    def test_the_command_line_notes_the_cap(self):
        r = run_cli(
            "--initial-balance",
            "100",
            "--goal",
            "50",
            "--max-loss",
            "50",
            "--base-units",
            "1",
            "--method",
            "monte-carlo",
            "--sessions",
            "5000",
            "--threads",
            "100000",
        )
        assert r.returncode == 0, r.stderr
        assert "note: --threads 100000: at most 256 threads are started" in r.stderr

    @pytest.mark.skipif(
        SANITIZED_BUILD is not None or sys.platform != "linux",
        reason="needs Linux's address space limit (the sanitizer maps terabytes)",
    )
    def test_a_system_that_refuses_threads_or_memory_raises_no_cpp_exception(self):
        """Under a small address space the system starts only some threads
        (each wants its stack) and refuses large allocations: the run goes
        on with the threads it has, a run that gets none is OSError (told in
        the user's terms by the plan), and a failed allocation is
        MemoryError."""
        code = (
            "import resource, sys\n"
            "from tessaro_planner import PlanError, Settings, _core, plan\n"
            "soft, hard = resource.getrlimit(resource.RLIMIT_AS)\n"
            "used = int(open('/proc/self/statm').read().split()[0]) * resource.getpagesize()\n"
            "resource.setrlimit(resource.RLIMIT_AS, (used + 4 * 2**20, hard))\n"
            "try:\n"
            "    _core.monte_carlo('simulator', [1, 2], 100, 50, 50, None, 3000, 1, 2, 1e9, None)\n"
            "except OSError as error:\n"
            "    print('OSError', error.errno)\n"
            "try:\n"
            "    plan([1, 2], Settings(100, 50, 50), method='monte-carlo', sessions=3000,"
            " threads=2)\n"
            "except PlanError as error:\n"
            "    print(error.setting, error)\n"
            "resource.setrlimit(resource.RLIMIT_AS, (used + 300 * 2**20, hard))\n"
            "r = _core.monte_carlo('simulator', [1, 2], 100, 50, 50, None, 300000, 1, 256, 1e9,"
            " None)\n"
            "print('threads', r['threads'], r['complete'])\n"
            "try:\n"
            "    _core.exact('simulator', 0.01, 100, 10, 50, None, 10**9, 1e12, 60.0, None)\n"
            "    print('exact')\n"
            "except MemoryError:\n"
            "    print('MemoryError')\n"
        )
        r = subprocess.run(
            [sys.executable, "-c", code],
            capture_output=True,
            text=True,
            env=child_env(),
            timeout=TIMEOUT,
        )
        assert r.returncode == 0, r.stderr
        assert r.stdout.splitlines()[:2] == [
            f"OSError {errno.EAGAIN}",
            "threads the system refused the threads of Monte Carlo ([Errno 11] Resource "
            "temporarily unavailable): ask for fewer with --threads",
        ]
        threads = re.search(r"threads (\d+) True", r.stdout)
        assert threads and 1 <= int(threads.group(1)) < 256, r.stdout
        assert r.stdout.splitlines()[-1] == "MemoryError"


class TestMonteCarloWork:
    # About 387,000 spins a session.
    LONG = (
        "--initial-balance",
        "1e6",
        "--goal",
        "1e5",
        "--max-loss",
        "5e5",
        "--base-units",
        "0.01",
        "--rule",
        "simulator",
    )

    def test_a_run_far_beyond_the_limit_is_refused_before_it_starts(self):
        r = run_cli(*self.LONG, "--seed", "1")
        assert r.returncode == 2
        line = one_line(r.stderr)
        assert line.startswith("tessaro_planner: --sessions: 1,000,000 sessions would take about ")
        fits = int(
            re.search(r"ask for --sessions ([\d,]+) or fewer", line).group(1).replace(",", "")
        )
        per_session = float(re.search(r"\(([\d,]+) a session", line).group(1).replace(",", ""))
        assert 300_000 < per_session < 480_000
        assert fits * per_session <= 1e10 < (fits + 1) * per_session * 1.001

    def test_the_core_stops_at_its_limit_of_spins(self):
        r = measured("simulator", [0.01], 1e6, 1e5, 5e5, sessions=100, spins=1e6)
        assert not r["complete"] and r["figures"] is None
        assert 1e6 < r["spins"] <= 1e6 + 2 * 2**16 * r["threads"]

    def test_a_run_that_outgrows_its_judged_length_is_stopped(self):
        # Too few sessions to judge by a trial: the limit itself stops it.
        with pytest.raises(
            PlanError,
            match=r"Monte Carlo stopped after [\d,]+ spins, the most "
            r"allowed \(max_spins=1000000.0\), with [\d,]+ of 500 sessions played: ask for "
            r"fewer sessions \(sessions\) or allow more spins \(max_spins\)",
        ) as caught:
            plan(
                [0.01],
                Settings(1e6, 1e5, 5e5, "simulator"),
                method="monte-carlo",
                sessions=500,
                seed=1,
                max_spins=1e6,
            )
        assert caught.value.setting == "sessions"

    @pytest.mark.skipif(not hasattr(os, "openpty"), reason="needs a pseudo-terminal")
    @pytest.mark.parametrize(
        "args, label",
        [
            (LONG + ("--sessions", "20000", "--seed", "3"), b"%  Monte Carlo"),
            # Some 10 s of exact work.
            (
                (
                    "--initial-balance",
                    "200",
                    "--goal",
                    "100",
                    "--max-loss",
                    "150",
                    "--base-units",
                    "0.05",
                    "--rule",
                    "simulator",
                    "--method",
                    "exact",
                    "--max-work",
                    "1e10",
                    "--max-seconds",
                    "100",
                ),
                b"%  base unit 0.05: exact",
            ),
        ],
        ids=["monte-carlo", "exact"],
    )
    def test_a_long_run_shows_its_bar_and_stops_on_ctrl_c(self, args, label):
        primary, secondary = os.openpty()
        child = subprocess.Popen(
            [sys.executable, "-m", "tessaro_planner", *args, "--no-svg"],
            stdout=subprocess.PIPE,
            stderr=secondary,
            env=child_env(),
            text=True,
            # Ctrl-C as at a terminal, even where this run was started in the
            # background with the interrupt ignored (which a child inherits).
            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL),
        )
        os.close(secondary)
        seen = b""
        deadline = time.monotonic() + TIMEOUT
        try:
            while label not in seen and time.monotonic() < deadline:
                seen += os.read(primary, 4096)
            assert label in seen
            child.send_signal(signal.SIGINT)
            out, _ = child.communicate(timeout=30)
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()
        rest = b""
        try:
            while True:
                chunk = os.read(primary, 4096)
                if not chunk:
                    break
                rest += chunk
        except OSError:
            pass
        os.close(primary)
        assert child.returncode == 130
        assert b"tessaro_planner: interrupted" in rest
        assert out == ""


class TestExactWork:
    def test_the_clock_bounds_it(self):
        r = exact("simulator", 0.05, 200, 100, 150, work=1e12, seconds=0.05)
        assert r == {"method": None, "reason": "longer than max_seconds"}

    def test_listing_the_states_counts_as_work(self):
        states = exact("simulator", 0.5, 100, 50, 50)["states"]
        # Work for a little less than the listing alone: no round is carried.
        r = exact("simulator", 0.5, 100, 50, 50, work=70 * states - 1)
        assert r == {"method": None, "reason": "more work than max_work"}

    def test_the_work_it_reports_is_within_its_limit(self):
        r = exact("live", 0.5, 100, 50, 50)
        assert r["states"] * 70 < r["work"] <= 1e9
        again = exact("live", 0.5, 100, 50, 50, work=r["work"])
        assert again["method"] == "exact"

    def test_a_refusal_keeps_the_base_units_done_and_names_the_one_not_done(self):
        with pytest.raises(NotExact) as caught:
            plan([2, 1, 0.5, 0.2], Settings(100, 50, 50), method="exact", max_states=2000)
        refusal = caught.value
        assert [r.base_unit for r in refusal.plan.rows] == [2, 1]
        assert all(r.method == "exact" for r in refusal.plan.rows)
        assert str(refusal) == (
            "base unit 0.5: no exact figures (more than 2,000 states): raise "
            "max_states, or leave out method='exact' to measure it by Monte Carlo; "
            "not tried: 0.2"
        )
        assert refusal.setting == "max_states"
        assert refusal.plan.best == 0  # base unit 2, the better of the two

    def test_the_command_line_prints_what_was_done(self):
        argv = (
            "--initial-balance 100 --goal 50 --max-loss 50 --base-units 2 1 0.5 "
            "--method exact --max-work 5e5"
        ).split()
        r = run_cli(*argv)
        assert r.returncode == 2
        rows = [line.split()[0] for line in r.stdout.splitlines() if line[:1].isdigit()]
        assert rows == ["2", "1"]
        assert one_line(r.stderr) == (
            "tessaro_planner: --method exact: base unit 0.5: no exact figures (more work than "
            "500,000 state updates): raise --max-work, or leave out --method exact to "
            "measure it by Monte Carlo"
        )
        r = run_cli(*argv, "--json")
        done = json.loads(r.stdout)
        assert r.returncode == 2 and [row["base_unit"] for row in done["rows"]] == [2, 1]
        assert "best" not in done and done["best_base_unit"] in (2, 1)


def test_the_expected_loss_at_a_large_balance_is_right_to_the_cent():
    """The loss summed exactly in fractions, over the chain in the rule's own
    float arithmetic, against the core's: at a balance of 3.4e10 a product
    of probability and balance is off by a third of a cent."""
    case = ("simulator", 0.01, 3.4e10, 1, 1)
    model = planner_model.exact_figures(*case, tolerance=1e-9, rational=True)
    r = exact(*case)
    assert r["unresolved"] < 1e-12
    assert abs(r["mean_loss"] - float(model["mean_loss"])) < 1e-6
    assert r["mean_loss"] == pytest.approx(0.11207, abs=1e-5)
    # The final balance is the start less the loss, to the cent.
    assert abs(Fraction(r["mean_final_balance"]) - (Fraction(3.4e10) - model["mean_loss"])) < 1e-4
    row = plan([0.01], Settings(3.4e10, 1, 1, "simulator")).rows[0]
    assert f"{row.expected_loss.value:,.2f}" == "0.11"
    assert f"{row.mean_final_balance.value:,.2f}" == "33,999,999,999.89"


def test_the_loss_of_measured_sessions_is_summed_from_the_start():
    r = measured("simulator", [0.01], 3.4e10, 1, 1, sessions=100_000)["figures"][0]
    assert r["mean_loss"] == pytest.approx(0.11207, abs=0.01)
    assert r["mean_final_balance"] == 3.4e10 - r["mean_loss"]


MONEY = ("--initial-balance", "100", "--goal", "50", "--max-loss", "50", "--base-units", "1")


def with_option(option, value):
    """MONEY with `option` set to `value`."""
    args = list(MONEY)
    if option in args:
        args[args.index(option) + 1] = value
        return args
    return args + [option, value]


@pytest.mark.parametrize(
    "args, words",
    [
        (
            TestMonteCarloWork.LONG + ("--seed", "1"),
            r"tessaro_planner: --sessions: 1,000,000 sessions would take about [\d,]+ spins "
            r"\([\d,]+ a session of all the base units\), more than the 10,000,000,000 "
            r"allowed: ask for --sessions [\d,]+ or fewer \(or allow more with --max-spins\)",
        ),
        (
            TestMonteCarloWork.LONG + ("--sessions", "500", "--max-spins", "1e6", "--seed", "1"),
            r"tessaro_planner: --sessions: Monte Carlo stopped after [\d,]+ spins, the most "
            r"allowed \(--max-spins 1,000,000\), with [\d,]+ of 500 sessions played: ask "
            r"for fewer sessions \(--sessions\) or allow more spins \(--max-spins\)",
        ),
        (
            MONEY + ("0.5", "--max-states", "2000", "--sessions", "2000", "--seed", "1"),
            r"base unit 0.5: not exact, more than 2,000 states \(--max-states\)\.",
        ),
        (
            MONEY + ("0.5", "--max-work", "5e5", "--sessions", "2000", "--seed", "1"),
            r"base unit 0.5: not exact, more work than 500,000 state updates \(--max-work\)\.",
        ),
        (
            (
                *("--initial-balance", "200", "--goal", "100", "--max-loss", "150"),
                *("--base-units", "0.05", "--rule", "simulator"),
                *("--max-work", "1e12", "--max-seconds", "0.05", "--sessions", "2000"),
            ),
            r"base unit 0.05: not exact, longer than 0.05 s \(--max-seconds\)\.",
        ),
    ],
    ids=["judged run", "stopped run", "states", "work", "seconds"],
)
def test_the_command_line_names_its_options_and_writes_counts_in_full(args, words):
    """The refusals and notes of the command line name the options the user
    types, and write counts and limits out in full."""
    r = run_cli(*args)
    out = r.stdout + r.stderr
    assert re.search(words, out), out
    assert not re.search(r"\(max_|\de\+\d", out), out


# Each: the option, a value that means nothing, and the words of the refusal.
NONSENSE = [
    ("--goal", "0", "--goal: the goal (the profit that ends a session) must be positive, not 0"),
    ("--goal", "-5", "--goal: the goal (the profit that ends a session) must be positive, not -5"),
    ("--initial-balance", "0", "--initial-balance: the initial balance must be positive, not 0"),
    (
        "--initial-balance",
        "-1.5",
        "--initial-balance: the initial balance must be positive, not -1.5",
    ),
    ("--max-loss", "-1", "--max-loss: the loss limit must not be negative, not -1"),
    (
        "--max-corner",
        "0",
        "--max-corner: the table limit for one corner bet must be positive, not 0",
    ),
    (
        "--max-corner",
        "-2",
        "--max-corner: the table limit for one corner bet must be positive, not -2",
    ),
    ("--base-units", "0", "--base-units: a base unit must be positive, not 0"),
    ("--base-units", "-0.5", "--base-units: a base unit must be positive, not -0.5"),
    ("--base-units", "nan", "--base-units: a base unit must be a finite number, not nan"),
    ("--goal", "inf", "--goal: the goal must be a finite number, not inf"),
    ("--threads", "0", "argument --threads: must be at least 1: '0'"),
    ("--threads", "-3", "argument --threads: must be at least 1: '-3'"),
    ("--max-work", "nan", "argument --max-work: must be a positive finite number: 'nan'"),
    ("--max-work", "-1", "argument --max-work: must be a positive finite number: '-1'"),
    ("--max-work", "inf", "argument --max-work: must be a positive finite number: 'inf'"),
    ("--max-seconds", "0", "argument --max-seconds: must be a positive finite number: '0'"),
    ("--max-spins", "-1e9", "argument --max-spins: must be a positive finite number: '-1e9'"),
    ("--max-states", "0", "argument --max-states: must be at least 1: '0'"),
    ("--sessions", "0", "argument --sessions: must be at least 1: '0'"),
    ("--sessions", "many", "argument --sessions: not a whole number: 'many'"),
    ("--seed", "-1", "--seed: seed must be a whole number from 0 to 18446744073709551615, not -1"),
    (
        "--seed",
        str(2**64),
        "--seed: seed must be a whole number from 0 to 18446744073709551615, not "
        "18446744073709551616",
    ),
    (
        "--goal",
        "-1e3",
        "--goal: the goal (the profit that ends a session) must be positive, not -1,000",
    ),
    ("--max-loss", "-inf", "--max-loss: the loss limit must be a finite number, not -inf"),
    (
        "--base-units",
        "0.001",
        "--base-units: base unit 0.001: the first stake, two base units to "
        "the cent, is 0, so a session never ends: a base unit must be at "
        "least 0.0025",
    ),
    # The native money's bound: the largest amount is named, with what it may be.
    (
        "--initial-balance",
        "3.5e10",
        "--initial-balance: 35,000,000,000 is too large: with base "
        "unit 1, goal 50 and loss limit 50, the initial balance must "
        "be below 34,359,738,267 (the four amounts together must stay "
        "below 34,359,738,368)",
    ),
    (
        "--max-loss",
        "34359738300.5",
        "--max-loss: 34,359,738,300.5 is too large: with base unit 1, "
        "initial balance 100 and goal 50, the loss limit must be "
        "below 34,359,738,217 (the four amounts together must stay "
        "below 34,359,738,368)",
    ),
]


@pytest.mark.parametrize("option, value, words", NONSENSE, ids=lambda v: str(v)[:20])
def test_nonsense_is_refused_in_one_line_naming_the_option(option, value, words):
    r = run_cli(*with_option(option, value))
    assert r.returncode == 2
    assert one_line(r.stderr) == f"tessaro_planner: {words}"
    assert r.stdout == ""


@pytest.mark.parametrize(
    "values, words",
    [
        (("1", "5", "0"), "the step must be positive, not 0"),
        (("1", "5", "-1"), "the step must be positive, not -1"),
        (("2", "1", "0.5"), "the range must not end below its start: 1 is below 2"),
        (
            ("0.01", "1000", "0.01"),
            "0.01 to 1000 in steps of 0.01 gives more than 10,000 base units",
        ),
        # Past the decimals' exponents.
        (
            ("0", "1e999999999", "1e-999999999"),
            "0 to 1E+999999999 in steps of 1E-999999999 gives more than 10,000 base units",
        ),
        # A base unit the range gives is refused as the range's.
        (("0", "1", "0.1"), "a base unit must be positive, not 0"),
        (
            ("0.001", "0.002", "0.001"),
            "base unit 0.001: the first stake, two base units to the cent, is 0, so a session "
            "never ends: a base unit must be at least 0.0025",
        ),
    ],
)
def test_a_range_that_means_nothing_is_refused(values, words):
    r = run_cli("--initial-balance", "100", "--goal", "50", "--max-loss", "50", "--range", *values)
    assert r.returncode == 2
    assert one_line(r.stderr) == f"tessaro_planner: --range: {words}"


@pytest.mark.parametrize(
    "option, value, note",
    [
        ("--max-loss", "0", "the loss limit is 0: no stake fits within it, so no round is played"),
        (
            "--max-loss",
            "150",
            "the loss limit 150 is above the initial balance 100: a session may end below zero",
        ),
        (
            "--max-corner",
            "0.1",
            "base unit 1: the first bet on a corner is above the table limit, "
            "so no round is played",
        ),
        (
            "--base-units",
            "40",
            "base unit 40: the first stake 80 is above the loss limit, so no round is played",
        ),
    ],
)
def test_odd_settings_are_planned_with_a_note(option, value, note):
    r = run_cli(*with_option(option, value))
    assert r.returncode == 0, r.stderr
    assert f"tessaro_planner: note: {note}" in r.stderr.splitlines()


@pytest.mark.parametrize(
    "units, among, words",
    [
        ([1], [1, 2], "base unit 1"),
        ([2, 1], [1, 2, 3], "base units 1 and 2"),
        ([1, 2, 3, 5, 40, 50], [1, 2, 3, 4, 5, 40, 50], "base units 1, 2, 3, 5, 40 and 50"),
        # Past six, runs of the candidates (not of the numbers between).
        (range(1, 8), range(1, 9), "base units 1 to 7 (7 of them)"),
        ([1, 2, 3, 4, 5, 7, 8], range(1, 9), "base units 1 to 5, 7 and 8 (7 of them)"),
        (
            [0.01, 0.02, 0.03, 0.5, 0.6, 0.7, 0.8],
            [0.01, 0.02, 0.03, 0.5, 0.6, 0.7, 0.8, 1],
            ("base units 0.01 to 0.8 (7 of them)"),
        ),
    ],
)
def test_base_units_are_named_briefly(units, among, words):
    assert units_text(list(units), list(among)) == words


def test_a_note_on_many_base_units_is_said_once():
    units = base_unit_range(Decimal("0.01"), Decimal("100"), Decimal("0.01"))
    assert notes_on(units, Settings(100, 50, 50, "live", 25)) == [
        "base units 25.01 to 100.0 (7,500 of them): the first stake (two base units) is above "
        "the loss limit 50, so no round is played",
        "base units 75.02 to 100.0 (2,499 of them): the first bet on a corner is above the "
        "table limit, so no round is played",
    ]
    r = run_cli(
        *("--initial-balance", "100", "--goal", "50", "--max-loss", "50"),
        *("--range", "30", "40", "1", "--no-svg", "--no-progress"),
    )
    assert r.returncode == 0, r.stderr
    assert r.stderr.splitlines() == [
        "tessaro_planner: note: base units 30 to 40 (11 of them): the first stake (two base "
        "units) is above the loss limit 50, so no round is played"
    ]


@pytest.mark.parametrize(
    "args, words",
    [
        ((1, 100, 50, True), "loss limit must be an int or a float, not True"),
        ((1, "100", 50, 50), "initial balance must be an int or a float, not '100'"),
        ((1, 100, float("inf"), 50), "the goal must be a finite number, not inf"),
        (
            (1, 100, 50, 10**20),
            "100,000,000,000,000,000,000 is too large: with base unit 1, initial balance 100 "
            "and goal 50, the loss limit must be below 34,359,738,217 (the four amounts "
            "together must stay below 34,359,738,368)",
        ),
        ((-1, 100, 50, 50), "base unit must be positive, not -1"),
        (
            (1.5, 3e10, 4e9, 1e9),
            "30,000,000,000 is too large: with base unit 1.5, goal 4,000,000,000 and loss "
            "limit 1,000,000,000, the initial balance must be below 29,359,738,366.5 (the "
            "four amounts together must stay below 34,359,738,368)",
        ),
    ],
)
def test_the_core_tells_which_money_value_is_wrong(args, words):
    unit, balance, goal, loss = args
    with pytest.raises(ValueError, match=re.escape(words)):
        exact("simulator", unit, balance, goal, loss)
    with pytest.raises(ValueError, match=re.escape(words)):
        measured("simulator", [unit, 2], balance, goal, loss)


@pytest.mark.parametrize(
    "name, value, words",
    [
        ("max_work", float("nan"), "max_work must be a positive number, not nan"),
        ("max_work", -1.0, "max_work must be a positive number, not -1.0"),
        ("max_work", 0, "max_work must be a positive number, not 0"),
        ("max_seconds", "10", "max_seconds must be a positive number, not '10'"),
        ("max_spins", float("nan"), "max_spins must be a positive number, not nan"),
        ("max_spins", -(10**20), "max_spins must be a positive number, not -100000000000000000000"),
        ("threads", -1, "threads must be a whole number of at least 0, not -1"),
        ("threads", 2.0, "threads must be a whole number of at least 0, not 2.0"),
        ("sessions", True, "sessions must be a whole number of at least 1, not True"),
        ("max_states", 0, "max_states must be a whole number of at least 1, not 0"),
        # Refused, not folded onto 2**64 - 1 or 0.
        ("seed", -1, "seed must be a whole number from 0 to 18446744073709551615, not -1"),
        (
            "seed",
            2**64,
            "seed must be a whole number from 0 to 18446744073709551615, not 18446744073709551616",
        ),
        ("seed", "1", "seed must be an int, not '1'"),
    ],
)
def test_the_core_refuses_limits_that_mean_nothing(name, value, words):
    """One check, one set of words: through the core's functions, its own
    check and the planner's plan alike, the refusal naming its setting."""
    limits = {
        "sessions": 100,
        "threads": 1,
        "max_states": 10**6,
        "max_work": 1e9,
        "max_seconds": 10.0,
        "max_spins": 1e9,
        "seed": 1,
    }
    limits[name] = value
    with pytest.raises(ValueError, match=re.escape(words)) as raised:
        _core.check_limits(**limits)
    assert raised.value.setting == name
    with pytest.raises(ValueError, match=re.escape(words)):
        if name in ("max_work", "max_seconds", "max_states"):
            exact(
                "live",
                1,
                100,
                50,
                50,
                states=limits["max_states"],
                work=limits["max_work"],
                seconds=limits["max_seconds"],
            )
        else:
            measured(
                "live",
                [1],
                100,
                50,
                50,
                sessions=limits["sessions"],
                threads=limits["threads"],
                spins=limits["max_spins"],
                seed=limits["seed"],
            )
    with pytest.raises(PlanError, match=re.escape(words)) as raised:
        plan([1], Settings(100, 50, 50), method="monte-carlo", **limits)
    assert raised.value.setting == name


def test_limits_beyond_every_bound_are_as_good_as_none():
    _core.check_limits(10**30, 10**30, 10**30, 10**400, float("inf"), 10**400, 2**64 - 1)


# The property: random settings of every kind the options accept.
amounts = st.one_of(
    st.integers(min_value=1, max_value=10**4),
    st.floats(min_value=0.01, max_value=1e4, allow_nan=False, allow_infinity=False),
    st.sampled_from([1e6, 1e9, 1.5e10, 3.4e10]),
)
units = st.one_of(
    st.sampled_from([0.01, 0.05, 0.1, 0.25, 1, 2, 5, 100, 1e4]),
    st.floats(min_value=0.005, max_value=500, allow_nan=False, allow_infinity=False),
)
corners = st.one_of(st.none(), st.floats(min_value=0.01, max_value=1e4), st.integers(1, 10**6))


def bounds_of_final_balance(balance, goal, loss, unit):
    """The least and the greatest balance a session can end on: a stake fits
    the loss limit, and the balance goes past the goal by at most a win's
    profit, at most 9 stakes of at most the goal and the loss limit together."""
    start = round(balance, 2)
    low = start - round(loss, 2) - 0.01
    high = start + round(goal, 2) + 9 * (round(goal, 2) + round(loss, 2) + 2 * unit) + 0.01
    return low, high


def check_figures(f, low, high, exact_method):
    probabilities = [f["p_goal"], f["p_loss_limit"], f["p_table_limit"]]
    assert all(0 <= p <= 1 for p in probabilities), probabilities
    assert sum(probabilities) == pytest.approx(1.0, abs=1e-9 if exact_method else 1e-12)
    assert low - 1e-6 * abs(low) <= f["mean_final_balance"] <= high + 1e-6 * abs(high)
    assert f["mean_spins"] >= 0 and f["p95_spins"] >= 0


@settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(
    rule=st.sampled_from(["simulator", "live"]),
    balance=amounts,
    goal=amounts,
    loss=amounts,
    unit=units,
    corner=corners,
    threads=st.sampled_from([0, 1, 3, 7, 300, 10**9]),
    states=st.integers(1, 20_000),
    work=st.sampled_from([1.0, 1e4, 1e6, 1e7, math.inf]),
    seconds=st.sampled_from([1e-9, 0.01, 1.0]),  # the first: give way at once
)
def test_the_core_over_random_settings(
    rule, balance, goal, loss, unit, corner, threads, states, work, seconds
):
    if abs(unit) + abs(balance) + abs(goal) + abs(loss) >= 2**35:
        with pytest.raises(ValueError, match="too large"):
            exact(rule, unit, balance, goal, loss, corner)
        return
    low, high = bounds_of_final_balance(balance, goal, loss, unit)
    try:
        r = exact(
            rule, unit, balance, goal, loss, corner, states=states, work=work, seconds=seconds
        )
    except ValueError as error:
        assert "first stake" in str(error)
        return
    if r["method"] == "exact":
        check_figures(r, low, high, True)
        assert r["unresolved"] < 1e-12
    # Bounded however long its sessions: a limit of spins that stops it soon.
    m = measured(
        rule, [unit], balance, goal, loss, corner, sessions=200, threads=threads, spins=2e6
    )
    if m["complete"]:
        check_figures(m["figures"][0], low, high, False)
    else:
        assert m["spins"] > 2e6


options_values = st.sampled_from(
    ["100", "50", "0", "-1", "1e9", "3.4e10", "0.01", "2.5", "7", "nan", "x", "1e-9", "0.004", "20"]
)


@settings(max_examples=25, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(
    balance=options_values,
    goal=options_values,
    loss=options_values,
    unit=options_values,
    corner=st.one_of(st.none(), options_values),
    rule=st.sampled_from(["live", "simulator"]),
    method=st.sampled_from(["auto", "exact", "monte-carlo"]),
    threads=st.sampled_from(["1", "3", "0", "100000"]),
    limits=st.sampled_from(
        [
            ("--max-states", "500"),
            ("--max-work", "1e6"),
            ("--max-spins", "1e6"),
            ("--max-seconds", "0.5"),
            ("--sessions", "300"),
        ]
    ),
)
def test_the_command_line_over_random_settings(
    balance, goal, loss, unit, corner, rule, method, threads, limits
):
    args = [
        "--initial-balance",
        balance,
        "--goal",
        goal,
        "--max-loss",
        loss,
        "--base-units",
        unit,
        "--rule",
        rule,
        "--method",
        method,
        "--threads",
        threads,
        "--sessions",
        "300",
        "--max-spins",
        "1e7",
        "--max-work",
        "1e7",
        "--max-seconds",
        "2",
        *limits,
        "--json",
        "--seed",
        "1",
    ]
    if corner is not None:
        args += ["--max-corner", corner]
    r = run_cli(*args, timeout=TIMEOUT)
    assert r.returncode in (0, 2), r.stderr
    assert "Traceback" not in r.stderr
    if r.returncode == 2:
        line = one_line(r.stderr)
        assert re.match(r"tessaro_planner: (argument )?--[a-z]", line), line
        return
    data = json.loads(r.stdout)
    for row in data["rows"]:
        p = [
            row["p_goal"]["value"],
            row["p_loss_limit"]["value"],
            (row["p_table_limit"] or {"value": 0.0})["value"],
        ]
        assert all(0 <= v <= 1 for v in p) and sum(p) == pytest.approx(1.0, abs=1e-9)
        low, high = bounds_of_final_balance(float(balance), float(goal), float(loss), float(unit))
        value = row["mean_final_balance"]["value"]
        assert low - 1e-6 * abs(low) <= value <= high + 1e-6 * abs(high)


def test_each_sessions_final_balance_is_bounded_like_the_run():
    """The sessions whose final balances the outlook replays are those of a
    Monte Carlo run of the same seed, within the same limit of spins."""

    def finals(unit, balance, goal, loss, sessions, spins):
        return _core.final_balances(
            "simulator", unit, balance, goal, loss, None, sessions, 1, 2, spins, None
        )

    # Some 380,000 spins a session: 50 of them go past 1e5 spins.
    assert finals(0.01, 1e6, 1e5, 5e5, 50, 1e5) is None
    raw = finals(1, 100, 50, 50, 300, 1e9)
    got = array.array("q", raw)
    run = measured("simulator", [1], 100, 50, 50, sessions=300, seed=1)
    assert len(got) == 300
    assert sum(got) / 300 / 100 == pytest.approx(run["figures"][0]["mean_final_balance"], abs=1e-9)
    with pytest.raises(ValueError, match="max_spins"):
        finals(1, 100, 50, 50, 300, float("nan"))
