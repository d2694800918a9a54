"""The planner: its exact figures against a plain Python chain and against
the simulator itself, its Monte Carlo figures against the exact ones, the
shared spins, numpy's numbers planned as Python's, the progress it reports,
the core's binding errors, its command line and its chart, nothing added to
the host modules, and no leak."""

import dataclasses
import json
import math
import random
import subprocess
import sys
import types
import xml.etree.ElementTree as ET

import numpy as np
import planner_model
import pytest
from leaks import assert_no_leak
from support import child_env, ready_table, run_cli

import Tessaro
from tessaro_planner import PlanError, Settings, _core, plan, wilson
from tessaro_planner.commands.plan import base_unit_range
from tessaro_planner.views import plan_report as report

FIGURES = ("p_goal", "p_loss_limit", "p_table_limit", "mean_final_balance", "mean_spins")


def exact(rule, base_unit, initial_balance, goal, max_loss, max_corner=None, **limits):
    return _core.exact(
        rule,
        base_unit,
        initial_balance,
        goal,
        max_loss,
        max_corner,
        limits.get("max_states", 10**6),
        limits.get("max_work", 1e9),
        limits.get("max_seconds", 60.0),
        None,
    )


def measured(
    rule,
    base_units,
    initial_balance,
    goal,
    max_loss,
    max_corner=None,
    *,
    sessions=20_000,
    seed=1,
    threads=0,
):
    return _core.monte_carlo(
        rule,
        base_units,
        initial_balance,
        goal,
        max_loss,
        max_corner,
        sessions,
        seed,
        threads,
        1e12,
        None,
    )


# Settings small enough for the plain Python chain: both rules, int and float
# money, values off two places, the table limit, sessions that never start.
EXACT_CASES = [
    ("simulator", 1, 100, 50, 50, None),
    ("simulator", 2.5, 100, 50, 50, None),
    ("simulator", 0.333, 30, 10.006, 15, None),
    ("live", 1, 100, 50, 50, None),
    ("live", 0.5, 20, 10, 10, None),
    ("live", 0.7, 100.004, 30, 25, 3.5),
    ("live", 2, 100, 50, 50, 4),
    ("simulator", 5, 100, 0, 50, None),  # the goal is reached before any round
    ("simulator", 1, 100, 50, 1, None),  # the first stake does not fit the loss limit
    ("live", 3, 100, 50, 50, 0.5),  # the first stake is over the table limit
]


@pytest.mark.parametrize("case", EXACT_CASES, ids=str)
def test_exact_figures_are_those_of_the_chain_in_python_arithmetic(case):
    expected = planner_model.exact_figures(*case)
    got = exact(*case)
    assert got.method == "exact"
    for name in FIGURES:
        assert getattr(got, name) == pytest.approx(expected[name], rel=1e-9, abs=1e-9), name
    assert got.p95_spins == expected["p95_spins"]
    assert got.unresolved < 1e-12
    total = got.p_goal + got.p_loss_limit + got.p_table_limit
    assert total == pytest.approx(1.0, abs=1e-12)
    # The distribution of the final balance, in cents, lowest first.
    finals = {}
    for balance, p in expected["final"].items():
        finals[round(balance * 100)] = finals.get(round(balance * 100), 0.0) + p
    assert got.final_cents == sorted(finals)
    assert got.final_probability == pytest.approx(
        [finals[c] for c in sorted(finals)], rel=1e-9, abs=1e-15
    )


@pytest.mark.parametrize(
    "base_unit, initial_balance, goal, max_loss",
    [
        (2, 100, 50, 50),
        (1, 100, 50, 50),
        (5, 1000, 100, 500),
    ],
)
def test_exact_figure_of_the_simulators_rule_against_long_runs_of_the_simulator(
    base_unit, initial_balance, goal, max_loss
):
    p = exact("simulator", base_unit, initial_balance, goal, max_loss).p_goal
    random.seed(20261223)
    n = 100_000
    reached = sum(
        Tessaro.Tessaro_Simulator(base_unit, initial_balance, goal, max_loss) == "yes"
        for _ in range(n)
    )
    low, high = wilson(reached, n, z=3.2905)  # 99.9 %
    assert low <= p <= high, (reached / n, p)


def test_exact_figures_of_the_live_rule_against_live_sessions(host, module_globals):
    """Whole sessions of Tessaro_Strategy on a scripted table whose spins are
    random and whose cycles draw their squares at random: what they reach,
    end with and last agrees with the live rule's exact figures. A corner
    limit of 6 ends a session at the second climb's level 3 (a stake of 60),
    the loss limit ends others before it."""
    rng = random.Random(20261223)
    rows, spins = [], []
    ready_table(
        host,
        module_globals,
        max_bets=[(1, 2, 3, 6)],
        result_check=lambda c, t, w: rng.randint(0, 36),
        save_data=lambda row: rows.append(row),
        save_balance=lambda values: spins.append(values[-1]),
    )
    module_globals.random = types.SimpleNamespace(choice=rng.choice)
    module_globals.time = types.SimpleNamespace(sleep=lambda s: None, time=lambda: 0.0)
    n = 4000
    for _ in range(n):
        host.trace.clear()
        Tessaro.Tessaro_Strategy("c", "t", "EUR", 2, 200, 30, 100, None, "to@x", "v", False)
    p = exact("live", 2, 200, 30, 100, 6)
    assert 0.05 < p.p_table_limit and 0.05 < p.p_loss_limit
    low, high = wilson(sum(row[7] == "Won" for row in rows), n, z=3.2905)  # 99.9 %
    assert low <= p.p_goal <= high
    finals = [row[6] for row in rows]
    mean = sum(finals) / n
    sd = math.sqrt(sum((x - mean) ** 2 for x in finals) / (n - 1))
    assert abs(mean - p.mean_final_balance) <= 3.2905 * sd / math.sqrt(n)
    # Every second entry of the spin series is a session's last point, spin - 1.
    counts = spins[::2]
    mean_spins = sum(counts) / n
    sd = math.sqrt(sum((x - mean_spins) ** 2 for x in counts) / (n - 1))
    assert abs(mean_spins - p.mean_spins) <= 3.2905 * sd / math.sqrt(n)


# Settings where both methods run, both rules, the table limit ending some.
BOTH_METHODS = [
    Settings(100, 50, 50, "simulator"),
    Settings(100, 50, 50, "live"),
    Settings(100, 50, 50, "live", max_corner=2),
    Settings(1000, 100, 500, "live", max_corner=20),
]


@pytest.mark.parametrize("settings", BOTH_METHODS, ids=str)
def test_monte_carlo_figures_agree_with_the_exact_ones(settings):
    # Eighteen figures per setting: each within its 95 % interval would fail
    # somewhere nearly every time, so each must lie within twice its interval
    # (about four standard errors); how often the 95 % interval itself covers
    # the exact figure is the next test's.
    units = [1, 2, 5]
    exact_plan = plan(units, settings, method="exact")
    mc_plan = plan(units, settings, method="monte-carlo", sessions=200_000, seed=8)
    for e, m in zip(exact_plan.rows, mc_plan.rows):
        assert (e.method, m.method) == ("exact", "monte-carlo")
        for name in (
            "p_goal",
            "p_loss_limit",
            "p_table_limit",
            "mean_final_balance",
            "expected_loss",
            "mean_spins",
        ):
            exact_figure, figure = getattr(e, name), getattr(m, name)
            if exact_figure is None:
                assert figure is None and settings.rule == "simulator"
                continue
            width = figure.high - figure.low
            assert figure.low - width / 2 <= exact_figure.value <= figure.high + width / 2, (
                m.base_unit,
                name,
            )
        assert m.p95_spins == pytest.approx(e.p95_spins, abs=1)


def test_the_intervals_cover_the_exact_figure_95_times_in_100():
    settings = ("live", [2], 100, 50, 50, 4)
    p = exact("live", 2, 100, 50, 50, 4)
    covered = {"p_goal": 0, "mean_final_balance": 0}
    runs = 200
    for seed in range(runs):
        f = measured(*settings, sessions=4000, seed=seed).figures[0]
        low, high = wilson(f.goal_count, f.sessions)
        covered["p_goal"] += low <= p.p_goal <= high
        half = 1.959964 * f.sd_final_balance / math.sqrt(f.sessions)
        covered["mean_final_balance"] += abs(f.mean_final_balance - p.mean_final_balance) <= half
    # At least 180 of 200 unless the intervals are too narrow or biased
    # (a calibrated interval falls below that once in 400 runs).
    assert all(c >= 180 for c in covered.values()), covered
    assert all(c < runs for c in covered.values()), covered


@pytest.mark.parametrize("n", [3, 6, 10, 12, 1000])
def test_the_wilson_interval_holds_a_proportion_of_none_or_all(n):
    # The ends fall on p itself, where rounding would put them a hair past.
    for successes in (0, n):
        low, high = wilson(successes, n)
        assert low <= successes / n <= high


class TestSharedSpins:
    UNITS = [1, 2, 0.5]

    @staticmethod
    def but_threads(run):
        return {name: getattr(run, name) for name in run.__match_args__ if name != "threads"}

    def test_a_seed_repeats_its_figures_whatever_the_threads(self):
        one = measured("live", self.UNITS, 100, 50, 50, 3, seed=5, threads=1)
        three = measured("live", self.UNITS, 100, 50, 50, 3, seed=5, threads=3)
        assert (one.threads, three.threads) == (1, 3)
        assert self.but_threads(one) == self.but_threads(three)
        other = measured("live", self.UNITS, 100, 50, 50, 3, seed=6)
        assert self.but_threads(other) != self.but_threads(one)

    def test_a_base_unit_plays_the_same_sessions_in_any_company(self):
        alone = measured("simulator", [2], 100, 50, 50, seed=9).figures[0]
        together = measured("simulator", [0.5, 2, 1], 100, 50, 50, seed=9).figures[1]
        for name in FIGURES + ("goal_count", "p95_spins", "sd_spins"):
            assert getattr(alone, name) == getattr(together, name), name

    def test_the_same_base_unit_twice_differs_by_nothing(self):
        r = measured("simulator", [1, 1], 100, 50, 50, seed=2)
        assert r.figures[0] == r.figures[1]
        assert [f.won_not_best for f in r.figures] == [0, 0]

    def test_paired_differences_are_measured_more_closely_than_the_figures(self):
        # Base units one cent apart play nearly the same sessions: the paired
        # interval of their difference is far narrower than their own.
        result = plan(
            [1, 1.01],
            Settings(100, 50, 50, "simulator"),
            method="monte-carlo",
            sessions=100_000,
            seed=4,
        )
        worse = min(result.rows, key=lambda r: r.p_goal.value)
        own = sum((r.p_goal.high - r.p_goal.low) / 2 for r in result.rows)
        paired = (worse.vs_best.high - worse.vs_best.low) / 2
        assert paired < own / 3, (paired, own)

    def test_beyond_256_base_units_nothing_is_paired(self):
        units = [round(1 + k / 100, 2) for k in range(257)]
        result = plan(units, Settings(100, 50, 50), method="monte-carlo", sessions=50, seed=1)
        assert all(r.vs_best is None for r in result.rows)
        assert "vs best" not in report.render(result)


class TestMethods:
    def test_auto_measures_what_does_not_fit_and_says_why(self):
        result = plan([5, 0.5], Settings(100, 50, 50), max_states=1000, sessions=10_000, seed=1)
        assert [r.method for r in result.rows] == ["exact", "monte-carlo"]
        assert result.rows[1].why_not_exact == "more than 1,000 states (max_states)"
        assert result.seed == 1 and result.rows[1].sessions == 10_000
        assert result.rows[0].states < 1000

    @pytest.mark.parametrize(
        "units, settings, tried, untried",
        [
            # 0.5 gives way on its states: 0.2 and 0.1, smaller, are not
            # tried; 5 and 2, larger, are, wherever they stand.
            ([0.5, 5, 0.2, 2, 0.1], Settings(100, 50, 50), [5, 2, 0.5], [0.2, 0.1]),
            # No exact index for any of them: no limit was reached, so each
            # is tried.
            ([2, 1, 0.5], Settings(100, 50, 3e6, "simulator"), [2, 1, 0.5], []),
        ],
        ids=["a limit", "no limit"],
    )
    def test_auto_tries_no_smaller_base_unit_once_one_gave_way_on_a_limit(
        self, monkeypatch, units, settings, tried, untried
    ):
        calls = []
        core_exact = _core.exact

        def counted(rule, base_unit, *rest):
            calls.append(base_unit)
            return core_exact(rule, base_unit, *rest)

        monkeypatch.setattr(_core, "exact", counted)
        result = plan(units, settings, max_states=1000, sessions=2000, seed=1)
        assert calls == tried
        rows = {r.base_unit: r for r in result.rows}
        why = (
            "not tried, since the larger base unit 0.5 was not: more than 1,000 states (max_states)"
        )
        assert [u for u in units if rows[u].why_not_exact == why] == untried
        assert all(rows[u].method == "monte-carlo" for u in untried)
        if untried:
            assert f"base units 0.2 and 0.1: not exact, {why}." in report.render(result)

    def test_too_much_work_also_gives_way(self):
        r = exact("simulator", 0.5, 100, 50, 50, max_work=1000)
        assert r == _core.NoExact(["max_work"])

    def test_exact_only_refuses_what_does_not_fit(self):
        with pytest.raises(
            PlanError, match=r"base unit 0.5: no exact figures \(more than 1,000 states"
        ):
            plan([5, 0.5], Settings(100, 50, 50), method="exact", max_states=1000)

    def test_the_best_row_has_the_highest_probability(self):
        result = plan([5, 2, 1], Settings(100, 50, 50, "simulator"))
        assert result.best == 2  # 35.4 % against 28.8 and 30.8
        assert result.seed is None


@pytest.mark.parametrize(
    "units, settings, limits",
    [
        ([np.float64(1.0)], Settings(100, 50, 50), {}),
        (np.array([0.5, 2]), Settings(100, 50, 50, "live", np.float32(25)), {}),
        ([np.int64(1)], Settings(np.int32(100), np.float64(50), np.uint16(50), "simulator"), {}),
        (
            np.array([1, 2]),
            Settings(100, 50, 50),
            {"method": "monte-carlo", "sessions": np.int64(2000), "seed": np.uint64(7)},
        ),
    ],
    ids=["float64", "array", "scalars", "monte-carlo"],
)
def test_numpy_numbers_are_planned_as_the_same_python_numbers(units, settings, limits):
    def plain(x):
        return x.item() if isinstance(x, np.generic) else x

    python = Settings(*(plain(getattr(settings, f)) for f in Settings.__dataclass_fields__))
    python_limits = {key: plain(value) for key, value in limits.items()}
    expected = plan([plain(u) for u in units], python, **python_limits)
    got = plan(units, settings, **limits)
    assert got == expected
    assert all(type(r.base_unit) in (int, float) for r in got.rows)
    assert json.dumps(dataclasses.asdict(got.settings)) == json.dumps(dataclasses.asdict(python))


def test_a_goal_that_is_never_at_risk_needs_no_zero_stake_check():
    # The session ends before its first round, so a zero stake is harmless.
    assert exact("simulator", 0.001, 100, 0, 50).p_goal == 1.0


def test_core_binding_and_argument_errors():
    with pytest.raises(
        TypeError, match=r"exact\(\) takes exactly 10 positional arguments \(9 given\)"
    ):
        _core.exact("live", 1, 100, 50, 50, None, 10, 1e9, 10.0)
    with pytest.raises(ValueError, match="sessions must be a whole number of at least 1"):
        measured("live", [1], 100, 50, 50, sessions=0)
    with pytest.raises(ValueError, match="no base unit to plan for"):
        measured("live", [], 100, 50, 50)


@pytest.mark.parametrize("method", ["exact", "monte-carlo"])
@pytest.mark.parametrize("error", [KeyboardInterrupt, ZeroDivisionError])
def test_an_error_of_the_progress_callback_stops_the_work(method, error):
    calls = []

    def progress(label, share):
        calls.append(share)
        if share < 1.0:
            raise error("stop")

    with pytest.raises(error, match="stop"):
        plan([0.1], Settings(100, 50, 50), method=method, sessions=2_000_000, progress=progress)
    assert calls[0] < 1.0


def test_progress_runs_from_nothing_to_all():
    shares = []
    plan(
        [0.2, 1],
        Settings(100, 50, 50),
        max_states=10_000,
        sessions=50_000,
        seed=3,
        progress=lambda label, share: shares.append((label, share)),
    )
    values = [s for _, s in shares]
    assert values == sorted(values) and values[-1] == 1.0
    assert {label for label, _ in shares} >= {"base unit 1: exact", "Monte Carlo"}


def test_base_unit_ranges_count_in_decimals():
    from decimal import Decimal as D

    assert base_unit_range(D("0.1"), D("0.5"), D("0.1")) == [0.1, 0.2, 0.3, 0.4, 0.5]
    assert base_unit_range(D("1"), D("5"), D("2")) == [1, 3, 5]
    assert all(type(u) is int for u in base_unit_range(D("1"), D("5"), D("2")))
    with pytest.raises(PlanError, match="the step must be positive, not 0"):
        base_unit_range(D("1"), D("5"), D("0"))


class TestCommandLine:
    MONEY = ("--initial-balance", "100", "--goal", "50", "--max-loss", "50")

    def test_help(self, tmp_path):
        r = run_cli("--help", cwd=tmp_path)
        assert r.returncode == 0
        for option in (
            "--initial-balance",
            "--base-units",
            "--range",
            "--rule",
            "--sessions",
            "--seed",
            "--max-corner",
            "--svg",
        ):
            assert option in r.stdout

    def test_a_plan_on_the_terminal_and_in_a_chart(self, tmp_path):
        r = run_cli(
            *self.MONEY,
            "--base-units",
            "0.5",
            "1",
            "2",
            "--max-states",
            "2000",
            "--sessions",
            "20000",
            "--seed",
            "11",
            "--max-corner",
            "10",
            cwd=tmp_path,
        )
        assert r.returncode == 0, r.stderr
        out = r.stdout
        assert "live session's rule" in out and "table limit for one corner bet 10" in out
        assert "P(goal)" in out and "P(table limit)" in out and "95% spins" in out
        table = out.split("\n\n")[1]
        lines = {line.split()[0]: line for line in table.splitlines() if line[:1].isdigit()}
        assert " exact " in lines["1"] and " monte-carlo " in lines["0.5"]
        assert "seed 11 (--seed 11 repeats them)" in out
        assert "base unit 0.5: not exact, more than 2,000 states (--max-states)." in out
        svg = ET.parse(tmp_path / "tessaro_plan.svg").getroot()
        assert svg.tag == "{http://www.w3.org/2000/svg}svg"
        texts = [t.text for t in svg.iter("{http://www.w3.org/2000/svg}text")]
        assert "exact" in texts and "Monte Carlo, with its 95% interval" in texts
        assert "Monte Carlo: 20,000 sessions per base unit, seed 11" in texts
        titles = [t.text for t in svg.iter("{http://www.w3.org/2000/svg}title")]
        assert any(
            t.startswith("base unit 0.5 (monte-carlo, 20,000 sessions): P(goal)")
            and "95% interval" in t
            for t in titles
        )
        assert any(t.startswith("base unit 1 (exact): P(goal)") for t in titles)

    def test_json_and_the_simulators_rule(self, tmp_path):
        r = run_cli(
            *self.MONEY,
            "--base-units",
            "1",
            "--rule",
            "simulator",
            "--json",
            "--no-svg",
            "--max-corner",
            "5",
            cwd=tmp_path,
        )
        assert r.returncode == 0, r.stderr
        assert "--max-corner is left out: the simulator's rule has no table limit" in r.stderr
        data = json.loads(r.stdout)
        row = data["rows"][0]
        assert row["method"] == "exact" and row["p_table_limit"] is None
        assert row["p_goal"]["value"] == pytest.approx(exact("simulator", 1, 100, 50, 50).p_goal)
        assert not (tmp_path / "tessaro_plan.svg").exists()

    @pytest.mark.parametrize(
        "args, message",
        [
            (("--base-units", "0.001"), "first stake"),
            (("--base-units", "x"), "not a number: 'x'"),
            (("--range", "1", "0", "1"), "must not end below its start"),
            (("--base-units", "1", "--sessions", "0"), "must be at least 1"),
            (
                ("--base-units", "1", "--threads", "-1"),
                "argument --threads: must be at least 1: '-1'",
            ),
        ],
    )
    def test_errors_are_told_plainly(self, tmp_path, args, message):
        r = run_cli(*self.MONEY, *args, "--no-svg", cwd=tmp_path)
        assert r.returncode == 2
        assert message in r.stderr
        assert "Traceback" not in r.stderr


def test_the_planner_adds_nothing_to_the_host_modules(tmp_path):
    code = (
        "import sys, Tessaro\n"
        "before = dict(vars(Tessaro))\n"
        "import tessaro_planner\n"
        "tessaro_planner.plan([1], tessaro_planner.Settings(100, 50, 50))\n"
        "assert vars(Tessaro) == before\n"
        "assert 'Add_strategy_Tessaro' not in sys.modules\n"
        "print('ok')\n"
    )
    r = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, cwd=tmp_path, env=child_env()
    )
    assert r.stdout == "ok\n", r.stderr
    code = "import sys, tessaro_planner; print(sorted(m for m in sys.modules if 'Tessaro' in m))"
    r = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, cwd=tmp_path, env=child_env()
    )
    assert r.stdout == "[]\n", r.stderr


@pytest.mark.parametrize(
    "call",
    [
        lambda: exact("live", 1, 100, 50, 50, 4),
        lambda: exact("live", 0.5, 100, 50, 50, max_states=100),
        lambda: measured("simulator", [1, 2], 100, 50, 50, sessions=500),
        lambda: exact("live", 0.001, 100, 50, 50),
        lambda: _core.monte_carlo(
            "live", [1], 100, 50, 50, None, 100, 1, 1, 1e9, lambda share: 1 / 0
        ),
        lambda: _core.final_balances("live", 1, 100, 50, 50, 4, 500, 1, 2, 1e9, None),
    ],
    ids=["exact", "no fit", "monte-carlo", "zero stake", "failing callback", "final balances"],
)
def test_no_leak(call):
    assert_no_leak(call)
