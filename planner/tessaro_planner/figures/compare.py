"""Tessaro beside the classic betting systems, on the same money settings,
the same table and the same base units: each one's plan by the same method,
sessions, seed, threads and limits; the best standard-bet strategy and the
ceiling of every strategy for each base unit; and, for each base unit, the
two rankings: by the probability of reaching the goal (highest first) and by
the expected loss of a session (lowest first)."""

from __future__ import annotations

import secrets
from dataclasses import asdict, dataclass, field
from typing import Any, Callable, Mapping, Optional, Sequence

from ..settings.amounts import Number
from ..settings.rules import PlanError, Settings, check_settings, plain_settings
from .optimal import ceiling
from .outlook import Strategy, best_strategies, verdict
from .plan import (
    DEFAULT_MAX_SECONDS,
    DEFAULT_MAX_SPINS,
    DEFAULT_MAX_STATES,
    DEFAULT_MAX_WORK,
    DEFAULT_SESSIONS,
    Names,
    check_limits,
    plan,
)
from .rows import AUTO, METHODS, Plan, plan_from_json, plan_json
from .systems import SYSTEMS, system_plan

# Tessaro's own key and name among the systems'.
TESSARO = "tessaro"
TESSARO_NAME = "Tessaro"
# The systems' keys, in the order they are compared by default.
SYSTEM_KEYS = tuple(s.key for s in SYSTEMS)
SYSTEM_NAMES = {s.key: s.name for s in SYSTEMS}
# The most figures (contenders times base units) one comparison works out:
# each is bounded by the plan's limits, so the whole comparison is bounded
# by this many times a plan's.
MOST_COMPARED = 1000
# Two figures closer than this are a tie: the same figure reached by two
# sums in another order differs in its last bits.
TIE = 1e-12


@dataclass
class Contender:
    """Tessaro or a classic system, and its plan of the base units."""

    key: str
    name: str
    plan: Plan


@dataclass
class Place:
    """A contender's place in a ranking: 1 is the best; contenders whose
    figures tie share the place of the first of them."""

    key: str
    place: int


@dataclass
class Ranking:
    """The contenders of one base unit in both orders."""

    base_unit: Number
    by_p_goal: list[Place]  # highest P(goal) first
    by_loss: list[Place]  # lowest expected loss first


@dataclass
class Comparison:
    settings: Settings
    contenders: list[Contender]  # Tessaro first, then the systems in the order asked
    ceiling: float  # no strategy reaches the goal more often
    strategies: list[Strategy]  # the best strategy on the standard bets, per base unit
    rankings: list[Ranking]  # per base unit
    verdicts: list[str]  # per base unit
    seed: Optional[int] = None  # of every contender's Monte Carlo sessions
    notes: list[str] = field(default_factory=list)

    @property
    def base_units(self) -> list[Number]:
        return [r.base_unit for r in self.contenders[0].plan.rows]

    def contender(self, key: str) -> Contender:
        return next(c for c in self.contenders if c.key == key)


def system_keys(text: str) -> list[str]:
    """The systems a comma list names ("all": every one), in its order, each
    once; refuses an unknown or empty name, listing the known ones."""
    names = [part.strip() for part in text.split(",")]
    if names == ["all"]:
        return list(SYSTEM_KEYS)
    keys: list[str] = []
    for name in names:
        if name not in SYSTEM_KEYS:
            what = f"no system {name!r}" if name else "an empty system name"
            raise PlanError(f"{what}: the systems are {', '.join(SYSTEM_KEYS)} (or all)", "compare")
        if name not in keys:
            keys.append(name)
    return keys


def ranking(values: Sequence[float], lowest_first: bool = False) -> list[tuple[int, int]]:
    """The indices of `values`, best first (the highest, or the lowest),
    each with its place: values within TIE of the first of a run of equal
    ones share its place (1, 2, 2, 4) and keep their order in `values`."""
    sign = 1.0 if lowest_first else -1.0
    order = sorted(range(len(values)), key=lambda i: (sign * values[i], i))
    # Each run of ties, by the place of its first: kept in the order given,
    # whatever order the last bits put it in.
    runs: dict[int, list[int]] = {}
    lead = -1
    for n, i in enumerate(order):
        if lead < 0 or abs(values[i] - values[lead]) > TIE * max(1.0, abs(values[lead])):
            lead, place = i, n + 1
        runs.setdefault(place, []).append(i)
    return [(i, place) for place in sorted(runs) for i in sorted(runs[place])]


def rankings_of(contenders: Sequence[Contender]) -> list[Ranking]:
    out = []
    for k, unit in enumerate(r.base_unit for r in contenders[0].plan.rows):
        rows = [c.plan.rows[k] for c in contenders]
        by_goal = ranking([r.p_goal.value for r in rows])
        by_loss = ranking([r.expected_loss.value for r in rows], lowest_first=True)
        out.append(
            Ranking(
                unit,
                [Place(contenders[i].key, place) for i, place in by_goal],
                [Place(contenders[i].key, place) for i, place in by_loss],
            )
        )
    return out


def verdicts_of(
    contenders: Sequence[Contender], strategies: Sequence[Strategy], top: float
) -> list[str]:
    """The verdict line of each base unit: Tessaro, the systems by their
    P(goal) ranking, the best strategy and the ceiling."""
    tessaro, systems = contenders[0], contenders[1:]
    lines = []
    for k, (row, best) in enumerate(zip(tessaro.plan.rows, strategies)):
        figures = [(c.name, c.plan.rows[k].p_goal) for c in systems]
        ranked = [figures[i] for i, _ in ranking([f.value for _, f in figures])]
        lines.append(f"base unit {row.base_unit}: " + verdict(row.p_goal, best, top, ranked))
    return lines


def compare(
    base_units: Sequence[Number],
    settings: Settings,
    systems: Sequence[str] = SYSTEM_KEYS,
    *,
    chip: Optional[Number] = None,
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
) -> Comparison:
    """Tessaro's plan and each system's (keys of SYSTEMS, in this order) of
    the same base units, each within the plan's own limits and on Monte
    Carlo sessions of the same seed (one drawn when none is given); the
    best strategy (in `chip`, as the outlook's) and the ceiling. Refuses
    more than MOST_COMPARED figures; a contender's run refused or stopped
    (the exact method asked for and not possible, too many spins) is told
    in its name."""
    settings, units = plain_settings(settings, base_units)
    check_settings(settings, units)
    keys = system_keys(",".join(systems)) if systems else []
    if (len(keys) + 1) * len(units) > MOST_COMPARED:
        raise PlanError(
            f"{len(keys) + 1} systems (Tessaro's included) of {len(units):,} base units are "
            f"{(len(keys) + 1) * len(units):,} figures, more than the {MOST_COMPARED:,} "
            "compared at most: compare fewer systems or base units",
            "compare",
        )
    # The limits are refused once, before any run, not in a contender's name.
    check_limits(
        sessions=sessions,
        threads=threads,
        max_states=max_states,
        max_work=max_work,
        max_seconds=max_seconds,
        max_spins=max_spins,
        seed=seed,
    )
    if method not in METHODS:
        raise PlanError(f"method must be one of {', '.join(METHODS)}, not {method!r}", "method")
    seed = secrets.randbits(63) if seed is None else seed
    limits: dict[str, Any] = dict(
        method=method,
        sessions=sessions,
        seed=seed,
        threads=threads,
        max_states=max_states,
        max_work=max_work,
        max_seconds=max_seconds,
        max_spins=max_spins,
        setting_names=setting_names,
    )
    runs = [(TESSARO, TESSARO_NAME), *((k, SYSTEM_NAMES[k]) for k in keys)]
    contenders = []
    for n, (key, name) in enumerate(runs):
        part = _part(progress, name, n, len(runs))
        try:
            if key == TESSARO:
                result = plan(units, settings, progress=part, **limits)
            else:
                result = system_plan(key, units, settings, progress=part, **limits)
        except PlanError as error:
            # A run refused or stopped (the exact method asked for and not
            # possible, more spins than allowed): told in the contender's name.
            raise PlanError(f"{name}: {error}", error.setting) from None
        contenders.append(Contender(key, name, result))
    if progress is not None:
        progress("done", 1.0)
    top = float(ceiling(settings.goal, settings.max_loss))
    strategies, _ = best_strategies(contenders[0].plan, chip)
    measured = any(c.plan.seed is not None for c in contenders)
    return Comparison(
        settings=settings,
        contenders=contenders,
        ceiling=top,
        strategies=strategies,
        rankings=rankings_of(contenders),
        verdicts=verdicts_of(contenders, strategies, top),
        seed=seed if measured else None,
    )


def _part(
    progress: Optional[Callable[[str, float], None]], name: str, n: int, runs: int
) -> Optional[Callable[[str, float], None]]:
    """What the `n`th of `runs` plans tells its progress to: its share of
    the whole comparison, under its name."""
    if progress is None:
        return None
    return lambda label, share: progress(f"{name}: {label}", (n + min(share, 1.0)) / runs)


def comparison_json(c: Comparison) -> dict[str, Any]:
    """The comparison as plain values for JSON: each contender's plan as the
    plan's own JSON is written, so that comparison_from_json reads it back."""
    return {
        "settings": asdict(c.settings),
        "seed": c.seed,
        "ceiling": c.ceiling,
        "contenders": [
            {"key": x.key, "name": x.name, "plan": plan_json(x.plan)} for x in c.contenders
        ],
        "strategies": [asdict(s) for s in c.strategies],
        "rankings": [asdict(r) for r in c.rankings],
        "verdicts": list(c.verdicts),
        "notes": list(c.notes),
    }


def comparison_from_json(data: Mapping[str, Any]) -> Comparison:
    return Comparison(
        settings=Settings(**data["settings"]),
        contenders=[
            Contender(x["key"], x["name"], plan_from_json(x["plan"])) for x in data["contenders"]
        ],
        ceiling=data["ceiling"],
        strategies=[Strategy(**s) for s in data["strategies"]],
        rankings=[
            Ranking(
                r["base_unit"],
                [Place(**p) for p in r["by_p_goal"]],
                [Place(**p) for p in r["by_loss"]],
            )
            for r in data["rankings"]
        ],
        verdicts=list(data["verdicts"]),
        seed=data["seed"],
        notes=list(data["notes"]),
    )
