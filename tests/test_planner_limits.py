"""The planner at its limits: settings far from the usual ones, the work of
both methods bounded (and named by the options that bound it), C++ errors
as Python ones, and the money figures right to the cent at large balances;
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
from fractions import Fraction

import planner_model
import pytest
from conftest import SANITIZED_BUILD
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from support import MONEY, child_env, exact, measured, one_line

from tessaro_planner import NotExact, PlanError, Settings, _core, plan

# No exact figures (or Monte Carlo without an end) is the answer to settings
# like these; a crash, a hang or an unbounded run never is.
TIMEOUT = 120


def run_cli(*args, timeout=TIMEOUT, cwd=None):
    return subprocess.run(
        [sys.executable, "-m", "tessaro_planner", *args, "--no-svg"],
        capture_output=True,
        text=True,
        env=child_env(),
        timeout=timeout,
        cwd=cwd,
    )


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
    assert isinstance(r, _core.NoExact)
    assert r.reason in ("max_states", "too_wide")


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
        assert r.complete and 1 <= r.threads <= 256
        again = measured("simulator", [1, 2], 100, 50, 50, threads=1, sessions=50_000)
        assert again.figures == r.figures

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
            "from tessaro_planner.commands.plan import main\n"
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
            "print('status', main(['--initial-balance', '100', '--goal', '50', '--max-loss', '50',"
            " '--base-units', '1', '2', '--method', 'monte-carlo', '--sessions', '3000',"
            " '--threads', '2', '--no-svg', '--no-progress']))\n"
            "resource.setrlimit(resource.RLIMIT_AS, (used + 300 * 2**20, hard))\n"
            "r = _core.monte_carlo('simulator', [1, 2], 100, 50, 50, None, 300000, 1, 256, 1e9,"
            " None)\n"
            "print('threads', r.threads, r.complete)\n"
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
        # plan() in plain words; the command line names its option.
        assert r.stdout.splitlines()[:3] == [
            f"OSError {errno.EAGAIN}",
            "threads the system refused the threads of Monte Carlo ([Errno 11] Resource "
            "temporarily unavailable): ask for fewer threads",
            "status 2",
        ]
        assert r.stderr.splitlines() == [
            "tessaro_planner: --threads: the system refused the threads of Monte Carlo "
            "([Errno 11] Resource temporarily unavailable): ask for fewer with --threads"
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
        assert not r.complete and r.figures is None
        assert 1e6 < r.spins <= 1e6 + 2 * 2**16 * r.threads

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
        assert r == _core.NoExact(["max_seconds"])

    def test_listing_the_states_counts_as_work(self):
        states = exact("simulator", 0.5, 100, 50, 50).states
        # Work for a little less than the listing alone: no round is carried.
        r = exact("simulator", 0.5, 100, 50, 50, work=70 * states - 1)
        assert r == _core.NoExact(["max_work"])

    def test_the_work_it_reports_is_within_its_limit(self):
        r = exact("live", 0.5, 100, 50, 50)
        assert r.states * 70 < r.work <= 1e9
        again = exact("live", 0.5, 100, 50, 50, work=r.work)
        assert again.method == "exact"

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
    assert r.unresolved < 1e-12
    assert abs(r.mean_loss - float(model["mean_loss"])) < 1e-6
    assert r.mean_loss == pytest.approx(0.11207, abs=1e-5)
    # The final balance is the start less the loss, to the cent.
    assert abs(Fraction(r.mean_final_balance) - (Fraction(3.4e10) - model["mean_loss"])) < 1e-4
    row = plan([0.01], Settings(3.4e10, 1, 1, "simulator")).rows[0]
    assert f"{row.expected_loss.value:,.2f}" == "0.11"
    assert f"{row.mean_final_balance.value:,.2f}" == "33,999,999,999.89"


def test_the_loss_of_measured_sessions_is_summed_from_the_start():
    r = measured("simulator", [0.01], 3.4e10, 1, 1, sessions=100_000).figures[0]
    assert r.mean_loss == pytest.approx(0.11207, abs=0.01)
    assert r.mean_final_balance == 3.4e10 - r.mean_loss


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
    probabilities = [f.p_goal, f.p_loss_limit, f.p_table_limit]
    assert all(0 <= p <= 1 for p in probabilities), probabilities
    assert sum(probabilities) == pytest.approx(1.0, abs=1e-9 if exact_method else 1e-12)
    assert low - 1e-6 * abs(low) <= f.mean_final_balance <= high + 1e-6 * abs(high)
    assert f.mean_spins >= 0 and f.p95_spins >= 0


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
    if isinstance(r, _core.ExactFigures):
        check_figures(r, low, high, True)
        assert r.unresolved < 1e-12
    # Bounded however long its sessions: a limit of spins that stops it soon.
    m = measured(
        rule, [unit], balance, goal, loss, corner, sessions=200, threads=threads, spins=2e6
    )
    if m.complete:
        check_figures(m.figures[0], low, high, False)
    else:
        assert m.spins > 2e6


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
    assert sum(got) / 300 / 100 == pytest.approx(run.figures[0].mean_final_balance, abs=1e-9)
    with pytest.raises(ValueError, match="max_spins"):
        finals(1, 100, 50, 50, 300, float("nan"))
