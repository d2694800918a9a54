"""A plan's figures: each base unit's row, exact or measured by Monte Carlo
with its 95 % intervals, and the plan that holds the rows."""

from __future__ import annotations

import math
from dataclasses import asdict, dataclass, field
from typing import Any, Mapping, Optional

from .. import _core
from ..settings.amounts import Number
from ..settings.rules import Settings, has_table_limit

# The methods, each spelt once: the option's value is the word the rows,
# the JSON output and the charts carry, so that the output round-trips.
AUTO = "auto"
EXACT = "exact"
MONTE_CARLO = "monte-carlo"
METHODS = (AUTO, EXACT, MONTE_CARLO)
# Why a base unit was not done exactly when the option asked for Monte Carlo.
MONTE_CARLO_ASKED_FOR = "Monte Carlo asked for"

Z95 = 1.959963984540054  # the two-sided 95 % point of the normal distribution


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


def exact_row(
    base_unit: Number,
    settings: Settings,
    r: _core.ExactFigures,
    table_limit: Optional[bool] = None,
) -> Row:
    """The row of exact figures; `table_limit` whether it tells P(table
    limit) (None: where the settings' rule has a table limit)."""
    if table_limit is None:
        table_limit = has_table_limit(settings.rule)
    return Row(
        base_unit=base_unit,
        method=EXACT,
        p_goal=Figure(r.p_goal),
        p_loss_limit=Figure(r.p_loss_limit),
        p_table_limit=Figure(r.p_table_limit) if table_limit else None,
        mean_final_balance=Figure(r.mean_final_balance),
        expected_loss=Figure(r.mean_loss),
        mean_spins=Figure(r.mean_spins),
        p95_spins=r.p95_spins,
        states=r.states,
        unresolved=r.unresolved,
        final_cents=r.final_cents,
        final_probability=r.final_probability,
    )


def measured_row(
    base_unit: Number,
    settings: Settings,
    r: _core.MonteCarloFigures,
    why_not_exact: Optional[str],
    table_limit: Optional[bool] = None,
) -> Row:
    """The row of figures measured by Monte Carlo; `table_limit` as for
    exact_row."""
    if table_limit is None:
        table_limit = has_table_limit(settings.rule)
    n = r.sessions
    final = _mean(r.mean_final_balance, r.sd_final_balance, n)
    loss = _mean(r.mean_loss, r.sd_final_balance, n)
    # Both counts or neither: there are none for a single base unit.
    won, lost = r.won_not_best, r.best_not_won
    return Row(
        base_unit=base_unit,
        method=MONTE_CARLO,
        p_goal=_proportion(r.goal_count, n),
        p_loss_limit=_proportion(r.loss_limit_count, n),
        p_table_limit=_proportion(r.table_limit_count, n) if table_limit else None,
        mean_final_balance=final,
        expected_loss=loss,
        mean_spins=_mean(r.mean_spins, r.sd_spins, n),
        p95_spins=r.p95_spins,
        sessions=n,
        why_not_exact=why_not_exact,
        vs_best=(None if won is None or lost is None else _paired_difference(won, lost, n)),
    )


# The fields of a row that hold a Figure.
_FIGURES = (
    "p_goal",
    "p_loss_limit",
    "p_table_limit",
    "mean_final_balance",
    "expected_loss",
    "mean_spins",
    "vs_best",
)


def plan_json(p: Plan) -> dict[str, Any]:
    """A plan as the command's JSON writes one: every figure, the best row
    by index, without the distributions of the final balance."""
    data = asdict(p)
    data["best_index"] = data.pop("best")
    for row in data["rows"]:
        row.pop("final_cents", None)
        row.pop("final_probability", None)
    return data


def plan_from_json(data: Mapping[str, Any]) -> Plan:
    """The plan that plan_json wrote (without its distributions)."""
    rows = []
    for r in data["rows"]:
        values = dict(r)
        for name in _FIGURES:
            if values.get(name) is not None:
                values[name] = Figure(**values[name])
        rows.append(Row(**values))
    return Plan(
        settings=Settings(**data["settings"]),
        rows=rows,
        seed=data["seed"],
        best=data["best_index"],
        notes=list(data["notes"]),
    )
