"""A session's settings (Settings) and the money settings' rules, one per
setting, for every tool that takes them: the planner, its replay and the
demo on the practice table. Each tool refuses a value by the same rule in
the same words, prefixed in its own way and naming the option at fault by
the setting a refusal carries.

The native core refuses what it could not work with safely or within a
bound (a rule it does not know, types, non-finite values, the sizes of the
money values together, a base unit of 0 or below or whose first stake
rounds to 0, no base unit); the rules here add what the core computes
without harm but that means nothing: a session won before its first spin,
a balance that starts at nothing, a loss limit above the start, a table
limit that refuses every bet or binds none."""

from __future__ import annotations

import numbers
from dataclasses import dataclass, replace
from decimal import Decimal
from typing import Optional, Sequence, TypeVar

from .. import _core
from .amounts import Number, amount

# A value taken as it is unless it is one of numpy's numbers.
_Value = TypeVar("_Value")

# The native money's bound: the base unit, initial balance, goal and loss
# limit together stay below it (the core refuses more), so no stake, no
# balance and no loss of a session reaches it.
MONEY_LIMIT = 2**35
# The least goal that is not 0 to the cent: the strategy rounds the goal
# with round(goal, 2) before its first test, and round(0.005, 2) is 0.01
# (the double nearest 0.005 is a little above it).
SMALLEST_GOAL = 0.005


# The rule's variants, by the names the core gives them ("live", "simulator").
RULES = _core.RULES
# Those whose sessions the table's limit for one corner bet can stop ("live").
TABLE_LIMIT_RULES = _core.TABLE_LIMIT_RULES


def has_table_limit(rule: str) -> bool:
    """Whether the table's limit for one corner bet can stop a session under
    `rule` (the rule's variant says so)."""
    return rule in TABLE_LIMIT_RULES


class PlanError(ValueError):
    """Settings or options the planner cannot work with. `setting` names the
    setting at fault (a field of Settings, or a keyword of plan()) when
    there is one."""

    def __init__(self, message: str, setting: Optional[str] = None) -> None:
        super().__init__(message)
        self.setting = setting


@dataclass(frozen=True)
class Settings:
    initial_balance: Number
    goal: Number
    max_loss: Number
    rule: str = "live"
    max_corner: Optional[Number] = None  # the table's limit for one corner bet; None: no limit


def refused(error: ValueError) -> PlanError:
    """A ValueError of the native core as the planner's refusal, in the same
    words: a Refusal names the setting at fault (or none), any other error
    (a buffer's own, say) none."""
    setting = error.setting if isinstance(error, _core.Refusal) else None
    return PlanError(str(error), setting)


def plain_number(value: _Value) -> _Value:
    """numpy's numbers (a float64, an int32...) as the Python float or int
    of the same value, so that they are taken like any other; everything
    else as it is (a bool, numpy's too, stays refused)."""
    if type(value).__module__ == "numpy":
        if isinstance(value, numbers.Integral):
            return int(value)  # type: ignore[return-value]
        if isinstance(value, numbers.Real):
            return float(value)  # type: ignore[return-value]
    return value


def shown(value: Number) -> str:
    """A money value in a message or a note: as the tables write it
    (amount) where that is the value itself, else as Python writes
    it (1e-300, 0.001, 1e+308), never rounded to another value."""
    text = amount(value)
    try:
        same = Decimal(text.replace(",", "")) == Decimal(repr(value))
    except ArithmeticError:
        same = False
    return text if same else repr(value)


def plain_settings(
    settings: Settings, base_units: Sequence[Number]
) -> tuple[Settings, list[Number]]:
    """The settings and base units with numpy's numbers made Python's (an
    array of base units is a sequence of them): the values the core and the
    results hold."""
    fields = ("initial_balance", "goal", "max_loss", "max_corner")
    plain = {f: plain_number(getattr(settings, f)) for f in fields}
    if any(plain[f] is not getattr(settings, f) for f in fields):
        settings = replace(settings, **plain)
    return settings, [plain_number(u) for u in base_units]


def check_settings(settings: Settings, base_units: Sequence[Number]) -> None:
    """Refuses settings that cannot mean anything, naming the one at fault:
    the money settings' one rule each (check_money), the same
    whether they are asked here, through any function of the planner, by
    the replay or by the demo, in the same words."""
    check_money(
        settings.rule,
        base_units,
        settings.initial_balance,
        settings.goal,
        settings.max_loss,
        settings.max_corner,
    )


def check_money(
    rule: str,
    base_units: Sequence[Number],
    initial_balance: Number,
    goal: Number,
    max_loss: Number,
    max_corner: Optional[Number],
) -> None:
    """Refuses money settings that cannot mean anything, naming the setting
    at fault (a PlanError whose `setting` is a field of Settings, or
    "base_units"): the core's refusals first, unchanged, then one rule per
    setting. `max_corner` None is no table limit. numpy's numbers are taken
    as Python's."""
    base_units = [plain_number(u) for u in base_units]
    initial_balance, goal, max_loss = map(plain_number, (initial_balance, goal, max_loss))
    max_corner = plain_number(max_corner)
    try:
        _core.check_settings(rule, base_units, initial_balance, goal, max_loss, max_corner)
    except ValueError as error:
        raise refused(error) from None
    check_initial_balance(initial_balance)
    check_goal(goal)
    check_max_loss(max_loss)
    if max_corner is not None:
        check_max_corner(max_corner)


def check_initial_balance(value: Number) -> None:
    """Positive. One that rounds to 0 in cents (0.001) is taken: every tool
    takes it today, the loss limit saying what can be staked."""
    if not value > 0:
        raise PlanError(
            f"the initial balance must be positive, not {shown(value)}", "initial_balance"
        )


def check_goal(value: Number) -> None:
    """Positive to the cent. The strategy counts a goal that rounds to 0
    (or below) as reached before its first spin: the session plays no round
    and is "Won". That answers nothing a user asks of any tool: the
    planner's P(goal) would be 100 % for every base unit, the replay would
    have no spin to play, and the demo would show the Host application
    ending the session at once. So it is refused everywhere, saying why,
    rather than played with a note in one tool and refused in another."""
    if not value > 0:
        raise PlanError(
            f"the goal (the profit that ends a session) must be positive, not {shown(value)}",
            "goal",
        )
    if round(value, 2) == 0:
        raise PlanError(
            f"the goal (the profit that ends a session) must be at least {SMALLEST_GOAL}, not "
            f"{shown(value)}: the strategy rounds it to cents, and a goal of 0 is reached "
            "before the first spin",
            "goal",
        )


def check_max_loss(value: Number) -> None:
    """Not negative. A negative loss limit puts the lowest balance above the
    initial balance, so that no stake ever fits: a session that plays
    nothing, refused for the same reason as a goal of 0. A loss limit of 0
    (or one below the first stake) is taken: it is what a cautious user
    may well try, and the tools say that no round is played."""
    if value < 0:
        raise PlanError(f"the loss limit must not be negative, not {shown(value)}", "max_loss")


def check_max_corner(value: Number) -> None:
    """Positive and below MONEY_LIMIT. A limit at or above it is above every
    stake, so binds none, and in cents it would not fit the best strategy's
    work; `inf` is refused by the same rule, as every other non-finite
    value is: no limit is said by leaving the table limit out (None)."""
    if not value > 0:
        raise PlanError(
            f"the table limit for one corner bet must be positive, not {shown(value)}",
            "max_corner",
        )
    if value >= MONEY_LIMIT:
        raise PlanError(
            f"the table limit for one corner bet must be below {MONEY_LIMIT:,}, above every "
            f"stake, not {shown(value)}",
            "max_corner",
        )
