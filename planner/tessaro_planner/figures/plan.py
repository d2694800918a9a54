"""The figures of every candidate base unit under one rule: exact where the
session's chain of states fits, else measured by Monte Carlo on shared spins."""

from __future__ import annotations

import math
import secrets
from dataclasses import dataclass, field, replace
from decimal import Decimal
from typing import Callable, Mapping, Optional, Sequence, TypeVar

from .. import _core
from ..settings.amounts import Number as Number
from ..settings.rules import MONEY_LIMIT as MONEY_LIMIT
from ..settings.rules import PlanError as PlanError
from ..settings.rules import check_money
from ..settings.rules import plain_number as plain_number
from ..settings.rules import shown as shown

# What a function of the core returns.
_Result = TypeVar("_Result")

RULES = ("live", "simulator")
# The methods, each spelt once: the option's value is the word the rows,
# the JSON output and the charts carry, so that the output round-trips.
AUTO = "auto"
EXACT = "exact"
MONTE_CARLO = "monte-carlo"
METHODS = (AUTO, EXACT, MONTE_CARLO)
# Why a base unit was not done exactly when the option asked for Monte Carlo.
MONTE_CARLO_ASKED_FOR = "Monte Carlo asked for"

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

Z95 = 1.959963984540054  # the two-sided 95 % point of the normal distribution


class NotExact(PlanError):
    """With the exact method asked for, a base unit that could not be done
    exactly. `plan` holds the base units finished before it."""

    def __init__(self, message: str, setting: str, plan: "Plan") -> None:
        super().__init__(message, setting)
        self.plan = plan


@dataclass(frozen=True)
class Settings:
    initial_balance: Number
    goal: Number
    max_loss: Number
    rule: str = "live"
    max_corner: Optional[Number] = None  # the table's limit for one corner bet; None: no limit


@dataclass(frozen=True)
class Figure:
    """A figure, with its 95 % interval when it was measured."""

    value: float
    low: Optional[float] = None
    high: Optional[float] = None

    @property
    def exact(self) -> bool:
        return self.low is None

    @property
    def interval(self) -> tuple[float, float]:
        """The 95 % interval of a measured figure."""
        if self.low is None or self.high is None:
            raise ValueError("an exact figure has no interval")
        return self.low, self.high


@dataclass
class Row:
    base_unit: Number
    method: str  # EXACT or MONTE_CARLO
    p_goal: Figure
    p_loss_limit: Figure
    p_table_limit: Optional[Figure]  # the live rule only
    mean_final_balance: Figure
    expected_loss: Figure
    mean_spins: Figure
    p95_spins: int
    sessions: Optional[int] = None  # Monte Carlo
    states: Optional[int] = None  # exact
    unresolved: Optional[float] = None  # exact: weight of the sessions not followed to their end
    why_not_exact: Optional[str] = None
    # Monte Carlo: P(goal) of this base unit minus that of the best measured
    # one, on the same sessions (up to 256 base units measured together).
    vs_best: Optional[Figure] = None
    # Exact: each final balance in cents, lowest first, and its probability.
    final_cents: Optional[list[int]] = field(default=None, repr=False)
    final_probability: Optional[list[float]] = field(default=None, repr=False)


@dataclass
class Plan:
    settings: Settings
    rows: list[Row]
    seed: Optional[int] = None  # of the Monte Carlo sessions, if any were played
    best: int = 0  # the row with the highest probability of the goal
    notes: list[str] = field(default_factory=list)


def wilson(successes: int, n: int, z: float = Z95) -> tuple[float, float]:
    """The Wilson score interval of a proportion."""
    if n <= 0:
        raise ValueError("no sessions")
    p = successes / n
    denominator = 1 + z * z / n
    centre = (p + z * z / (2 * n)) / denominator
    half = z * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / denominator
    # The interval holds p; rounding can put an end a hair past it when no
    # session or every session succeeded.
    return max(0.0, min(p, centre - half)), min(1.0, max(p, centre + half))


def _proportion(count: int, n: int) -> Figure:
    low, high = wilson(count, n)
    return Figure(count / n, low, high)


def _mean(mean: float, sd: float, n: int) -> Figure:
    half = Z95 * sd / math.sqrt(n)
    return Figure(mean, mean - half, mean + half)


def _paired_difference(gained: int, lost: int, n: int) -> Figure:
    """The difference of two proportions measured on the same sessions:
    `gained` sessions reached the goal with this base unit only, `lost` with
    the other only."""
    d = (gained - lost) / n
    variance = max(0.0, (gained + lost) / n - d * d) / n
    half = Z95 * math.sqrt(variance)
    return Figure(d, d - half, d + half)


def _start_balance(settings: Settings) -> Number:
    return round(settings.initial_balance, 2)


def _exact_row(base_unit: Number, settings: Settings, r: _core._ExactFigures) -> Row:
    final = r["mean_final_balance"]
    return Row(
        base_unit=base_unit,
        method=EXACT,
        p_goal=Figure(r["p_goal"]),
        p_loss_limit=Figure(r["p_loss_limit"]),
        p_table_limit=Figure(r["p_table_limit"]) if settings.rule == "live" else None,
        mean_final_balance=Figure(final),
        expected_loss=Figure(r["mean_loss"]),
        mean_spins=Figure(r["mean_spins"]),
        p95_spins=r["p95_spins"],
        states=r["states"],
        unresolved=r["unresolved"],
        final_cents=r["final_cents"],
        final_probability=r["final_probability"],
    )


def _measured_row(
    base_unit: Number, settings: Settings, r: _core._MonteCarloFigures, why_not_exact: Optional[str]
) -> Row:
    n = r["sessions"]
    final = _mean(r["mean_final_balance"], r["sd_final_balance"], n)
    loss = _mean(r["mean_loss"], r["sd_final_balance"], n)
    # Both counts or neither: there are none for a single base unit.
    won, lost = r["won_not_best"], r["best_not_won"]
    return Row(
        base_unit=base_unit,
        method=MONTE_CARLO,
        p_goal=_proportion(r["goal_count"], n),
        p_loss_limit=_proportion(r["loss_limit_count"], n),
        p_table_limit=_proportion(r["table_limit_count"], n) if settings.rule == "live" else None,
        mean_final_balance=final,
        expected_loss=loss,
        mean_spins=_mean(r["mean_spins"], r["sd_spins"], n),
        p95_spins=r["p95_spins"],
        sessions=n,
        why_not_exact=why_not_exact,
        vs_best=(None if won is None or lost is None else _paired_difference(won, lost, n)),
    )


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
    the money settings' one rule each (settings_rules.check_money), the same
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
    very_long: list[Number] = []
    over_the_table_limit: list[Number] = []
    for unit in units:
        stake = round(2 * unit, 2)
        if 0 < settings.max_loss < stake:
            over_the_loss_limit.append(unit)
        elif settings.goal > 0 and stake > 0 and settings.goal / stake > 1e6:
            very_long.append(unit)
        if (
            settings.rule == "live"
            and settings.max_corner is not None
            and round(stake / 6, 2) > settings.max_corner
        ):
            over_the_table_limit.append(unit)
    if len(over_the_loss_limit) == 1:
        unit = over_the_loss_limit[0]
        notes.append(
            f"base unit {unit}: the first stake {shown(round(2 * unit, 2))} is above the "
            "loss limit, so no round is played"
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


# The exact method's reasons for giving way on one of its limits, and the
# setting of each.
LIMITS = {
    "more states than max_states": "max_states",
    "more work than max_work": "max_work",
    "longer than max_seconds": "max_seconds",
}
# How the reason of a base unit not tried exactly begins.
NOT_TRIED = "not tried"


def _not_tried(larger: Number, why: str) -> str:
    """Why a base unit was not tried exactly: a larger one gave way."""
    return f"{NOT_TRIED}, since the larger base unit {larger} was not: {why}"


def _reason(reason: str, limits: Mapping[str, Number]) -> str:
    """The exact method's reason in the user's terms."""
    return {
        "more states than max_states": f"more than {_count(limits['max_states'])} states",
        "more work than max_work": f"more work than {_count(limits['max_work'])} state updates",
        "longer than max_seconds": f"longer than {_count(limits['max_seconds'])} s",
        "balances too far apart to index": (
            "its balances lie too far apart for the exact method's index"
        ),
    }.get(reason, reason)


def _why_not(reason: str, limits: Mapping[str, Number], names: Names) -> str:
    """The exact method's reason in the user's terms, naming the limit that
    would allow it."""
    setting = LIMITS.get(reason)
    words = _reason(reason, limits)
    return f"{words} ({_name(names, setting)})" if setting else words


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
    tasks = len(units) + (0 if method == EXACT else 1)
    done = 0

    def report(label: str) -> Optional[Callable[[float], None]]:
        if progress is None:
            return None
        first = done
        return lambda share: progress(label, (first + share) / tasks)

    core_args = (settings.initial_balance, settings.goal, settings.max_loss, settings.max_corner)
    result = Plan(settings=settings, rows=[], notes=notes_on(units, settings))
    exact: dict[int, _core._ExactFigures] = {}
    why_not: dict[int, str] = {}
    if method != MONTE_CARLO:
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
                done += 1
                continue
            r = _call(
                _core.exact,
                settings.rule,
                unit,
                *core_args,
                max_states,
                max_work,
                max_seconds,
                report(f"base unit {unit}: exact"),
            )
            done += 1
            if r["method"] is None:
                if method == EXACT:
                    raise _not_exact(units, i, exact, r["reason"], result, limits, names)
                why_not[i] = _why_not(r["reason"], limits, names)
                if gave_way is None and r["reason"] in LIMITS:
                    gave_way = i
            else:
                exact[i] = r
    else:
        why_not = {i: MONTE_CARLO_ASKED_FOR for i in range(len(units))}
    measured_at = [i for i in range(len(units)) if i not in exact]
    measured: dict[int, _core._MonteCarloFigures] = {}
    if measured_at:
        result.seed = secrets.randbits(63) if seed is None else seed
        run = (settings.rule, [units[i] for i in measured_at], *core_args)
        _judge_the_run(run, sessions, result.seed, max_spins, names)
        mc = _call(
            _core.monte_carlo,
            *run,
            sessions,
            result.seed,
            threads,
            max_spins,
            report("Monte Carlo"),
        )
        if not mc["complete"]:
            raise PlanError(
                f"Monte Carlo stopped after {mc['spins']:,} spins, the most allowed "
                f"({_asking(names, 'max_spins', max_spins)}), with {mc['sessions_done']:,} of "
                f"{sessions:,} sessions played: ask for fewer sessions "
                f"({_name(names, 'sessions')}) or allow more spins ({_name(names, 'max_spins')})",
                "sessions",
            )
        measured = dict(zip(measured_at, mc["figures"]))
    if progress is not None:
        progress("done", 1.0)
    _fill(result, units, exact, measured, why_not)
    return result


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
    run: tuple[object, ...], sessions: int, seed: int, max_spins: float, names: Names
) -> None:
    """Refuses a Monte Carlo run that would play more than `max_spins` spins,
    judged from its first sessions (the same ones it plays first)."""
    pilot = min(sessions, PILOT_SESSIONS)
    if pilot == sessions:
        return  # the run is no longer than its trial; its own limit stops it
    # On one thread, so that the judgement does not depend on the machine:
    # at most PILOT_SPINS spins, a fraction of a second.
    r = _call(_core.monte_carlo, *run, pilot, seed, 1, PILOT_SPINS, None)
    if r["complete"]:
        per_session = r["spins"] / pilot
    else:
        # Stopped within its first sessions: the one under way counts as one.
        per_session = r["spins"] / (r["sessions_done"] + 1)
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
    units: Sequence[Number],
    at: int,
    exact: dict[int, _core._ExactFigures],
    reason: str,
    result: "Plan",
    limits: Mapping[str, Number],
    names: Names,
) -> NotExact:
    """The refusal of base unit `at` with the exact method asked for, keeping
    the base units done before it."""
    _fill(result, units[:at], exact, {}, {})
    setting = LIMITS.get(reason, "method")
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
    result: "Plan",
    units: Sequence[Number],
    exact: dict[int, _core._ExactFigures],
    measured: dict[int, _core._MonteCarloFigures],
    why_not: dict[int, str],
) -> None:
    for i, unit in enumerate(units):
        if i in exact:
            result.rows.append(_exact_row(unit, result.settings, exact[i]))
        else:
            result.rows.append(_measured_row(unit, result.settings, measured[i], why_not.get(i)))
    if result.rows:
        result.best = max(range(len(result.rows)), key=lambda i: (result.rows[i].p_goal.value, -i))


def _call(function: Callable[..., _Result], *args: object) -> _Result:
    try:
        return function(*args)
    except ValueError as error:
        # The core's refusals name the setting at fault.
        raise PlanError(str(error), getattr(error, "setting", None)) from None
    except OSError as error:
        raise PlanError(
            f"the system refused the threads of Monte Carlo ({error}): ask for "
            "fewer with --threads",
            "threads",
        ) from None
