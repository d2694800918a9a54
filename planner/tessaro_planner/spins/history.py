"""A history of sessions played back to back, each from the initial
balance, however they were played (the replay of recorded spins, the live
session at the practice table): its sessions by outcome, its net, its worst
runs and its deepest drawdown, each beside what the planner's exact figures
expect of as many sessions with these settings."""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import Optional, Sequence

import numpy as np
import scipy.stats

from ..figures.plan import plan
from ..figures.rows import Row
from ..figures.sessions import FinalBalances, ManySessions, exact_many
from ..settings.amounts import Number
from ..settings.rules import PlanError, Settings, check_settings
from .replay import OUTCOMES, UNFINISHED, SessionRecord, _under, start_cents

# Histories of as many sessions drawn from the exact distribution of one, for
# the figures of a whole history that have no closed form: at least this
# many, and no more session draws in all than the budget (about a second).
LEAST_HISTORIES = 50
MOST_HISTORIES = 2000
HISTORY_BUDGET = 10_000_000
# Beyond this many sessions the exact distribution of their net is not
# worked out (its points and the work of the bankroll's chance).
EXACT_NET_POINTS = 1 << 22
EXACT_RUIN_WORK = 2e8
# The longest run of losing sessions whose chance is worked out exactly (on
# a chain of that many states); a longer one's is told by the histories.
MOST_RUN_STATES = 400


@dataclass(frozen=True)
class Expected:
    """What the planner's exact figures of one session expect of the
    history's finished sessions."""

    p_goal: float
    p_loss_limit: float
    p_table_limit: Optional[float]  # the live rule only
    mean_net: float  # per session, in the currency
    sd_net: float
    mean_spins: float
    p_losing: float  # a session ending below its initial balance
    # Against the history: P(as few wins or fewer), P(as many or more).
    wins_p_low: float
    wins_p_high: float
    wins_z: float
    net_z: float
    # P(a net over the sessions at most the history's): exact where the
    # convolution fits, else from the normal approximation.
    net_p_low: float
    net_p_exact: bool
    # The mean longest run of losing sessions in the histories below, and
    # P(a run at least as long as the history's): exact, or of the histories
    # when the run is too long for the exact chain.
    longest_losing_run: float
    p_losing_run: float
    p_losing_run_exact: bool
    # Histories of as many sessions drawn from the exact distribution of one:
    # their median worst loss over consecutive sessions, and how often it was
    # at least the history's.
    histories: int
    median_worst_loss: float
    p_worst_loss: float
    # P(the running balance going as far below its start, or farther), with
    # the history's sessions: exact (the bankroll's ruin) or from the histories.
    p_drawdown: float
    p_drawdown_exact: bool


@dataclass(frozen=True)
class HistorySummary:
    rule: str
    base_unit: Number
    settings: Settings
    sessions: int  # finished
    spins: int  # played by the finished sessions
    by_outcome: dict[str, int]  # finished sessions by outcome word, in OUTCOMES' order
    net: float  # over the finished sessions
    mean_spins: float
    losing_sessions: int  # finished below the initial balance
    longest_losing_run: int
    losing_run_at: Optional[int]  # index of its first session
    # The most lost over consecutive sessions (peak to trough of the running
    # net), and the sessions from and to.
    worst_loss: float
    worst_loss_sessions: Optional[tuple[int, int]]
    # How far the running net fell below its start at worst, and after which session.
    drawdown: float
    drawdown_after: Optional[int]
    unfinished: Optional[SessionRecord]
    expected: Optional[Expected]
    why_no_expected: Optional[str] = None
    notes: list[str] = field(default_factory=list)


def longest_run(flags: np.ndarray) -> tuple[int, Optional[int]]:
    """The longest run of true values and the index where it starts."""
    if not flags.any():
        return 0, None
    padded = np.concatenate(([False], flags.astype(bool), [False]))
    edges = np.flatnonzero(padded[1:] != padded[:-1])
    starts, ends = edges[::2], edges[1::2]
    lengths = ends - starts
    best = int(np.argmax(lengths))
    return int(lengths[best]), int(starts[best])


def worst_loss(nets: np.ndarray) -> tuple[int, Optional[tuple[int, int]]]:
    """The most lost over consecutive sessions (cents) and the sessions from
    and to: the deepest fall of the running net from an earlier high (the
    start counts as one)."""
    running = np.concatenate(([0], np.cumsum(nets)))
    highs = np.maximum.accumulate(running)
    falls = highs - running
    at = int(np.argmax(falls))
    if falls[at] <= 0:
        return 0, None
    peak = int(np.flatnonzero(running[:at] == highs[at])[-1])
    return int(falls[at]), (peak, at - 1)


def p_run_at_least(p: float, n: int, k: int) -> float:
    """P(n independent trials of success probability p hold a run of at
    least k successes), from the chain on the length of the current run."""
    if k <= 0:
        return 1.0
    if k > n or p <= 0:
        return 0.0
    if p >= 1:
        return 1.0
    # States 0 .. k-1: the current run's length; reaching k is absorbed.
    step = np.zeros((k, k))
    step[:, 0] = 1 - p
    for j in range(k - 1):
        step[j, j + 1] = p
    alive = np.zeros(k)
    alive[0] = 1.0
    power, m = step, n
    while m:
        if m & 1:
            alive = alive @ power
        power = power @ power
        m >>= 1
    return float(min(1.0, max(0.0, 1.0 - alive.sum())))


@dataclass(frozen=True)
class _Histories:
    """Histories of as many sessions drawn from one session's exact
    distribution, against the recorded one."""

    count: int
    mean_longest_run: float  # of losing sessions
    p_longest_run: float  # P(a run at least the history's)
    median_worst_loss: int  # cents
    p_worst_loss: float  # P(a worst loss at least the history's)
    p_drawdown: float  # P(a drawdown at least the history's)


def _histories(
    one: FinalBalances, n: int, seed: int, run: int, worst: int, below: int
) -> _Histories:
    """Histories of n sessions drawn from `one`, as many as the budget allows,
    held against a history whose longest losing run was `run` sessions, whose
    worst loss over consecutive sessions was `worst` cents and whose running
    net went `below` cents under its start."""
    count = int(min(MOST_HISTORIES, max(LEAST_HISTORIES, HISTORY_BUDGET // max(n, 1))))
    rng = np.random.default_rng(seed)
    nets = one.cents - one.start
    p = one.probability / one.probability.sum()
    runs = np.empty(count, dtype=np.int64)
    losses = np.empty(count, dtype=np.int64)
    lows = np.empty(count, dtype=np.int64)
    per_batch = max(1, 2_000_000 // max(n, 1))
    at = np.arange(n)
    for first in range(0, count, per_batch):
        rows = min(per_batch, count - first)
        drawn = rng.choice(nets, size=(rows, n), p=p)
        # The length of the losing run that ends at each session.
        last_win = np.maximum.accumulate(np.where(drawn >= 0, at, -1), axis=1)
        runs[first : first + rows] = (at - last_win).max(axis=1)
        running = np.concatenate(
            (np.zeros((rows, 1), dtype=np.int64), np.cumsum(drawn, axis=1)), axis=1
        )
        losses[first : first + rows] = (np.maximum.accumulate(running, axis=1) - running).max(
            axis=1
        )
        lows[first : first + rows] = -running.min(axis=1)
    return _Histories(
        count=count,
        mean_longest_run=float(runs.mean()),
        p_longest_run=float((runs >= run).mean()),
        median_worst_loss=int(np.median(losses)),
        p_worst_loss=float((losses >= worst).mean()),
        p_drawdown=float((lows >= below).mean()),
    )


def _z(observed: float, mean_total: float, sd_total: float) -> float:
    return (observed - mean_total) / sd_total if sd_total > 0 else 0.0


def _net_of_many(
    one: FinalBalances, n: int, total: int, mean: float, sd: float, below: int
) -> tuple[Optional[ManySessions], float]:
    """The exact distribution of the net over n sessions and the bankroll's
    ruin, where they fit, the net alone where the ruin's work does not (None
    where neither does); and P(a net of at most `total` cents), exact or
    from the normal approximation."""
    many = exact_many(
        one,
        n,
        below if below > 0 else None,
        max_points=EXACT_NET_POINTS,
        max_work=EXACT_RUIN_WORK,
        window_beyond=None,
    )
    if many is None and below > 0:
        many = exact_many(one, n, max_points=EXACT_NET_POINTS, window_beyond=None)
    if many is not None:
        values = np.rint(many.net_values * 100)
        net_p = float(min(1.0, many.net_probability[values <= total].sum()))
    elif sd > 0:
        net_p = float(scipy.stats.norm.cdf((total + 0.5 - n * mean) / (math.sqrt(n) * sd)))
    else:
        net_p = 1.0 if total >= n * mean else 0.0
    return many, net_p


def _expected(
    row: Row, settings: Settings, nets: np.ndarray, wins: int, run: int, worst: int, below: int
) -> Expected:
    """The exact figures beside the history's: `wins` sessions won, the
    longest run of `run` losing sessions, `worst` cents lost at most over
    consecutive sessions, `below` cents under the start at the lowest."""
    assert row.final_cents is not None and row.final_probability is not None
    one = FinalBalances.of(start_cents(settings), dict(zip(row.final_cents, row.final_probability)))
    n = int(nets.size)
    net_cents = one.cents - one.start
    p = one.probability / one.probability.sum()
    mean = float(np.dot(p, net_cents))
    sd = math.sqrt(max(0.0, float(np.dot(p, (net_cents - mean) ** 2))))
    p_goal = row.p_goal.value
    total = int(nets.sum())

    many, net_p = _net_of_many(one, n, total, mean, sd, below)
    drawn = _histories(one, n, 2026, run, worst, below)
    if below <= 0:
        p_drawdown, drawdown_exact = 1.0, True
    elif many is not None and many.p_ruin is not None:
        p_drawdown, drawdown_exact = many.p_ruin.value, True
    else:
        p_drawdown, drawdown_exact = drawn.p_drawdown, False
    p_losing = float(p[net_cents < 0].sum())
    if run <= MOST_RUN_STATES:
        p_run, run_exact = p_run_at_least(p_losing, n, run), True
    else:
        p_run, run_exact = drawn.p_longest_run, False
    return Expected(
        p_goal=p_goal,
        p_loss_limit=row.p_loss_limit.value,
        p_table_limit=row.p_table_limit.value if row.p_table_limit is not None else None,
        mean_net=mean / 100,
        sd_net=sd / 100,
        mean_spins=row.mean_spins.value,
        p_losing=p_losing,
        wins_p_low=float(scipy.stats.binom.cdf(wins, n, p_goal)),
        wins_p_high=float(scipy.stats.binom.sf(wins - 1, n, p_goal)),
        wins_z=_z(wins, n * p_goal, math.sqrt(n * p_goal * (1 - p_goal))),
        net_z=_z(total, n * mean, math.sqrt(n) * sd),
        net_p_low=net_p,
        net_p_exact=many is not None,
        longest_losing_run=drawn.mean_longest_run,
        p_losing_run=p_run,
        p_losing_run_exact=run_exact,
        histories=drawn.count,
        median_worst_loss=drawn.median_worst_loss / 100,
        p_worst_loss=drawn.p_worst_loss,
        p_drawdown=p_drawdown,
        p_drawdown_exact=drawdown_exact,
    )


def summarize(
    records: Sequence[SessionRecord], *, rule: str, base_unit: Number, settings: Settings
) -> HistorySummary:
    """The history's sessions by outcome, its net, its worst runs and its
    deepest drawdown, each beside what the planner's exact figures expect of
    as many sessions with these settings. An unfinished session (the last)
    is told apart and left out of the figures."""
    words = (*OUTCOMES, UNFINISHED)
    for at, r in enumerate(records):
        if r.outcome not in words or (r.outcome == UNFINISHED and at != len(records) - 1):
            raise ValueError(f"session {at + 1}: not an outcome of a session: {r.outcome!r}")
    return summarize_arrays(
        np.array([words.index(r.outcome) for r in records], dtype=np.uint8),
        np.array([r.spins for r in records], dtype=np.int64),
        np.array([round(r.net * 100) for r in records], dtype=np.int64),
        np.array([r.first_spin for r in records], dtype=np.int64),
        rule=rule,
        base_unit=base_unit,
        settings=settings,
    )


def summarize_arrays(
    outcome: np.ndarray,
    spins: np.ndarray,
    net_cents: np.ndarray,
    first_spin: np.ndarray,
    *,
    rule: str,
    base_unit: Number,
    settings: Settings,
) -> HistorySummary:
    """summarize() on the sessions as arrays (outcome as an index into
    OUTCOMES, or 4 for the unfinished last one), as the replay gives them.
    Settings the planner refuses still give the history's own figures; the
    refusal says why there are no expected ones."""
    s = _under(rule, settings)
    unfinished = None
    n = int(outcome.size)
    if n and outcome[-1] == len(OUTCOMES):
        unfinished = SessionRecord(
            UNFINISHED, int(spins[-1]), int(net_cents[-1]) / 100, int(first_spin[-1])
        )
        n -= 1
    codes, nets = outcome[:n], net_cents[:n]
    losing = nets < 0
    run, run_at = longest_run(losing)
    worst, worst_at = worst_loss(nets)
    running = np.concatenate(([0], np.cumsum(nets)))
    low_at = int(np.argmin(running))
    below = int(-running[low_at])
    counts = np.bincount(codes, minlength=len(OUTCOMES))
    by_outcome = {word: int(counts[k]) for k, word in enumerate(OUTCOMES)}
    played = int(spins[:n].sum())
    won = by_outcome["Won"]
    expected, why_not, notes = _expected_of(s, base_unit, nets, won, run, worst, below)
    return HistorySummary(
        rule=s.rule,
        base_unit=base_unit,
        settings=s,
        sessions=n,
        spins=played,
        by_outcome=by_outcome,
        net=int(nets.sum()) / 100,
        mean_spins=played / n if n else 0.0,
        losing_sessions=int(losing.sum()),
        longest_losing_run=run,
        losing_run_at=run_at,
        worst_loss=worst / 100,
        worst_loss_sessions=worst_at,
        drawdown=below / 100,
        drawdown_after=low_at - 1 if below > 0 else None,
        unfinished=unfinished,
        expected=expected,
        why_no_expected=why_not,
        notes=notes,
    )


def _expected_of(
    s: Settings, base_unit: Number, nets: np.ndarray, wins: int, run: int, worst: int, below: int
) -> tuple[Optional[Expected], Optional[str], list[str]]:
    """What the planner's exact figures expect of the history's finished
    sessions (their nets in cents), or why there are none; and notes on them."""
    n = int(nets.size)
    expected, why_not, notes = None, None, []
    if not n:
        why_not = "no session finished"
    else:
        try:
            check_settings(s, [base_unit])
            row = plan([base_unit], s, method="exact").rows[0]
            expected = _expected(row, s, nets, wins, run, worst, below)
            if row.unresolved:
                notes.append(
                    f"the exact figures leave {row.unresolved:.1e} of the probability unresolved"
                )
        except PlanError as error:
            why_not = str(error)
    return expected, why_not, notes
