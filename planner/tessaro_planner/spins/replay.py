"""Tessaro on a table's recorded spins: the sessions of the rule played back
to back on the spins, each from the initial balance, the last one unfinished
when the spins run out. The replay runs in the planner's native core (a few
nanoseconds a spin); what the sessions came to is the history's
(spins/history.py), which sums up sessions played any other way alike.
"""

from __future__ import annotations

from collections.abc import Buffer
from dataclasses import dataclass, replace

import numpy as np

from .. import _core
from ..settings.amounts import Number
from ..settings.rules import Settings, check_settings, has_table_limit, refused

# The outcome words of a live session, in the order of the core's codes
# ("Won", "Lost", "Table Limit", "Tied"), and the word of the session the
# spins ran out on.
OUTCOMES = _core.OUTCOME_WORDS
UNFINISHED = "unfinished"


@dataclass(frozen=True)
class SessionRecord:
    """One session of a history: its outcome word ("Won", "Lost", "Table
    Limit", "Tied", or "unfinished" for the session the spins ran out on),
    the spins it played, its net (final balance minus the initial balance,
    in the currency, to the cent) and the index of its first spin."""

    outcome: str
    spins: int
    net: float
    first_spin: int


def _under(rule: str, settings: Settings) -> Settings:
    """The settings under `rule` (the simulator's rule has no table limit)."""
    return replace(
        settings, rule=rule, max_corner=settings.max_corner if has_table_limit(rule) else None
    )


def _checked(rule: str, base_unit: Number, settings: Settings) -> Settings:
    """The settings under `rule`, refused as the planner refuses them."""
    settings = _under(rule, settings)
    check_settings(settings, [base_unit])
    return settings


def replay_arrays(
    spins: Buffer, *, rule: str, base_unit: Number, settings: Settings
) -> tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray]:
    """The replay as arrays, one entry per session: the outcome (an index
    into OUTCOMES, or 4 for unfinished), the spins played, the final balance
    in cents and the index of the first spin. `spins` is any buffer of
    unsigned bytes 0 to 36 (bytes, array('B'), a numpy uint8 array), read
    in place."""
    s = _checked(rule, base_unit, settings)
    try:
        r = _core.replay(
            s.rule, base_unit, s.initial_balance, s.goal, s.max_loss, s.max_corner, spins
        )
    except ValueError as error:
        raise refused(error) from None
    return (
        np.frombuffer(r.outcome, dtype=np.uint8),
        np.frombuffer(r.spins, dtype=np.int64),
        np.frombuffer(r.final_cents, dtype=np.int64),
        np.frombuffer(r.first_spin, dtype=np.int64),
    )


def start_cents(settings: Settings) -> int:
    """The initial balance as the session rounds it, in cents."""
    return round(round(settings.initial_balance, 2) * 100)


def replay(
    spins: Buffer, *, rule: str, base_unit: Number, settings: Settings
) -> list[SessionRecord]:
    """The sessions of `rule` with `base_unit` and the money of `settings`
    played back to back on `spins`, each from the initial balance; the last
    one "unfinished" when the spins ran out before it ended. `rule` takes
    the place of the settings' own."""
    outcome, played, finals, first = replay_arrays(
        spins, rule=rule, base_unit=base_unit, settings=settings
    )
    words = (*OUTCOMES, UNFINISHED)
    start = start_cents(settings)
    return [
        SessionRecord(words[o], int(n), round((c - start) / 100, 2), int(f))
        for o, n, c, f in zip(outcome.tolist(), played.tolist(), finals.tolist(), first.tolist())
    ]
