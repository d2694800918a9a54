"""Notes on money settings that are legal but odd: said to the user beside
the figures (or the replay), never refused."""

from __future__ import annotations

from typing import Sequence

from .. import _core
from .amounts import Number
from .rules import Settings, plain_settings, shown


def units_text(units: Sequence[Number], among: Sequence[Number]) -> str:
    """Base units named briefly: up to six of them listed in increasing
    order ("base unit 1", "base units 1, 2 and 5"), more as runs of the
    candidates `among` in increasing order ("base units 0.01 to 0.74 (74 of
    them)", "base units 0.01 to 0.5 and 2 (51 of them)")."""
    chosen = set(units)
    ordered = sorted(set(among) | chosen)
    runs: list[list[Number]] = []
    previous = False
    for unit in ordered:
        if unit in chosen:
            if previous:
                runs[-1].append(unit)
            else:
                runs.append([unit])
        previous = unit in chosen
    n = sum(len(run) for run in runs)
    if n <= 6:
        runs = [[unit] for run in runs for unit in run]
    parts: list[str] = []
    for run in runs:
        if len(run) >= 3:
            parts.append(f"{run[0]} to {run[-1]}")
        else:
            parts.extend(str(u) for u in run)
    if n == 1:
        return f"base unit {parts[0]}"
    listed = parts[0] if len(parts) == 1 else f"{', '.join(parts[:-1])} and {parts[-1]}"
    counted = f" ({n:,} of them)" if any(len(run) >= 3 for run in runs) else ""
    return f"base units {listed}{counted}"


def notes_on(units: Sequence[Number], settings: Settings) -> list[str]:
    """Notes on settings that are legal but odd; a note on base units said
    once for all the base units it concerns."""
    settings, units = plain_settings(settings, units)
    notes = []
    if settings.max_loss == 0:
        notes.append("the loss limit is 0: no stake fits within it, so no round is played")
    elif settings.max_loss > settings.initial_balance:
        notes.append(
            f"the loss limit {shown(settings.max_loss)} is above the initial balance "
            f"{shown(settings.initial_balance)}: a session may end below zero"
        )
    over_the_loss_limit: list[Number] = []
    # The first stake of the last of them.
    stake_over: Number = 0
    very_long: list[Number] = []
    over_the_table_limit: list[Number] = []
    for unit in units:
        # The first stake, and its share that the loop holds to the table
        # limit, as the rule makes them.
        first = _core.first_stake(
            settings.rule,
            unit,
            settings.initial_balance,
            settings.goal,
            settings.max_loss,
            settings.max_corner,
        )
        stake = first.stake
        if 0 < settings.max_loss < stake:
            over_the_loss_limit.append(unit)
            stake_over = stake
        elif settings.goal > 0 and stake > 0 and settings.goal / stake > 1e6:
            very_long.append(unit)
        if (
            first.loop_share is not None
            and settings.max_corner is not None
            and first.loop_share > settings.max_corner
        ):
            over_the_table_limit.append(unit)
    if len(over_the_loss_limit) == 1:
        notes.append(
            f"base unit {over_the_loss_limit[0]}: the first stake {shown(stake_over)} is above "
            "the loss limit, so no round is played"
        )
    elif over_the_loss_limit:
        notes.append(
            f"{units_text(over_the_loss_limit, units)}: the first stake (two base units) is "
            f"above the loss limit {shown(settings.max_loss)}, so no round is played"
        )
    if very_long:
        notes.append(
            f"{units_text(very_long, units)}: the goal is over a million first stakes: "
            "sessions are very long"
        )
    if over_the_table_limit:
        notes.append(
            f"{units_text(over_the_table_limit, units)}: the first bet on a corner is above "
            "the table limit, so no round is played"
        )
    return notes
