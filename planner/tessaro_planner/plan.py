"""The figures of every candidate base unit under one rule: exact where the
session's chain of states fits, else measured by Monte Carlo on shared spins."""

from __future__ import annotations

import math
import secrets
from dataclasses import dataclass, field
from typing import Any, Callable, Optional, Sequence, Union

from . import _core

Number = Union[int, float]

RULES = ("live", "simulator")
METHODS = ("auto", "exact", "monte-carlo")

# Enough sessions for a probability within about 0.1 points (95 %).
DEFAULT_SESSIONS = 1_000_000
# About 100 bytes a state while the chain is listed, 25 while it is carried
# forward: some 500 MB at most (4.8 million states took 456 MB).
DEFAULT_MAX_STATES = 5_000_000
# State updates before the exact method gives way to Monte Carlo: about
# 10 s at most (an update costs 1 to 5 ns, the most on the largest chains).
DEFAULT_MAX_WORK = 2e9

Z95 = 1.959963984540054  # the two-sided 95 % point of the normal distribution


class PlanError(ValueError):
    """Settings or options the planner cannot work with."""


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
    method: str  # "exact" or "monte carlo"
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
    return max(0.0, centre - half), min(1.0, centre + half)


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


def _exact_row(base_unit: Number, settings: Settings, r: dict[str, Any]) -> Row:
    start = _start_balance(settings)
    final = r["mean_final_balance"]
    return Row(
        base_unit=base_unit,
        method="exact",
        p_goal=Figure(r["p_goal"]),
        p_loss_limit=Figure(r["p_loss_limit"]),
        p_table_limit=Figure(r["p_table_limit"]) if settings.rule == "live" else None,
        mean_final_balance=Figure(final),
        expected_loss=Figure(start - final),
        mean_spins=Figure(r["mean_spins"]),
        p95_spins=r["p95_spins"],
        states=r["states"],
        unresolved=r["unresolved"],
    )


def _measured_row(base_unit: Number, settings: Settings, r: dict[str, Any], why_not_exact: Optional[str]) -> Row:
    n = r["sessions"]
    start = _start_balance(settings)
    final = _mean(r["mean_final_balance"], r["sd_final_balance"], n)
    return Row(
        base_unit=base_unit,
        method="monte carlo",
        p_goal=_proportion(r["goal_count"], n),
        p_loss_limit=_proportion(r["loss_limit_count"], n),
        p_table_limit=_proportion(r["table_limit_count"], n) if settings.rule == "live" else None,
        mean_final_balance=final,
        expected_loss=Figure(start - final.value, start - final.interval[1],
                             start - final.interval[0]),
        mean_spins=_mean(r["mean_spins"], r["sd_spins"], n),
        p95_spins=r["p95_spins"],
        sessions=n,
        why_not_exact=why_not_exact,
        vs_best=(None if r["won_not_best"] is None
                 else _paired_difference(r["won_not_best"], r["best_not_won"], n)),
    )


def check_settings(settings: Settings) -> None:
    if settings.rule not in RULES:
        raise PlanError(f"rule must be one of {', '.join(RULES)}, not {settings.rule!r}")
    for name in ("initial_balance", "goal", "max_loss"):
        value = getattr(settings, name)
        if type(value) not in (int, float) or not math.isfinite(value):
            raise PlanError(f"{name.replace('_', ' ')} must be a finite number, not {value!r}")
    if settings.max_corner is not None and (
        type(settings.max_corner) not in (int, float) or math.isnan(settings.max_corner)
    ):
        raise PlanError(f"the table limit must be a number, not {settings.max_corner!r}")


def plan(
    base_units: Sequence[Number],
    settings: Settings,
    *,
    method: str = "auto",
    sessions: int = DEFAULT_SESSIONS,
    seed: Optional[int] = None,
    threads: int = 0,
    max_states: int = DEFAULT_MAX_STATES,
    max_work: float = DEFAULT_MAX_WORK,
    progress: Optional[Callable[[str, float], None]] = None,
) -> Plan:
    """The figures of each base unit. `progress(label, share)` hears of the
    work as it goes, `share` running from 0 to 1 over the whole plan."""
    check_settings(settings)
    if method not in METHODS:
        raise PlanError(f"method must be one of {', '.join(METHODS)}, not {method!r}")
    if not base_units:
        raise PlanError("no base unit to plan for")
    if sessions < 1:
        raise PlanError("the number of sessions must be at least 1")
    units = list(base_units)
    tasks = len(units) + (0 if method == "exact" else 1)
    done = 0

    def report(label: str) -> Optional[Callable[[float], None]]:
        if progress is None:
            return None
        first = done
        return lambda share: progress(label, (first + share) / tasks)

    core_args = (settings.initial_balance, settings.goal, settings.max_loss, settings.max_corner)
    exact: dict[int, dict[str, Any]] = {}
    why_not: dict[int, str] = {}
    if method != "monte-carlo":
        for i, unit in enumerate(units):
            r = _call(
                _core.exact,
                settings.rule, unit, *core_args, max_states, max_work,
                report(f"base unit {unit}: exact"),
            )
            done += 1
            if r["method"] is None:
                if method == "exact":
                    raise PlanError(f"base unit {unit}: no exact figures ({r['reason']})")
                why_not[i] = r["reason"]
            else:
                exact[i] = r
    else:
        why_not = {i: "Monte Carlo asked for" for i in range(len(units))}
    measured_at = [i for i in range(len(units)) if i not in exact]
    result = Plan(settings=settings, rows=[])
    measured: dict[int, dict[str, Any]] = {}
    if measured_at:
        result.seed = secrets.randbits(63) if seed is None else seed
        r = _call(
            _core.monte_carlo,
            settings.rule, [units[i] for i in measured_at], *core_args, sessions, result.seed,
            threads, report("Monte Carlo"),
        )
        measured = dict(zip(measured_at, r["figures"]))
    if progress is not None:
        progress("done", 1.0)
    for i, unit in enumerate(units):
        if i in exact:
            result.rows.append(_exact_row(unit, settings, exact[i]))
        else:
            result.rows.append(_measured_row(unit, settings, measured[i], why_not.get(i)))
    result.best = max(range(len(units)), key=lambda i: (result.rows[i].p_goal.value, -i))
    return result


def _call(function: Callable[..., dict[str, Any]], *args: object) -> dict[str, Any]:
    try:
        return function(*args)
    except ValueError as error:
        raise PlanError(str(error)) from None
