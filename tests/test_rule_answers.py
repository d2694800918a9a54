"""The native core's answers about the rule, which the planner's notes and
the demo take rather than work out again: the first stake and what the
loop's tests make of it, the names of the rule's variants and the outcome
words. Each is compared with what the Python tools computed themselves, in
Python's own arithmetic on the same ints and floats."""

import math

import pytest
from support import run_cli

from tessaro_planner import _core


def computed_in_python(rule, base_unit, initial_balance, goal, max_loss, max_corner):
    """The first stake as the session makes it, its shares of the table
    limit and the loop's first failing test before any round, written as
    the planner and the demo wrote them."""
    stake = round(2 * base_unit, 2)
    live = rule == "live"
    balance = round(initial_balance, 2)
    corner = math.inf if max_corner is None else max_corner
    if not balance >= balance - round(max_loss, 2) + stake:
        stop = "loss_limit"
    elif not balance < balance + round(goal, 2):
        stop = "goal"
    elif live and round(stake / 6, 2) > corner:
        stop = "table_limit"
    else:
        stop = None
    loop_share = round(stake / 6, 2) if live else None
    word_share = round(stake / 2, 2) if live else None
    return stake, loop_share, word_share, stop


CASES = [
    # rule, base unit, initial balance, goal, loss limit, corner limit
    ("live", 1, 100, 50, 50, 25),
    ("simulator", 1, 100, 50, 50, None),
    ("live", 0.1, 100, 50, 50, None),
    ("live", 0.125, 100.004, 20, 20.555, 3),
    ("live", 0.0025, 100, 50, 50, 25),  # the least first stake: a cent
    ("simulator", 2.675, 1000, 500, 900, None),  # round(5.35, 2) on the double
    ("live", 1.005, 100, 50, 50, 0.33),
    # The loss limit's test fails first: a stake above it, or just above it
    # once the limit is rounded.
    ("live", 1, 100, 50, 1.999, 25),
    ("simulator", 3, 100, 50, 5.994, None),
    ("live", 1, 100, 50, 0, 25),
    # The goal is reached before the first round (0 to the cent).
    ("live", 1, 100, 0.004, 50, 25),
    # A sixth of the first stake over the corner limit, and at it.
    ("live", 30, 100, 50, 100, 5),
    ("live", 30, 100, 50, 100, 10),
    ("live", 30.03, 100, 50, 100, 10),
    ("simulator", 30, 100, 50, 100, None),
    # Large money, within the native bound.
    ("live", 12345678, 2**33, 10**9, 2**32, 4e7),
    ("simulator", 0.3, 3e9, 1e9, 2e9, None),
]


@pytest.mark.parametrize("case", CASES, ids=lambda c: " ".join(map(str, c)))
def test_first_stake_is_what_the_tools_computed(case):
    answer = _core.first_stake(*case)
    expected = computed_in_python(*case)
    assert tuple(answer) == expected
    # Bit for bit, and of the same type: an int base unit makes an int stake.
    assert [type(v) for v in answer] == [type(v) for v in expected]
    assert (answer.stake, answer.loop_share, answer.word_share, answer.stop) == expected


@pytest.mark.parametrize(
    "case, setting",
    [
        (("dealer", 1, 100, 50, 50, None), "rule"),
        (("live", 0.001, 100, 50, 50, None), "base_units"),
        (("live", 1, math.nan, 50, 50, None), "initial_balance"),
    ],
)
def test_first_stake_refuses_as_every_function_of_the_core(case, setting):
    with pytest.raises(ValueError) as refusal:
        _core.first_stake(*case)
    assert refusal.value.setting == setting
    with pytest.raises(ValueError) as checked:
        _core.check_settings(case[0], [case[1]], *case[2:])
    assert str(refusal.value) == str(checked.value)


def test_rules_and_outcome_words():
    assert _core.RULES == ("live", "simulator")
    assert _core.OUTCOME_WORDS == ("Won", "Lost", "Table Limit", "Tied")
    assert _core.TABLE_LIMIT_RULES == ("live",)
    # Every rule named is one the core plays, and the table's limit is
    # held to a share of the stake under those that have one alone.
    for rule in _core.RULES:
        first = _core.first_stake(rule, 1, 100, 50, 50, None)
        assert first.stake == 2
        assert (first.loop_share is not None) == (rule in _core.TABLE_LIMIT_RULES)


@pytest.mark.parametrize("rule", _core.RULES)
@pytest.mark.parametrize("module", ["tessaro_planner", "tessaro_planner.replay"])
def test_every_rule_the_core_plays_is_planned_and_replayed(rule, module, tmp_path):
    # A variant of the rule is described once, natively; the commands take
    # every rule the core names, and their reports say which one they played.
    money = ["--initial-balance", "100", "--goal", "20", "--max-loss", "20"]
    if module == "tessaro_planner":
        args = [*money, "--base-units", "1", "2", "--no-svg", "--no-progress"]
    else:
        spins = tmp_path / "spins.txt"
        spins.write_text("\n".join(str(n % 37) for n in range(0, 37 * 40, 7)) + "\n")
        args = [str(spins), *money, "--base-unit", "1"]
    result = run_cli(*args, "--rule", rule, cwd=tmp_path, module=module)
    assert result.returncode == 0, result.stderr
    assert "Traceback" not in result.stderr
