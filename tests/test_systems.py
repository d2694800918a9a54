"""The classic systems beside Tessaro: each one's exact figures against a
plain Python model of its written rule, against the ceiling no strategy
passes and, where one exists, against its closed form; Monte Carlo's
figures the same on any number of threads and from the same seed; and the
refusals, in the words of Tessaro's plan."""

import math

import hypothesis
import pytest
import systems_model
from hypothesis import given
from hypothesis import strategies as st

from tessaro_planner import _core
from tessaro_planner.figures.optimal import ceiling
from tessaro_planner.figures.plan import NotExact
from tessaro_planner.figures.rows import EXACT, MONTE_CARLO
from tessaro_planner.figures.systems import SYSTEMS, system_plan
from tessaro_planner.settings.rules import PlanError, Settings

KEYS = [s.key for s in SYSTEMS]
LIMITS = (10**6, 1e9, 30.0)


def exact(system, base_unit, initial_balance, goal, max_loss, max_table=None):
    r = _core.system_exact(
        system, base_unit, initial_balance, goal, max_loss, max_table, *LIMITS, None
    )
    assert isinstance(r, _core.ExactFigures), r
    return r


def test_the_systems_are_those_a_user_types():
    assert KEYS == [
        "flat",
        "martingale",
        "martingale-dozens",
        "paroli",
        "dalembert",
        "fibonacci",
        "labouchere",
        "oscar",
    ]
    assert {s.bet for s in SYSTEMS} == {"even money", "dozen"}
    assert [s.key for s in SYSTEMS if s.bet == "dozen"] == ["martingale-dozens"]


# (base unit, initial balance, goal, loss limit, table limit): whole units,
# a base unit of cents, and a table limit that stops the progressions.
MODEL_SETTINGS = [
    pytest.param((1, 100, 10, 20, None), id="units"),
    pytest.param((0.5, 50, 3, 8.5, None), id="half-units"),
    pytest.param((2.5, 200, 25, 60, 20), id="table-limit"),
    pytest.param((1, 100, 7, 15, 4), id="tight-table"),
]


@pytest.mark.parametrize("settings", MODEL_SETTINGS)
@pytest.mark.parametrize("system", KEYS)
def test_exact_figures_against_the_written_rule(system, settings):
    r = exact(system, *settings)
    m = systems_model.exact_figures(system, *settings)
    assert r.unresolved < 1e-12 and m["unresolved"] < 1e-12
    got = (r.p_goal, r.p_loss_limit, r.p_table_limit, r.mean_final_balance, r.mean_spins)
    want = tuple(
        m[k]
        for k in ("p_goal", "p_loss_limit", "p_table_limit", "mean_final_balance", "mean_spins")
    )
    assert got == pytest.approx(want, rel=1e-9, abs=1e-9)
    assert r.p95_spins == m["p95_spins"]
    assert dict(zip(r.final_cents, r.final_probability)) == pytest.approx(m["final"], abs=1e-12)
    assert r.mean_loss == pytest.approx(settings[1] - r.mean_final_balance, abs=1e-9)


@hypothesis.settings(max_examples=60, deadline=None)
@given(
    system=st.sampled_from(KEYS),
    base_unit=st.sampled_from([0.5, 1, 1.25, 2]),
    goal=st.integers(1, 1200).map(lambda cents: cents / 100),
    max_loss=st.integers(0, 2000).map(lambda cents: cents / 100),
    max_table=st.one_of(st.none(), st.integers(50, 1500).map(lambda cents: cents / 100)),
)
def test_exact_figures_against_the_written_rule_at_any_cents(
    system, base_unit, goal, max_loss, max_table
):
    # Limits that are no whole number of base units: the tests at their
    # edges, where a stake just fits or just does not.
    r = exact(system, base_unit, 100, goal, max_loss, max_table)
    m = systems_model.exact_figures(system, base_unit, 100, goal, max_loss, max_table)
    got = (r.p_goal, r.p_loss_limit, r.p_table_limit, r.mean_final_balance)
    want = tuple(m[k] for k in ("p_goal", "p_loss_limit", "p_table_limit", "mean_final_balance"))
    assert got == pytest.approx(want, rel=1e-9, abs=1e-9)
    assert dict(zip(r.final_cents, r.final_probability)) == pytest.approx(m["final"], abs=1e-12)


@pytest.mark.parametrize(
    "settings", [(1, 100, 10, 50), (1, 100, 50, 10), (0.5, 100, 20, 20), (5, 1000, 100, 300)]
)
@pytest.mark.parametrize("system", KEYS)
def test_no_system_reaches_the_goal_more_often_than_the_ceiling(system, settings):
    base_unit, initial_balance, goal, max_loss = settings
    r = exact(system, base_unit, initial_balance, goal, max_loss)
    assert r.p_goal - r.unresolved <= float(ceiling(goal, max_loss))


@pytest.mark.parametrize("base_unit", [1, 0.25, 5])
@pytest.mark.parametrize("doublings", [1, 2, 3, 5, 8])
def test_martingale_against_its_single_doubling_run(doublings, base_unit):
    # A goal of one unit is one run; the loss limit allows k losses in a row.
    loss_limit = (2**doublings - 1) * base_unit
    r = exact("martingale", base_unit, 1000, base_unit, loss_limit)
    assert r.p_goal == pytest.approx(1 - (19 / 37) ** doublings, rel=1e-12)
    assert r.p_loss_limit == pytest.approx((19 / 37) ** doublings, rel=1e-12)
    assert r.mean_final_balance == pytest.approx(
        1000 + base_unit * (1 - (19 / 37) ** doublings) - loss_limit * (19 / 37) ** doublings,
        rel=1e-12,
    )


@pytest.mark.parametrize(
    "base_unit, start_units, goal_units",
    [(1, 1, 1), (1, 10, 10), (1, 50, 10), (0.1, 30, 70), (2, 5, 100)],
)
def test_flat_betting_against_the_gamblers_ruin(base_unit, start_units, goal_units):
    ratio = 19 / 18  # q / p on an even-money bet
    total = start_units + goal_units
    ruin = (1 - ratio**start_units) / (1 - ratio**total)
    r = exact("flat", base_unit, 500, goal_units * base_unit, start_units * base_unit)
    assert r.p_goal == pytest.approx(ruin, rel=1e-9)
    assert r.p_goal + r.p_loss_limit == pytest.approx(1, abs=1e-12)


def plan_settings(max_corner=None):
    return Settings(200, 20, 60, max_corner=max_corner)


@pytest.mark.parametrize("system", KEYS)
def test_monte_carlo_is_the_same_on_any_number_of_threads(system):
    runs = [
        system_plan(
            system,
            [1, 2.5],
            plan_settings(30),
            method=MONTE_CARLO,
            sessions=3000,
            seed=11,
            threads=threads,
        )
        for threads in (1, 2, 8)
    ]
    assert runs[0].rows == runs[1].rows == runs[2].rows
    again = system_plan(
        system, [1, 2.5], plan_settings(30), method=MONTE_CARLO, sessions=3000, seed=11, threads=3
    )
    other = system_plan(
        system, [1, 2.5], plan_settings(30), method=MONTE_CARLO, sessions=3000, seed=12, threads=3
    )
    assert again.rows == runs[0].rows and again.seed == 11
    assert other.rows != runs[0].rows


@pytest.mark.parametrize("system", KEYS)
def test_monte_carlo_measures_the_exact_figures(system):
    settings = plan_settings(40)
    exact_plan = system_plan(system, [2], settings, method=EXACT)
    measured = system_plan(system, [2], settings, method=MONTE_CARLO, sessions=40_000, seed=5)
    (e,), (m,) = exact_plan.rows, measured.rows
    for name in ("p_goal", "p_loss_limit", "p_table_limit", "expected_loss", "mean_spins"):
        low, high = getattr(m, name).interval
        # Four half-widths: the 95 % interval of one seed, with room to spare.
        centre, half = (low + high) / 2, (high - low) / 2
        assert abs(getattr(e, name).value - centre) <= 4 * half + 1e-12, name


def test_labouchere_measured_on_many_lines():
    # Over a million states of balance and line: Monte Carlo's workers keep
    # a bounded number of lines, forgetting and meeting them again, and
    # measure the figures of the exact chain.
    r = _core.system_exact("labouchere", 1, 5000, 40, 300, None, 5 * 10**6, 1e10, 60.0, None)
    assert r.states > 1_000_000
    run = _core.system_monte_carlo("labouchere", [1], 5000, 40, 300, None, 20_000, 3, 4, 1e10, None)
    (m,) = run.figures
    assert abs(m.p_goal - r.p_goal) <= 4 * math.sqrt(r.p_goal * (1 - r.p_goal) / m.sessions)
    assert abs(m.mean_spins - r.mean_spins) <= 4 * m.sd_spins / math.sqrt(m.sessions)


def test_a_plan_gives_way_to_monte_carlo_as_tessaros_does():
    settings = plan_settings()
    plan = system_plan("labouchere", [5, 1], settings, max_states=500, sessions=2000, seed=1)
    assert [r.method for r in plan.rows] == [EXACT, MONTE_CARLO]
    assert plan.rows[1].why_not_exact == "more than 500 states (max_states)"
    assert plan.rows[0].p_table_limit is None
    with pytest.raises(NotExact) as raised:
        system_plan("labouchere", [5, 1], settings, method=EXACT, max_states=500)
    assert str(raised.value) == (
        "base unit 1: no exact figures (more than 500 states): raise max_states, or leave "
        "out method='exact' to measure it by Monte Carlo"
    )
    assert [r.base_unit for r in raised.value.plan.rows] == [5]


def test_exact_rows_carry_the_final_balances_of_many_sessions():
    (row,) = system_plan("dalembert", [1], plan_settings(10)).rows
    assert row.method == EXACT and row.p_table_limit is not None
    assert sum(row.final_probability) == pytest.approx(1, abs=1e-12)
    mean = sum(c * p for c, p in zip(row.final_cents, row.final_probability)) / 100
    assert mean == pytest.approx(row.mean_final_balance.value, abs=1e-9)


@pytest.mark.parametrize(
    "system, units, settings, keywords, setting, message",
    [
        pytest.param(
            "house",
            [1],
            plan_settings(),
            {},
            "system",
            "system must be one of flat, martingale, martingale-dozens, paroli, "
            "dalembert, fibonacci, labouchere, oscar, not 'house'",
            id="system",
        ),
        pytest.param(
            "flat",
            [0.004],
            plan_settings(),
            {},
            "base_units",
            "base unit 0.004: a stake of one base unit to the cent is 0, so a session "
            "never ends: a base unit must be at least 0.005",
            id="unit-zero",
        ),
        pytest.param(
            "oscar", [], plan_settings(), {}, "base_units", "no base unit to plan for", id="no-unit"
        ),
        pytest.param(
            "paroli",
            [1],
            Settings(200, 0, 60),
            {},
            "goal",
            "the goal (the profit that ends a session) must be positive, not 0",
            id="goal",
        ),
        pytest.param(
            "fibonacci",
            [1],
            Settings(200, 20, -1),
            {},
            "max_loss",
            "the loss limit must not be negative, not -1",
            id="loss-limit",
        ),
        pytest.param(
            "flat",
            [1],
            plan_settings(0),
            {},
            "max_corner",
            "the table limit for one corner bet must be positive, not 0",
            id="table",
        ),
        pytest.param(
            "martingale",
            [1],
            plan_settings(),
            {"method": "fast"},
            "method",
            "method must be one of auto, exact, monte-carlo, not 'fast'",
            id="method",
        ),
        pytest.param(
            "martingale",
            [1],
            plan_settings(),
            {"sessions": 0},
            "sessions",
            "sessions must be a whole number of at least 1, not 0",
            id="sessions",
        ),
    ],
)
def test_refusals_in_the_words_of_tessaros_plan(
    system, units, settings, keywords, setting, message
):
    with pytest.raises(PlanError) as raised:
        system_plan(system, units, settings, **keywords)
    assert (raised.value.setting, str(raised.value)) == (setting, message)
