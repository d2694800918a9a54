"""The classic betting systems beside Tessaro: flat betting, Martingale,
Paroli, d'Alembert, Fibonacci, Labouchere and Oscar's grind, each on the
same single-zero table with the same money settings, and their figures by
the same methods as Tessaro's plan (exact where the chain of states fits,
else Monte Carlo on shared spins). The systems are the native core's
(rule/systems.hpp); docs/systems.md states each one's rule."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Callable, Optional, Sequence

from .. import _core
from ..settings.amounts import Number
from ..settings.rules import (
    Settings,
    check_goal,
    check_initial_balance,
    check_max_corner,
    check_max_loss,
    plain_settings,
    refused,
)
from .plan import (
    DEFAULT_MAX_SECONDS,
    DEFAULT_MAX_SPINS,
    DEFAULT_MAX_STATES,
    DEFAULT_MAX_WORK,
    DEFAULT_SESSIONS,
    Names,
    Player,
    planned,
)
from .rows import AUTO, Plan


@dataclass(frozen=True)
class System:
    """A classic system: `key` the word a user types ("martingale"), `name`
    the words shown ("Martingale"), `bet` the bet it plays ("even money" or
    "dozen")."""

    key: str
    name: str
    bet: str


# Every system, in the core's order.
SYSTEMS: tuple[System, ...] = tuple(System(*entry) for entry in _core.SYSTEMS)


def check_system(system: str, settings: Settings, base_units: Sequence[Number]) -> None:
    """Refuses a system, settings or base units that cannot mean anything,
    naming the one at fault: the core's refusals first (an unknown system,
    the money's types and sizes, a base unit whose stake rounds to 0), then
    the money settings' own rules, in the words of Tessaro's plan. The
    table's limit, `max_corner`, is that of the system's one bet."""
    try:
        _core.check_system_settings(
            system,
            base_units,
            settings.initial_balance,
            settings.goal,
            settings.max_loss,
            settings.max_corner,
        )
    except ValueError as error:
        raise refused(error) from None
    check_initial_balance(settings.initial_balance)
    check_goal(settings.goal)
    check_max_loss(settings.max_loss)
    if settings.max_corner is not None:
        check_max_corner(settings.max_corner)


def system_plan(
    system: str,
    base_units: Sequence[Number],
    settings: Settings,
    *,
    method: str = AUTO,
    sessions: int = DEFAULT_SESSIONS,
    seed: Optional[int] = None,
    threads: int = 0,
    max_states: int = DEFAULT_MAX_STATES,
    max_work: float = DEFAULT_MAX_WORK,
    max_seconds: float = DEFAULT_MAX_SECONDS,
    max_spins: float = DEFAULT_MAX_SPINS,
    progress: Optional[Callable[[str, float], None]] = None,
    setting_names: Names = None,
) -> Plan:
    """The figures of each base unit of `system` (a key of SYSTEMS) on
    `settings`, as plan() gives Tessaro's, with the same keywords and the
    same refusals; `settings.rule` is not read. The rows tell P(table limit)
    when the settings have a table limit (`max_corner`, held to the
    system's one bet)."""
    settings, units = plain_settings(settings, base_units)
    check_system(system, settings, units)
    player = Player(
        system, _core.system_exact, _core.system_monte_carlo, settings.max_corner is not None
    )
    return planned(
        player,
        units,
        settings,
        [],
        method=method,
        sessions=sessions,
        seed=seed,
        threads=threads,
        max_states=max_states,
        max_work=max_work,
        max_seconds=max_seconds,
        max_spins=max_spins,
        progress=progress,
        setting_names=setting_names,
    )
