"""What the plan's figures mean beside the best any strategy can do, over
many sessions, and when the Host application's own search chooses: the
ceiling and the best standard-bet strategy per base unit, the net of N
sessions and the bankroll's ruin, and the search's picks."""

from __future__ import annotations

from dataclasses import asdict, dataclass, field
from typing import Any, Optional, Sequence

from .. import _core
from ..settings.amounts import Number
from .optimal import best_strategy, ceiling, cents
from .plan import DEFAULT_MAX_SPINS
from .rows import MONTE_CARLO, Figure, Plan, Row
from .search import SearchChoice, passes_filter, search_choice
from .sessions import FinalBalances, ManySessions, many_sessions, measured_many

# The most Monte Carlo sessions of a base unit replayed for many sessions:
# 80 MB of final balances.
MOST_REPLAYED = 10_000_000

# The smallest stake the table takes: the chip of the best strategy for a
# base unit that rounds to less.
ONE_CENT = 0.01


@dataclass
class Strategy:
    """The best strategy on the standard bets, for one base unit's chip."""

    base_unit: Number
    chip: Number  # the chip its stakes are counted in
    chip_coarsened: bool  # the chip asked for gave too many states
    p_goal: float
    mean_spins: float
    expected_loss: float
    main_bet: Optional[str]  # the bet of most of its spins
    spins_by_bet: dict[str, float]
    first_bet: Optional[str]
    first_stake: Number  # in the currency
    seconds: float


@dataclass
class Outlook:
    ceiling: float  # max_loss / (goal + max_loss): no strategy reaches the goal more often
    strategies: list[Strategy]
    verdicts: list[str]
    sessions_played: int
    bankroll: Optional[Number]
    # One per base unit; None where the exact method gave way.
    many: list[Optional[ManySessions]]
    search: Optional[SearchChoice]
    search_measured: bool = False  # some P(goal) the search's picks rest on were measured
    notes: list[str] = field(default_factory=list)


def _plural(bet: str) -> str:
    return bet + " bets"


def percent_1(value: float) -> str:
    return f"{value * 100:.1f}%"


# Tessaro above the best of one bet a spin by more than rounding.
_ABOVE = 1e-12


def passes_the_best(tessaro: Figure, best: Strategy) -> bool:
    """Tessaro reaches the goal more often than the best strategy of one bet
    a spin: it can, as each of its spins stakes several corners at once, in
    cents, which no such strategy does."""
    return best.main_bet is not None and tessaro.value > best.p_goal + _ABOVE


def _reached(f: Figure) -> str:
    """A P(goal) in a verdict: "about" where it was measured."""
    return f"{'' if f.exact else 'about '}{percent_1(f.value)}"


def verdict(
    tessaro: Figure,
    best: Strategy,
    top: float,
    systems: Sequence[tuple[str, Figure]] = (),
) -> str:
    """One line: Tessaro, the classic systems given (name and P(goal), in
    the order given), the best strategy of one standard bet a spin, the
    ceiling of every strategy; where Tessaro passes the best strategy,
    why."""
    about = "" if tessaro.exact else "about "
    if best.main_bet is None:
        middle = (
            "no standard bet can be staked"
            if best.p_goal == 0
            else "the goal is there before any bet"
        )
    else:
        middle = (
            f"the best one bet a spin (mostly {_plural(best.main_bet)}) would reach it "
            f"{percent_1(best.p_goal)}"
        )
        if passes_the_best(tessaro, best):
            middle += ", below Tessaro, whose spins stake several corners at once"
    classic = (
        "; the classic systems: " + ", ".join(f"{name} {_reached(f)}" for name, f in systems)
        if systems
        else ""
    )
    return (
        f"Tessaro reaches the goal {about}{percent_1(tessaro.value)} of the time{classic}; "
        f"{middle}; no strategy can pass {percent_1(top)}"
    )


def _strategy(plan: Plan, base_unit: Number, chip: Number) -> Strategy:
    s = plan.settings
    best = best_strategy(s.initial_balance, s.goal, s.max_loss, chip, s.max_corner)
    stake: Number = best.first_stake * best.chip
    return Strategy(
        base_unit=base_unit,
        chip=best.chip,
        chip_coarsened=best.chip_coarsened,
        p_goal=best.p_goal,
        mean_spins=best.mean_spins,
        expected_loss=best.expected_loss,
        main_bet=best.main_bet,
        spins_by_bet=best.spins_by_bet,
        first_bet=best.first_bet,
        first_stake=round(stake, 2) if isinstance(stake, float) else stake,
        seconds=best.seconds,
    )


def best_strategies(plan: Plan, chip: Optional[Number]) -> tuple[list[Strategy], list[Number]]:
    """The best strategy of each base unit of `plan`, in `chip` (default:
    the base unit, or one cent where it rounds to less), each chip solved
    once; and the base units whose chip was raised to one cent."""
    solved: dict[int, Strategy] = {}
    strategies = []
    below_a_cent = []
    for row in plan.rows:
        unit_chip = row.base_unit if chip is None else chip
        if chip is None and cents(unit_chip) < 1:
            unit_chip = ONE_CENT
            below_a_cent.append(row.base_unit)
        key = cents(unit_chip)
        if key not in solved:
            solved[key] = _strategy(plan, row.base_unit, unit_chip)
        strategies.append(Strategy(**{**asdict(solved[key]), "base_unit": row.base_unit}))
    return strategies, below_a_cent


def _measured_many(
    plan: Plan,
    row: Row,
    sessions_played: int,
    bankroll: Optional[Number],
    threads: int,
    max_spins: float,
) -> Optional[ManySessions]:
    """N sessions back to back, measured on the plan's own Monte Carlo
    sessions of the base unit (the same seed) taken N at a time; None when
    they are fewer than N."""
    import numpy as np

    s = plan.settings
    played = min(row.sessions or 0, MOST_REPLAYED)
    replicates = played // sessions_played
    if replicates < 1 or plan.seed is None:
        return None
    raw = _core.final_balances(
        s.rule,
        row.base_unit,
        s.initial_balance,
        s.goal,
        s.max_loss,
        s.max_corner,
        replicates * sessions_played,
        plan.seed,
        threads,
        max_spins,
        None,
    )
    if raw is None:  # more spins than max_spins
        return None
    finals = np.frombuffer(raw, dtype=np.int64).reshape(replicates, sessions_played)
    return measured_many(
        finals, cents(s.initial_balance), None if bankroll is None else cents(bankroll)
    )


def _many(
    plan: Plan, sessions_played: int, bankroll: Optional[Number], threads: int, max_spins: float
) -> list[Optional[ManySessions]]:
    import numpy as np

    s = plan.settings
    start = cents(s.initial_balance)
    out: list[Optional[ManySessions]] = []
    for row in plan.rows:
        if row.final_cents is None or row.final_probability is None:
            out.append(_measured_many(plan, row, sessions_played, bankroll, threads, max_spins))
            continue
        one = FinalBalances(
            start,
            np.asarray(row.final_cents, dtype=np.int64),
            np.asarray(row.final_probability, dtype=np.float64),
        )
        out.append(
            many_sessions(
                one,
                sessions_played,
                None if bankroll is None else cents(bankroll),
                seed=plan.seed or 0,
            )
        )
    return out


def outlook(
    plan: Plan,
    *,
    chip: Optional[Number] = None,
    sessions_played: int = 1,
    bankroll: Optional[Number] = None,
    judged: Optional[Plan] = None,
    threads: int = 0,
    max_spins: float = DEFAULT_MAX_SPINS,
) -> Outlook:
    """`chip`: the smallest stake of the best strategy (default: each base
    unit); `judged`: the same base units planned under the simulator's rule,
    by which the Host application's search judges them (None when `plan` is
    under that rule itself)."""
    s = plan.settings
    top = float(ceiling(s.goal, s.max_loss))
    strategies, below_a_cent = best_strategies(plan, chip)
    verdicts = [
        f"base unit {row.base_unit}: " + verdict(row.p_goal, best, top)
        for row, best in zip(plan.rows, strategies)
    ]
    judged = judged or plan
    result = Outlook(
        ceiling=top,
        strategies=strategies,
        verdicts=verdicts,
        sessions_played=sessions_played,
        bankroll=bankroll,
        many=_many(plan, sessions_played, bankroll, threads, max_spins),
        search=search_choice(
            [r.p_goal.value for r in judged.rows],
            [r.p_goal.value for r in plan.rows],
            [passes_filter(r.base_unit, s.initial_balance, s.goal, s.max_loss) for r in plan.rows],
            judged.settings.rule,
            s.rule,
        ),
        search_measured=any(not r.p_goal.exact for r in [*judged.rows, *plan.rows]),
    )
    _notes(result, plan, sessions_played, below_a_cent)
    return result


def _notes(
    result: Outlook,
    plan: Plan,
    sessions_played: int,
    below_a_cent: list[Number],
) -> None:
    """The outlook's notes on what its figures rest on."""
    strategies = result.strategies
    if any(m is not None and m.method == MONTE_CARLO for m in result.many):
        result.notes.append(
            f"many sessions, {MONTE_CARLO}: the base unit's Monte Carlo sessions "
            f"taken {sessions_played:,} at a time, or sessions drawn from the "
            "exact distribution of one where the exact work is too large; "
            "[ ] are 95% intervals."
        )
    if any(passes_the_best(row.p_goal, best) for row, best in zip(plan.rows, strategies)):
        result.notes.append(
            "best strategy: the best of one standard bet a spin in whole chips, not of "
            "every strategy: Tessaro, whose spins stake several corners at once and in "
            "cents, can pass it, though never the ceiling."
        )
    if any(m is not None and m.replicates == 1 for m in result.many):
        result.notes.append(
            "many sessions: measured on a single run of the sessions played, so "
            "E(net) and its quantiles have no interval."
        )
    if any(m is None for m in result.many):
        result.notes.append(
            "many sessions: not for a base unit measured on fewer Monte Carlo "
            f"sessions than the {sessions_played:,} played."
        )
    if below_a_cent:
        result.notes.append(
            "best strategy: no stake is smaller than one cent; for base unit "
            f"{', '.join(str(u) for u in below_a_cent)} it is solved in chips of {ONE_CENT}."
        )
    coarse = sorted({st.chip for st in strategies if st.chip_coarsened})
    if coarse:
        result.notes.append(
            "best strategy: too many states in the chip asked for; solved in "
            f"chips of {', '.join(str(c) for c in coarse)} instead."
        )


def outlook_json(extra: Outlook) -> dict[str, Any]:
    """The outlook as plain values for JSON, without the net's whole
    distribution (its figures say what it gives)."""
    data = asdict(extra)
    for m in data["many"]:
        if m is not None:
            m.pop("net_values")
            m.pop("net_probability")
    return data
