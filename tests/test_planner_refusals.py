"""The planner's boundary: a bad setting is refused in the same one line
wherever it enters (plan(), the command line, the core called directly),
naming the setting, and so are nonsense on the command line (an option's
value, a range of base units) and the core's limits; odd settings are
planned with a note; and each method has one spelling, the option's, in the
rows, the JSON output and the core's answers."""

import contextlib
import io
import json
import math
import re

import numpy as np
import pytest
from support import MONEY, exact, measured, one_line, run_cli

from tessaro_planner import PlanError, Settings, _core, plan
from tessaro_planner.commands import plan as cli
from tessaro_planner.figures.rows import EXACT, MONTE_CARLO
from tessaro_planner.settings.rules import MONEY_LIMIT

GOOD = {"initial_balance": 100, "goal": 50, "max_loss": 50, "rule": "live", "max_corner": None}
OPTIONS = {
    "initial_balance": "--initial-balance",
    "goal": "--goal",
    "max_loss": "--max-loss",
    "max_corner": "--max-corner",
}
MONEY_BOUND = "(the four amounts together must stay below 34,359,738,368)"


def case(setting, message, *, units=(1,), cli=None, core=True, **changed):
    """A bad setting: GOOD with `changed`, the base units, the command line's
    words for the change (None: the command line cannot write the value),
    and whether the core refuses it too (else it computes it: such settings
    do it no harm and mean nothing only to a user)."""
    return pytest.param(
        dict(GOOD, **changed), list(units), cli, setting, message, core, id=message[:48]
    )


BAD = [
    # What the core refuses, for its own safety or to stay bounded.
    case("base_units", "a base unit must be positive, not 0", units=[0], cli={"base_units": "0"}),
    case(
        "base_units",
        "a base unit must be positive, not -0.5",
        units=[-0.5],
        cli={"base_units": "-0.5"},
    ),
    case(
        "base_units",
        "a base unit must be a finite number, not nan",
        units=[math.nan],
        cli={"base_units": "nan"},
    ),
    case("base_units", "a base unit must be an int or a float, not True", units=[1, True]),
    case(
        "base_units",
        "base unit 0.001: the first stake, two base units to the cent, is 0, so a "
        "session never ends: a base unit must be at least 0.0025",
        units=[0.001],
        cli={"base_units": "0.001"},
    ),
    # The amount as written, not in exponent form (repr gives 1e-05).
    case(
        "base_units",
        "base unit 0.00001: the first stake, two base units to the cent, is 0, so a "
        "session never ends: a base unit must be at least 0.0025",
        units=[1, 1e-5],
        cli={"base_units": "1 1e-5"},
    ),
    case("base_units", "no base unit to plan for", units=[]),
    case(
        "goal",
        "the goal must be a finite number, not inf",
        cli={"goal": "inf"},
        goal=math.inf,
    ),
    case(
        "max_loss",
        "the loss limit must be a finite number, not -inf",
        cli={"max_loss": "-inf"},
        max_loss=-math.inf,
    ),
    case(
        "initial_balance",
        "the initial balance must be an int or a float, not '100'",
        initial_balance="100",
    ),
    case("goal", "the goal must be an int or a float, not None", goal=None),
    case(
        "max_corner",
        "the table limit must be a number, not nan",
        cli={"max_corner": "nan"},
        max_corner=math.nan,
    ),
    case("max_corner", "the table limit must be a number, not '25'", max_corner="25"),
    case("rule", "rule must be one of live, simulator, not 'house'", rule="house"),
    case(
        "initial_balance",
        "35,000,000,000 is too large: with base unit 1, goal 50 and loss limit 50, the "
        f"initial balance must be below 34,359,738,267 {MONEY_BOUND}",
        cli={"initial_balance": "3.5e10"},
        initial_balance=3.5e10,
    ),
    case(
        "max_loss",
        "100,000,000,000,000,000,000 is too large: with base unit 1, initial balance 100 "
        f"and goal 50, the loss limit must be below 34,359,738,217 {MONEY_BOUND}",
        cli={"max_loss": "100000000000000000000"},
        max_loss=10**20,
    ),
    # An int too large for any float is too large, not an overflow.
    case(
        "max_loss",
        f"{10**400:,} is too large: with base unit 1, initial balance 100 and goal 50, "
        f"the loss limit must be below 34,359,738,217 {MONEY_BOUND}",
        cli={"max_loss": str(10**400)},
        max_loss=10**400,
    ),
    case(
        "base_units",
        f"40,000,000,000 is too large: with initial balance 100, goal 50 and loss limit 50, "
        f"the base unit must be below 34,359,738,168 {MONEY_BOUND}",
        units=[1, 4e10],
        cli={"base_units": "1 4e10"},
    ),
    case(
        "initial_balance",
        "100,000,000,000 is too large, and so is the rest: the base unit, initial balance, "
        "goal and loss limit together must stay below 34,359,738,368, not 300,000,000,001",
        cli={"initial_balance": "1e11", "goal": "1e11", "max_loss": "1e11"},
        initial_balance=1e11,
        goal=1e11,
        max_loss=1e11,
    ),
    # What only the planner refuses: the core computes these.
    case(
        "goal",
        "the goal (the profit that ends a session) must be positive, not 0",
        cli={"goal": "0"},
        core=False,
        goal=0,
    ),
    case(
        "goal",
        "the goal (the profit that ends a session) must be positive, not -1,000",
        cli={"goal": "-1e3"},
        core=False,
        goal=-1e3,
    ),
    case(
        "initial_balance",
        "the initial balance must be positive, not -1.5",
        cli={"initial_balance": "-1.5"},
        core=False,
        initial_balance=-1.5,
    ),
    case(
        "max_loss",
        "the loss limit must not be negative, not -1",
        cli={"max_loss": "-1"},
        core=False,
        max_loss=-1,
    ),
    case(
        "max_corner",
        "the table limit for one corner bet must be positive, not 0",
        cli={"max_corner": "0"},
        core=False,
        max_corner=0,
    ),
    # The core takes any table limit; one past every stake would overflow
    # the best strategy's cents.
    case(
        "max_corner",
        "the table limit for one corner bet must be below 34,359,738,368, above every "
        "stake, not 1e+308",
        cli={"max_corner": "1e308"},
        core=False,
        max_corner=1e308,
    ),
    # No limit is a table limit left out: inf is refused as every other
    # non-finite value is.
    case(
        "max_corner",
        "the table limit for one corner bet must be below 34,359,738,368, above every "
        "stake, not inf",
        cli={"max_corner": "inf"},
        core=False,
        max_corner=math.inf,
    ),
    # The strategy rounds the goal to cents: one of 0 is won at the start.
    case(
        "goal",
        "the goal (the profit that ends a session) must be at least 0.005, not 0.001: the "
        "strategy rounds it to cents, and a goal of 0 is reached before the first spin",
        cli={"goal": "0.001"},
        core=False,
        goal=0.001,
    ),
]


def core_calls(s, units):
    """Each function of the core with these settings: those of many base
    units with all of them, those of one with the last (the one at fault)."""
    money = (s["initial_balance"], s["goal"], s["max_loss"], s["max_corner"])
    calls = [
        lambda: _core.check_settings(s["rule"], units, *money),
        lambda: _core.monte_carlo(s["rule"], units, *money, 100, 1, 1, 1e9, None),
    ]
    for unit in units[-1:]:
        calls.append(lambda: _core.exact(s["rule"], unit, *money, 10**5, 1e9, 10.0, None))
        calls.append(lambda: _core.final_balances(s["rule"], unit, *money, 100, 1, 1, 1e9, None))
    return calls


@pytest.mark.parametrize("settings, units, cli, setting, message, core", BAD)
def test_plan_and_the_core_refuse_a_bad_setting_in_the_same_words(
    settings, units, cli, setting, message, core
):
    with pytest.raises(PlanError) as refused:
        plan(units, Settings(**settings))
    assert (str(refused.value), refused.value.setting) == (message, setting)
    calls = core_calls(settings, units)
    if not core:
        assert calls[0]() is None
        return
    for call in calls:
        with pytest.raises(ValueError) as raised:
            call()
        assert (str(raised.value), raised.value.setting) == (message, setting)


COMMAND_LINE = [p for p in BAD if p.values[2] is not None]


@pytest.mark.parametrize("settings, units, cli, setting, message, core", COMMAND_LINE)
def test_the_command_line_refuses_it_in_one_line_naming_the_option(
    tmp_path, settings, units, cli, setting, message, core
):
    values = {key: str(GOOD[key]) for key in ("initial_balance", "goal", "max_loss")}
    values.update({"base_units": "1", **cli})
    args = [
        arg for key, option in OPTIONS.items() if key in values for arg in (option, values[key])
    ]
    args += ["--base-units", *values["base_units"].split(), "--no-svg"]
    r = run_cli(*args, cwd=tmp_path)
    option = "--base-units" if setting == "base_units" else OPTIONS[setting]
    assert (r.returncode, r.stderr, r.stdout) == (2, f"tessaro_planner: {option}: {message}\n", "")


def test_the_money_limit_is_the_cores():
    with pytest.raises(ValueError, match=f"must stay below {MONEY_LIMIT:,}, not"):
        _core.check_settings("live", [1], MONEY_LIMIT, MONEY_LIMIT, 1, None)


def in_process(*args):
    """The command line's status, standard output and standard error, run
    here: an exception that escapes it fails the test with its traceback."""
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            status = cli.main(list(args))
        except SystemExit as exit:  # the parser's refusals
            status = exit.code
    return status, out.getvalue(), err.getvalue()


MONEY_OPTIONS = {
    "--initial-balance": "100",
    "--goal": "50",
    "--max-loss": "50",
    "--base-units": "1",
    "--max-corner": None,
    "--chip": None,
    "--bankroll": None,
}
EXTREMES = ["1e307", "1e308", "1e300", str(10**400), "1e-300", "inf", "nan", "-0.0"]
# The extreme values each option works with; it refuses the others.
WORKED_WITH = {
    "--initial-balance": {"1e-300"},  # with a note: the loss limit is above it
    "--max-loss": {"1e-300", "-0.0"},  # no round is played
    "--max-corner": {"1e-300"},  # no round is played
    "--bankroll": {"1e-300", "-0.0"},
}


@pytest.mark.parametrize("value", EXTREMES, ids=lambda v: v if len(v) < 10 else "10**400")
@pytest.mark.parametrize("option", MONEY_OPTIONS)
def test_every_money_value_the_parser_takes_is_worked_with_or_refused_in_one_line(option, value):
    values = dict(MONEY_OPTIONS, **{option: value})
    args = [arg for key, v in values.items() if v is not None for arg in (key, v)]
    status, out, err = in_process(
        *args, "--no-svg", "--no-progress", "--sessions", "1000", "--seed", "1"
    )
    if value in WORKED_WITH.get(option, ()):
        assert status == 0 and "P(goal)" in out, err
        return
    assert status == 2 and out == ""
    assert len(err.splitlines()) == 1 and err.startswith("tessaro_planner: "), err
    assert option in err, err


@pytest.mark.parametrize("option", ["--max-corner", "--chip", "--bankroll"])
@pytest.mark.parametrize("value", ["1e307", "1e308"])
def test_a_value_too_large_for_cents_says_the_largest_taken(option, value):
    status, out, err = in_process(
        *("--initial-balance", "100", "--goal", "50", "--max-loss", "50", "--base-units", "1"),
        *(option, value, "--no-svg", "--no-progress"),
    )
    largest = 1_000_000 * MONEY_LIMIT if option == "--bankroll" else MONEY_LIMIT
    assert (status, out) == (2, "")
    assert (
        err.startswith(f"tessaro_planner: {option}: the ") and f"must be below {largest:,}" in err
    )
    assert err.endswith(f", not {float(value)!r}\n")


@pytest.mark.parametrize("method", [EXACT, MONTE_CARLO])
def test_the_json_method_is_the_option_that_repeats_it(tmp_path, method):
    money = ("--initial-balance", "100", "--goal", "50", "--max-loss", "50", "--no-svg")
    first = run_cli(
        *money,
        "--base-units",
        "1",
        "2",
        "--method",
        method,
        "--json",
        "--seed",
        "3",
        "--sessions",
        "2000",
        cwd=tmp_path,
    )
    assert first.returncode == 0, first.stderr
    rows = json.loads(first.stdout)["rows"]
    assert [r["method"] for r in rows] == [method, method]
    again = run_cli(
        *money,
        "--base-units",
        "1",
        "2",
        "--method",
        rows[0]["method"],
        "--json",
        "--seed",
        "3",
        "--sessions",
        "2000",
        cwd=tmp_path,
    )
    assert json.loads(again.stdout)["rows"] == rows


def test_the_core_names_its_methods_as_the_option_does():
    exact = _core.exact("live", 1, 100, 50, 50, None, 10**5, 1e9, 10.0, None)
    measured = _core.monte_carlo("live", [1, 2], 100, 50, 50, None, 100, 1, 1, 1e9, None)
    assert [exact.method] + [f.method for f in measured.figures] == [
        EXACT,
        MONTE_CARLO,
        MONTE_CARLO,
    ]


def with_option(option, value):
    """MONEY with `option` set to `value`."""
    args = list(MONEY)
    if option in args:
        args[args.index(option) + 1] = value
        return args
    return args + [option, value]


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


@pytest.mark.parametrize(
    "units, settings, message",
    [
        ([0], Settings(100, 50, 50), "a base unit must be positive, not 0"),
        ([-1], Settings(100, 50, 50), "a base unit must be positive, not -1"),
        ([True], Settings(100, 50, 50), "a base unit must be an int or a float, not True"),
        ([0.001], Settings(100, 50, 50), "the first stake, two base units to the cent, is 0"),
        ([1], Settings(100, float("nan"), 50), "goal must be a finite number"),
        ([1], Settings(100, 50, 50, max_corner=float("nan")), "table limit must be a number"),
        ([1], Settings(100, 50, 50, rule="house"), "rule must be one of live, simulator"),
        (
            [1],
            Settings(1e11, 1e11, 1e11),
            "100,000,000,000 is too large, and so is the rest: the "
            "base unit, initial balance, goal and loss limit together "
            "must stay below 34,359,738,368, not 300,000,000,001",
        ),
        ([], Settings(100, 50, 50), "no base unit"),
    ],
)
def test_settings_it_cannot_plan_for(units, settings, message):
    with pytest.raises(PlanError, match=message):
        plan(units, settings)


@pytest.mark.parametrize("unit", [True, np.True_])
def test_a_bool_is_not_a_base_unit_numpys_neither(unit):
    with pytest.raises(PlanError, match=r"a base unit must be an int or a float, not (np\.)?True"):
        plan([unit], Settings(100, 50, 50))


def _known_systems():
    from tessaro_planner.figures.systems import SYSTEMS

    return ", ".join(s.key for s in SYSTEMS)


# Each: the words after --compare, and the refusal (the known systems
# listed where it is in {known}).
COMPARE_REFUSED = [
    (
        ["--compare", "roulette"],
        "argument --compare: no system 'roulette': the systems are {known} (or all)",
    ),
    (
        ["--compare", "flat,,martingale"],
        "argument --compare: an empty system name: the systems are {known} (or all)",
    ),
    (
        ["--compare", "flat,tessaro"],
        "argument --compare: no system 'tessaro': the systems are {known} (or all)",
    ),
    (
        ["--compare", "--range", "1", "200", "1"],
        "--compare: {n} systems (Tessaro's included) of 200 base units are {figures} "
        "figures, more than the 1,000 compared at most: compare fewer systems or base units",
    ),
]


@pytest.mark.parametrize("words, message", COMPARE_REFUSED, ids=lambda v: str(v)[:30])
def test_compare_refuses_in_one_line_naming_the_option(words, message):
    from tessaro_planner.figures.systems import SYSTEMS

    args = list(MONEY)
    if "--range" in words:
        args = args[: args.index("--base-units")]
    r = run_cli(*args, *words)
    assert r.returncode == 2
    n = len(SYSTEMS) + 1
    expected = message.format(known=_known_systems(), n=n, figures=f"{n * 200:,}")
    assert one_line(r.stderr) == f"tessaro_planner: {expected}"
    assert r.stdout == ""


@pytest.mark.parametrize(
    "words, start",
    [
        # A run refused or stopped: in the contender's name.
        (
            ["--method", "exact", "--max-states", "5"],
            "--max-states: Tessaro: base unit 1: no exact figures (more than 5 states)",
        ),
        (
            ["--method", "monte-carlo", "--sessions", "100000", "--max-spins", "1000"],
            "--sessions: Tessaro: 100,000 sessions would take about ",
        ),
        # The limits themselves: once, before any run.
        (["--seed", "-1"], "--seed: seed must be a whole number from 0 to"),
    ],
)
def test_compare_refuses_a_run_in_the_name_of_its_contender(words, start):
    r = run_cli(*MONEY, "--compare", "flat", *words)
    assert r.returncode == 2
    assert one_line(r.stderr).startswith(f"tessaro_planner: {start}")
    assert r.stdout == ""
