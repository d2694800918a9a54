"""The figures of every candidate base unit under one rule: exact where the
session's chain of states fits, else measured by Monte Carlo on shared spins."""

from __future__ import annotations

import functools
import math
import secrets
from dataclasses import dataclass
from decimal import Decimal
from typing import Callable, Mapping, Optional, Sequence, TypeVar, Union

from .. import _core
from ..settings.amounts import Number
from ..settings.notes import notes_on
from ..settings.rules import (
    PlanError,
    Settings,
    check_settings,
    has_table_limit,
    plain_number,
    plain_settings,
    refused,
)
from .rows import (
    AUTO,
    EXACT,
    METHODS,
    MONTE_CARLO,
    MONTE_CARLO_ASKED_FOR,
    Plan,
    exact_row,
    measured_row,
)

# What a function of the core returns.
_Result = TypeVar("_Result")
# Enough sessions for a probability within about 0.1 points (95 %).
DEFAULT_SESSIONS = 1_000_000
# About 100 bytes a state while the chain is listed, 25 while it is carried
# forward: some 540 MB at most (4.8 million states peaked at 511 MB).
DEFAULT_MAX_STATES = 5_000_000
# The work before the exact method gives way to Monte Carlo, in state
# updates (a listed state counts as 70): about 4 s (an update took 2.8 to
# 3.8 ns on the largest chains), some 8 s when the machine is slow (5 to
# 7 ns)...
DEFAULT_MAX_WORK = 1.2e9
# ... and, whatever the work, no longer than this on the clock.
DEFAULT_MAX_SECONDS = 10.0
# The most spins one Monte Carlo run plays, of all its base units together:
# about 60 s on one thread (6 ns a spin), a few seconds on many.
DEFAULT_MAX_SPINS = 1e10
# Before a long run, its first sessions are played to judge its length, up
# to this many of them and this many spins.
PILOT_SESSIONS = 1000
PILOT_SPINS = 2e7


class NotExact(PlanError):
    """With the exact method asked for, a base unit that could not be done
    exactly. `plan` holds the base units finished before it."""

    def __init__(self, message: str, setting: str, plan: "Plan") -> None:
        super().__init__(message, setting)
        self.plan = plan


def _count(value: Number) -> str:
    """A count or a limit with thousands separators, never in exponent form
    (1,200,000,000, not 1.2e+09; 0.5 stays 0.5)."""
    if isinstance(value, float) and math.isfinite(value):
        return format(Decimal(repr(value)).normalize(), ",f")
    return f"{value:,}"


# How a message names a setting: by the caller's own name for it where it
# has one (a command line's --max-work), else by plan()'s keyword.
Names = Optional[Mapping[str, str]]


def _name(names: Names, setting: str) -> str:
    return (names or {}).get(setting, setting)


def _asking(names: Names, setting: str, value: object) -> str:
    """A setting given a value, as the caller writes it: --sessions 9,000 on
    a command line, sessions=9000 to plan()."""
    if names and setting in names:
        text = _count(value) if isinstance(value, (int, float)) else str(value)
        return f"{names[setting]} {text}"
    return f"{setting}={value!r}"


# The exact method's limits: it gives way on one of them (the core's reason
# is the limit's setting), or on balances too far apart for its index.
LIMITS = ("max_states", "max_work", "max_seconds")


# How the reason of a base unit not tried exactly begins.
NOT_TRIED = "not tried"


def _not_tried(larger: Number, why: str) -> str:
    """Why a base unit was not tried exactly: a larger one gave way."""
    return f"{NOT_TRIED}, since the larger base unit {larger} was not: {why}"


def _reason(reason: _core.NoExact, limits: Mapping[str, Number]) -> str:
    """The exact method's reason in the user's terms."""
    # Every reason is told: a type checker finds one left out.
    match reason.reason:
        case "max_states":
            return f"more than {_count(limits['max_states'])} states"
        case "max_work":
            return f"more work than {_count(limits['max_work'])} state updates"
        case "max_seconds":
            return f"longer than {_count(limits['max_seconds'])} s"
        case "too_wide":
            return "its balances lie too far apart for the exact method's index"


def _why_not(reason: _core.NoExact, limits: Mapping[str, Number], names: Names) -> str:
    """The exact method's reason in the user's terms, naming the limit that
    would allow it."""
    words = _reason(reason, limits)
    return f"{words} ({_name(names, reason.reason)})" if reason.reason in LIMITS else words


@dataclass(frozen=True)
class Player:
    """What a plan plays, as the core's functions take it: `name`, their
    first argument (the rule's variant, or a classic system's key), the
    function of the exact figures of one base unit and that of Monte Carlo's
    run of several, and whether the rows tell P(table limit)."""

    name: str
    exact: Callable[..., Union[_core.ExactFigures, _core.NoExact]]
    monte_carlo: Callable[..., _core.MonteCarloRun]
    table_limit: bool


def plan(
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
    """The figures of each base unit. `progress(label, share)` hears of the
    work as it goes, `share` running from 0 to 1 over the whole plan.
    `threads` 0 is one per processor. Monte Carlo is refused when it would
    play more than `max_spins` spins, and stopped should it get there.
    `setting_names` maps a setting (a keyword of plan()) to the caller's own
    name for it, such as a command line's option, for the notes and
    refusals; a setting it leaves out is named by its keyword."""
    settings, units = plain_settings(settings, base_units)
    check_settings(settings, units)
    player = Player(settings.rule, _core.exact, _core.monte_carlo, has_table_limit(settings.rule))
    return planned(
        player,
        units,
        settings,
        notes_on(units, settings),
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


def planned(
    player: Player,
    units: Sequence[Number],
    settings: Settings,
    notes: list[str],
    *,
    method: str,
    sessions: int,
    seed: Optional[int],
    threads: int,
    max_states: int,
    max_work: float,
    max_seconds: float,
    max_spins: float,
    progress: Optional[Callable[[str, float], None]],
    setting_names: Names,
) -> Plan:
    """plan() of `player` on base units and settings already checked (and
    made plain), with these notes on them: its keywords checked, then the
    figures of each base unit."""
    sessions, threads, max_states = map(plain_number, (sessions, threads, max_states))
    max_work, max_seconds, max_spins = map(plain_number, (max_work, max_seconds, max_spins))
    seed = plain_number(seed)
    if method not in METHODS:
        raise PlanError(f"method must be one of {', '.join(METHODS)}, not {method!r}", "method")
    check_limits(
        sessions=sessions,
        threads=threads,
        max_states=max_states,
        max_work=max_work,
        max_seconds=max_seconds,
        max_spins=max_spins,
        seed=seed,
    )
    names = setting_names
    limits = {"max_states": max_states, "max_work": max_work, "max_seconds": max_seconds}
    parts = _Progress(progress, len(units) + (0 if method == EXACT else 1))
    result = Plan(settings=settings, rows=[], notes=notes)
    if method != MONTE_CARLO:
        exact, why_not = _exact_figures(
            player, units, settings, method, limits, threads, names, parts, result
        )
    else:
        exact, why_not = {}, {i: MONTE_CARLO_ASKED_FOR for i in range(len(units))}
    measured_at = [i for i in range(len(units)) if i not in exact]
    measured: dict[int, _core.MonteCarloFigures] = {}
    if measured_at:
        result.seed = secrets.randbits(63) if seed is None else seed
        run = (player.name, [units[i] for i in measured_at], *_money_of(settings))
        figures = _measured_figures(
            player, run, sessions, result.seed, threads, max_spins, names, parts
        )
        measured = dict(zip(measured_at, figures))
    if progress is not None:
        progress("done", 1.0)
    _fill(player, result, units, exact, measured, why_not)
    return result


class _Progress:
    """A plan's progress over its `tasks` parts, each of an equal share: the
    exact method's base units, and Monte Carlo's run of all the others."""

    def __init__(self, progress: Optional[Callable[[str, float], None]], tasks: int) -> None:
        self.progress, self.tasks = progress, tasks
        self.done = 0  # the parts finished

    def part(self, label: str) -> Optional[Callable[[float], None]]:
        """What the next part tells its own share to (None: no one hears)."""
        progress = self.progress
        if progress is None:
            return None
        first, tasks = self.done, self.tasks
        return lambda share: progress(label, (first + share) / tasks)


def _money_of(settings: Settings) -> tuple[Number, Number, Number, Optional[Number]]:
    """The money settings in the order the core's functions take them."""
    return settings.initial_balance, settings.goal, settings.max_loss, settings.max_corner


def _exact_figures(
    player: Player,
    units: Sequence[Number],
    settings: Settings,
    method: str,
    limits: Mapping[str, Number],
    threads: int,
    names: Names,
    parts: _Progress,
    result: Plan,
) -> tuple[dict[int, _core.ExactFigures], dict[int, str]]:
    """The exact figures of the base units that the exact method does, by
    index, and why each other one was not done exactly, each computed on
    `threads` threads."""
    exact: dict[int, _core.ExactFigures] = {}
    why_not: dict[int, str] = {}
    # The exact method's work grows as the base unit shrinks (more states,
    # longer sessions): under auto the largest are tried first, and once
    # one gives way on a limit, every smaller one goes to Monte Carlo
    # untried rather than spend the whole limit again. The exact method
    # asked for keeps the order asked for: it stops at the first failure.
    order = list(range(len(units)))
    if method == AUTO:
        order.sort(key=lambda i: -units[i])
    gave_way: Optional[int] = None
    for i in order:
        unit = units[i]
        if gave_way is not None and unit < units[gave_way]:
            why_not[i] = _not_tried(units[gave_way], why_not[gave_way])
            parts.done += 1
            continue
        r = _call(
            # Left out, the core's threads are one per processor, as 0.
            functools.partial(player.exact, threads=threads) if threads else player.exact,
            player.name,
            unit,
            *_money_of(settings),
            limits["max_states"],
            limits["max_work"],
            limits["max_seconds"],
            parts.part(f"base unit {unit}: exact"),
        )
        parts.done += 1
        if isinstance(r, _core.NoExact):
            if method == EXACT:
                raise _not_exact(player, units, i, exact, r, result, limits, names)
            why_not[i] = _why_not(r, limits, names)
            if gave_way is None and r.reason in LIMITS:
                gave_way = i
        else:
            exact[i] = r
    return exact, why_not


def _measured_figures(
    player: Player,
    run: tuple[object, ...],
    sessions: int,
    seed: int,
    threads: int,
    max_spins: float,
    names: Names,
    parts: _Progress,
) -> tuple[_core.MonteCarloFigures, ...]:
    """The Monte Carlo figures of the base units of `run` (the rule, the base
    units and the money settings), all on the same sessions."""
    _judge_the_run(player, run, sessions, seed, max_spins, names)
    mc = _call(
        player.monte_carlo,
        *run,
        sessions,
        seed,
        threads,
        max_spins,
        parts.part("Monte Carlo"),
        names=names,
    )
    if mc.figures is None:  # stopped at max_spins
        raise PlanError(
            f"Monte Carlo stopped after {mc.spins:,} spins, the most allowed "
            f"({_asking(names, 'max_spins', max_spins)}), with {mc.sessions_done:,} of "
            f"{sessions:,} sessions played: ask for fewer sessions "
            f"({_name(names, 'sessions')}) or allow more spins ({_name(names, 'max_spins')})",
            "sessions",
        )
    return mc.figures


def check_limits(
    *,
    sessions: int,
    threads: int,
    max_states: int,
    max_work: float,
    max_seconds: float,
    max_spins: float,
    seed: Optional[int] = None,
) -> None:
    """Refuses limits that cannot mean anything, and a seed out of the
    generator's range, naming the one at fault, in the words of the core,
    which checks them so in every function."""
    _call(_core.check_limits, sessions, threads, max_states, max_work, max_seconds, max_spins, seed)


def _judge_the_run(
    player: Player,
    run: tuple[object, ...],
    sessions: int,
    seed: int,
    max_spins: float,
    names: Names,
) -> None:
    """Refuses a Monte Carlo run that would play more than `max_spins` spins,
    judged from its first sessions (the same ones it plays first)."""
    pilot = min(sessions, PILOT_SESSIONS)
    if pilot == sessions:
        return  # the run is no longer than its trial; its own limit stops it
    # On one thread, so that the judgement does not depend on the machine:
    # at most PILOT_SPINS spins, a fraction of a second.
    r = _call(player.monte_carlo, *run, pilot, seed, 1, PILOT_SPINS, None, names=names)
    if r.complete:
        per_session = r.spins / pilot
    else:
        # Stopped within its first sessions: the one under way counts as one.
        per_session = r.spins / (r.sessions_done + 1)
    expected = per_session * sessions
    if expected <= max_spins:
        return
    fits = max(1, int(max_spins / per_session))
    raise PlanError(
        f"{sessions:,} sessions would take about {_count(float(f'{expected:.2g}'))} spins "
        f"({per_session:,.0f} a session of all the base units), more than the "
        f"{_count(max_spins)} allowed: ask for {_asking(names, 'sessions', fits)} or fewer (or "
        f"allow more with {_name(names, 'max_spins')})",
        "sessions",
    )


def _not_exact(
    player: Player,
    units: Sequence[Number],
    at: int,
    exact: dict[int, _core.ExactFigures],
    reason: _core.NoExact,
    result: "Plan",
    limits: Mapping[str, Number],
    names: Names,
) -> NotExact:
    """The refusal of base unit `at` with the exact method asked for, keeping
    the base units done before it."""
    _fill(player, result, units[:at], exact, {}, {})
    setting = reason.reason if reason.reason in LIMITS else "method"
    rest = units[at + 1 :]
    remedy = (
        f"raise {_name(names, setting)}, or" if setting != "method" else ""
    ) + f" leave out {_asking(names, 'method', EXACT)} to measure it by Monte Carlo"
    # The remedy names the limit: the reason need not.
    message = (
        f"base unit {units[at]}: no exact figures ({_reason(reason, limits)}): "
        f"{remedy.strip()}" + (f"; not tried: {', '.join(str(u) for u in rest)}" if rest else "")
    )
    return NotExact(message, setting, result)


def _fill(
    player: Player,
    result: "Plan",
    units: Sequence[Number],
    exact: dict[int, _core.ExactFigures],
    measured: dict[int, _core.MonteCarloFigures],
    why_not: dict[int, str],
) -> None:
    for i, unit in enumerate(units):
        if i in exact:
            result.rows.append(exact_row(unit, result.settings, exact[i], player.table_limit))
        else:
            result.rows.append(
                measured_row(unit, result.settings, measured[i], why_not.get(i), player.table_limit)
            )
    if result.rows:
        result.best = max(range(len(result.rows)), key=lambda i: (result.rows[i].p_goal.value, -i))


def _call(function: Callable[..., _Result], *args: object, names: Names = None) -> _Result:
    try:
        return function(*args)
    except ValueError as error:
        raise refused(error) from None
    except OSError as error:
        fewer = (
            f"fewer with {names['threads']}" if names and "threads" in names else "fewer threads"
        )
        raise PlanError(
            f"the system refused the threads of Monte Carlo ({error}): ask for {fewer}",
            "threads",
        ) from None
