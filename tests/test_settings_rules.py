"""One rule per money setting in every tool: the planner's command line, its
replay, the demo on the practice table and plan()'s check (given numpy's
numbers) take the same odd values and refuse the others in the same words,
each tool with its own prefix and its own name for the option."""

import contextlib
import io
import os
import random
import subprocess
import sys

import numpy as np
import pytest
from support import PRACTICE

from tessaro_planner import PlanError, Settings
from tessaro_planner.commands import plan as cli
from tessaro_planner.commands import replay as replay_cli
from tessaro_planner.settings.rules import check_settings

# The settings every case starts from, as each tool names them.
BASE = {"initial_balance": 100, "goal": 20, "max_loss": 50, "base_unit": 1, "max_corner": 400}
OPTIONS = {
    "planner": {"base_unit": "--base-units", "max_corner": "--max-corner"},
    "replay": {"base_unit": "--base-unit", "max_corner": "--max-corner"},
    "demo": {"base_unit": "--base-unit", "max_corner": "--corner-limit"},
}
COMMON = {"initial_balance": "--initial-balance", "goal": "--goal", "max_loss": "--max-loss"}
PREFIX = {
    "planner": "tessaro_planner: {option}: ",
    "replay": "tessaro_planner.replay: {option}: ",
    "demo": "tools/demo: error: argument {option}: ",
}
TOOLS = ("planner", "replay", "demo")
TAKEN = None  # the verdict of a value worked with
# What a tool refuses of settings its rules take, for its own reason: the
# replay, a session that plays no spin (every session would be the same,
# and none would use up the spins); the demo, a loss limit above the
# initial balance (its table holds the initial balance and no more).
NO_SPIN = (
    "a session with these settings stops before its first spin (the goal, the loss limit or "
    "the table limit), so no spin can be replayed"
)
TOO_LARGE = "the four amounts together must stay below 34,359,738,368"


def case(setting, value, verdict, **own):
    return pytest.param(setting, value, verdict, own, id=f"{setting}={value}")


CASES = [
    case("initial_balance", "0", "the initial balance must be positive, not 0"),
    case("initial_balance", "-1", "the initial balance must be positive, not -1"),
    # 0 to the cent: taken, the loss limit saying what is staked.
    case(
        "initial_balance",
        "0.001",
        TAKEN,
        demo=("--max-loss", "more than the initial balance of 0.001, all the table holds: '50'"),
    ),
    case("initial_balance", "100.005", TAKEN),
    case("initial_balance", "inf", "the initial balance must be a finite number, not inf"),
    case("initial_balance", "nan", "the initial balance must be a finite number, not nan"),
    case("initial_balance", "1e10", TAKEN),
    case(
        "initial_balance",
        "1e11",
        "100,000,000,000 is too large: with base unit 1, goal 20 and loss limit 50, the "
        f"initial balance must be below 34,359,738,297 ({TOO_LARGE})",
    ),
    case("goal", "0", "the goal (the profit that ends a session) must be positive, not 0"),
    case("goal", "-1", "the goal (the profit that ends a session) must be positive, not -1"),
    case(
        "goal",
        "0.001",
        "the goal (the profit that ends a session) must be at least 0.005, not 0.001: the "
        "strategy rounds it to cents, and a goal of 0 is reached before the first spin",
    ),
    case(
        "goal",
        "0.004",
        "the goal (the profit that ends a session) must be at least 0.005, not 0.004: the "
        "strategy rounds it to cents, and a goal of 0 is reached before the first spin",
    ),
    case("goal", "0.005", TAKEN),  # a cent to the cent
    case("goal", "20.005", TAKEN),
    case("goal", "inf", "the goal must be a finite number, not inf"),
    case("goal", "nan", "the goal must be a finite number, not nan"),
    case("goal", "1e10", TAKEN),
    case(
        "goal",
        "1e11",
        "100,000,000,000 is too large: with base unit 1, initial balance 100 and loss limit "
        f"50, the goal must be below 34,359,738,217 ({TOO_LARGE})",
    ),
    case("max_loss", "0", TAKEN, replay=(None, NO_SPIN)),
    case("max_loss", "-1", "the loss limit must not be negative, not -1"),
    case("max_loss", "0.001", TAKEN, replay=(None, NO_SPIN)),
    case("max_loss", "50.005", TAKEN),
    case("max_loss", "inf", "the loss limit must be a finite number, not inf"),
    case("max_loss", "nan", "the loss limit must be a finite number, not nan"),
    case(
        "max_loss",
        "1e10",
        TAKEN,
        demo=(
            "--max-loss",
            "more than the initial balance of 100, all the table holds: '10000000000.0'",
        ),
    ),
    case(
        "max_loss",
        "1e11",
        "100,000,000,000 is too large: with base unit 1, initial balance 100 and goal 20, the "
        f"loss limit must be below 34,359,738,247 ({TOO_LARGE})",
    ),
    case("base_unit", "0", "a base unit must be positive, not 0"),
    case("base_unit", "-1", "a base unit must be positive, not -1"),
    case(
        "base_unit",
        "0.001",
        "base unit 0.001: the first stake, two base units to the cent, is 0, so a session "
        "never ends: a base unit must be at least 0.0025",
    ),
    case("base_unit", "1.005", TAKEN),
    case("base_unit", "inf", "a base unit must be a finite number, not inf"),
    case("base_unit", "nan", "a base unit must be a finite number, not nan"),
    case("base_unit", "1e10", TAKEN, replay=(None, NO_SPIN)),
    case(
        "base_unit",
        "1e11",
        "100,000,000,000 is too large: with initial balance 100, goal 20 and loss limit 50, "
        f"the base unit must be below 34,359,738,198 ({TOO_LARGE})",
    ),
    case("max_corner", "0", "the table limit for one corner bet must be positive, not 0"),
    case("max_corner", "-1", "the table limit for one corner bet must be positive, not -1"),
    case("max_corner", "0.001", TAKEN, replay=(None, NO_SPIN)),
    case("max_corner", "400.005", TAKEN),
    # No limit is the table limit left out, not inf.
    case(
        "max_corner",
        "inf",
        "the table limit for one corner bet must be below 34,359,738,368, above every stake, "
        "not inf",
    ),
    case("max_corner", "nan", "the table limit must be a number, not nan"),
    case("max_corner", "1e10", TAKEN),
    case(
        "max_corner",
        "1e11",
        "the table limit for one corner bet must be below 34,359,738,368, above every stake, "
        "not 100,000,000,000",
    ),
]


@pytest.fixture(scope="module")
def spins_file(tmp_path_factory):
    draw = random.Random(22)
    path = tmp_path_factory.mktemp("spins") / "spins.txt"
    path.write_text("".join(f"{draw.randrange(37)}\n" for _ in range(2000)))
    return path


def arguments(tool, setting, value):
    names = {**COMMON, **OPTIONS[tool]}
    values = {key: str(v) for key, v in BASE.items()}
    values[setting] = value
    return [arg for key, option in names.items() for arg in (option, values[key])]


def in_process(main, args):
    """A command's status and standard error, run here: an exception that
    escapes it fails the test with its traceback."""
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            status = main(args)
        except SystemExit as exit:  # the parser's refusals
            status = exit.code
    return status, err.getvalue()


def run(tool, args, spins, tmp_path):
    if tool == "planner":
        quick = ["--no-svg", "--no-progress", "--sessions", "1000", "--seed", "1"]
        return in_process(cli.main, [*args, *quick])
    if tool == "replay":
        return in_process(replay_cli.main, [str(spins), *args])
    env = {name: value for name, value in os.environ.items() if name != "COLUMNS"}
    done = subprocess.run(
        [sys.executable, os.path.join(PRACTICE, "demo.py"), *args, "--quiet"]
        + ["--output", str(tmp_path / "out")],
        capture_output=True,
        text=True,
        timeout=300,
        env=env,
    )
    return done.returncode, done.stderr


# How each tool tells an option's value that is not a number at all.
READ_PREFIX = {
    "planner": "tessaro_planner: ",
    "replay": "tessaro_planner.replay: ",
    "demo": "tools/demo: error: ",
}


@pytest.mark.parametrize("text", ["abc", "1,5", "0x10", "1.2.3"])
@pytest.mark.parametrize("setting", sorted(BASE))
def test_every_tool_reads_a_money_value_alike(monkeypatch, tmp_path, spins_file, setting, text):
    # Each tool's option reads the text by the same reading, before any
    # rule of the setting is asked: refused in the same words everywhere.
    monkeypatch.delenv("COLUMNS", raising=False)
    answers, expected = {}, {}
    for tool in TOOLS:
        answers[tool] = run(tool, arguments(tool, setting, text), spins_file, tmp_path)
        option = {**COMMON, **OPTIONS[tool]}[setting]
        expected[tool] = (2, f"{READ_PREFIX[tool]}argument {option}: not a number: {text!r}\n")
    assert answers == expected


def api_value(text):
    """The value as numpy's number, int64 where it is written as an int."""
    try:
        return np.int64(int(text))
    except ValueError:
        return np.float64(text)


@pytest.mark.parametrize("setting, value, verdict, own", CASES)
def test_every_tool_takes_or_refuses_a_money_value_by_one_rule(
    monkeypatch, tmp_path, spins_file, setting, value, verdict, own
):
    monkeypatch.delenv("COLUMNS", raising=False)
    answers = {}
    for tool in TOOLS:
        status, err = run(tool, arguments(tool, setting, value), spins_file, tmp_path)
        # Taken: worked with (its notes and the table's warnings aside);
        # refused: in one line, all that is said.
        answers[tool] = TAKEN if status == 0 else (status, err)
    expected = {}
    for tool in TOOLS:
        option, message = own.get(tool, ({**COMMON, **OPTIONS[tool]}[setting], verdict))
        if message is TAKEN:
            expected[tool] = TAKEN
        else:
            # A tool's own refusal of the settings together names no option.
            prefix = PREFIX[tool].format(option=option) if option else "tessaro_planner.replay: "
            expected[tool] = (2, f"{prefix}{message}\n")
    assert answers == expected
    # plan()'s check, given numpy's number, by the same rule in the same words.
    settings = dict(BASE, rule="live")
    settings[setting] = api_value(value)
    units = [settings.pop("base_unit")]
    if verdict is TAKEN:
        check_settings(Settings(**settings), units)
        return
    with pytest.raises(PlanError) as refused:
        check_settings(Settings(**settings), units)
    assert str(refused.value) == verdict
    assert refused.value.setting == ("base_units" if setting == "base_unit" else setting)
