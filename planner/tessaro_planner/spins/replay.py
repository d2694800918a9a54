"""Tessaro on a table's recorded spins: the sessions of the rule played back
to back on the spins, each from the initial balance, and what they came to
beside what the planner's exact figures expect of such sessions.

The replay itself runs in the planner's native core (a few nanoseconds a
spin); the summary works on SessionRecords alone, so that sessions played
any other way (the live session at the practice table) are summed up alike.
"""

from __future__ import annotations

import math
from collections.abc import Buffer
from dataclasses import dataclass, field, replace
from typing import Optional, Sequence

import numpy as np
import scipy.stats

from .. import _core
from ..figures.plan import plan
from ..figures.rows import Row
from ..figures.sessions import FinalBalances, exact_many
from ..settings.amounts import Number
from ..settings.rules import PlanError, Settings, check_settings

# The outcome words of a live session, in the core's order, and the word of
# the session the spins ran out on.
OUTCOMES = ("Won", "Lost", "Table Limit", "Tied")
UNFINISHED = "unfinished"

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
        settings, rule=rule, max_corner=None if rule == "simulator" else settings.max_corner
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
        outcome, played, finals, first = _core.replay(
            s.rule, base_unit, s.initial_balance, s.goal, s.max_loss, s.max_corner, spins
        )
    except ValueError as error:
        raise PlanError(str(error), getattr(error, "setting", None)) from None
    return (
        np.frombuffer(outcome, dtype=np.uint8),
        np.frombuffer(played, dtype=np.int64),
        np.frombuffer(finals, dtype=np.int64),
        np.frombuffer(first, dtype=np.int64),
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
class ReplaySummary:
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

    def z(observed: float, mean_total: float, sd_total: float) -> float:
        return (observed - mean_total) / sd_total if sd_total > 0 else 0.0

    # The exact distribution of the net over n sessions and the bankroll's
    # ruin, where they fit; the net alone where the ruin's work does not.
    many = exact_many(
        one, n, below if below > 0 else None, max_points=EXACT_NET_POINTS, max_work=EXACT_RUIN_WORK
    )
    if many is None and below > 0:
        many = exact_many(one, n, max_points=EXACT_NET_POINTS)
    if many is not None:
        values = np.rint(many.net_values * 100)
        net_p = float(min(1.0, many.net_probability[values <= total].sum()))
    elif sd > 0:
        net_p = float(scipy.stats.norm.cdf((total + 0.5 - n * mean) / (math.sqrt(n) * sd)))
    else:
        net_p = 1.0 if total >= n * mean else 0.0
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
        wins_z=z(wins, n * p_goal, math.sqrt(n * p_goal * (1 - p_goal))),
        net_z=z(total, n * mean, math.sqrt(n) * sd),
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
) -> ReplaySummary:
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
) -> ReplaySummary:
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
    expected, why_not, notes = None, None, []
    if not n:
        why_not = "no session finished"
    else:
        try:
            check_settings(s, [base_unit])
            row = plan([base_unit], s, method="exact").rows[0]
            expected = _expected(row, s, nets, by_outcome["Won"], run, worst, below)
            if row.unresolved:
                notes.append(
                    f"the exact figures leave {row.unresolved:.1e} of the probability unresolved"
                )
        except PlanError as error:
            why_not = str(error)
    return ReplaySummary(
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


def counted(n: int, thing: str) -> str:
    """`n` things, the word in the singular where there is one: "1 spin",
    "2,000 spins"."""
    return f"{n:,} {thing}" if n == 1 else f"{n:,} {thing}s"


def _money(value: float) -> str:
    return f"{value:,.2f}"


def _p(value: float) -> str:
    return f"{value:.3g}" if value >= 0.001 else f"{value:.1e}"


def _verdict(e: Expected) -> str:
    """Whether the history did better or worse than expected, by its net."""
    if e.net_p_low < 0.025:
        return "unlucky: a net this low or lower comes with probability " + _p(e.net_p_low)
    if e.net_p_low > 0.975:
        return "lucky: a higher net comes with probability " + _p(1 - e.net_p_low)
    return "within the ordinary: the net lies in the middle 95 % of what these settings give"


def _outcome_lines(s: ReplaySummary) -> list[str]:
    """The sessions by outcome word; beside the wins, the expected ones, and
    then how the other sessions are expected to end. A session stopped by
    the loss limit is reported "Lost", or "Tied" back on its initial
    balance, or "Table Limit" when half its stake is over the table limit;
    so the words are held against the ends together."""
    e, n = s.expected, s.sessions
    lines = []
    for word in OUTCOMES:
        if word == "Table Limit" and s.rule == "simulator":
            continue
        lines.append(f"  {word + ':':<12} {s.by_outcome[word]:>9,}")
        if e is not None and word == "Won":
            lines.append(
                f"      expected {n * e.p_goal:,.1f} (P(goal) {100 * e.p_goal:.2f} %), "
                f"z {e.wins_z:+.2f}; P(so few or fewer) {_p(e.wins_p_low)}, "
                f"P(so many or more) {_p(e.wins_p_high)}"
            )
    if e is not None:
        others = f"expected {n * e.p_loss_limit:,.1f} stopped by the loss limit"
        if e.p_table_limit is not None:
            others += f" and {n * e.p_table_limit:,.1f} by the table limit"
        lines.append(f"  the others: {n - s.by_outcome['Won']:,}, {others}")
    return lines


def summary_lines(summary: ReplaySummary) -> list[str]:
    """The summary as lines for the terminal: each figure of the history,
    and under it what the exact figures expect."""
    s, e = summary, summary.expected
    n = s.sessions
    lines = [
        f"{counted(n, 'session')} finished, {counted(s.spins, 'spin')}, "
        f"{s.mean_spins:,.1f} a session"
        + (f" (expected {e.mean_spins:,.1f})" if e is not None else "")
    ]
    if s.unfinished is not None:
        u = s.unfinished
        lines.append(
            f"the last session is unfinished: {counted(u.spins, 'spin')} from spin "
            f"{u.first_spin:,}, "
            f"net {_money(u.net)} so far (left out below)"
        )
    lines.extend(_outcome_lines(s))
    net = [f"net over them: {_money(s.net)}"]
    run = [f"longest run of losing sessions (below the initial balance): {s.longest_losing_run:,}"]
    if s.losing_run_at is not None:
        run[0] += f", from session {s.losing_run_at + 1:,}"
    worst = [f"most lost over consecutive sessions: {_money(s.worst_loss)}"]
    if s.worst_loss_sessions is not None:
        first, last = s.worst_loss_sessions
        worst[0] += (
            f", session {first + 1:,}"
            if first == last
            else f", sessions {first + 1:,} to {last + 1:,}"
        )
    down = [f"deepest drawdown below the start: {_money(s.drawdown)}"]
    if s.drawdown_after is not None:
        down[0] += f", after session {s.drawdown_after + 1:,}"
    if e is not None:
        net.append(
            f"    expected {_money(n * e.mean_net)} ({_money(e.mean_net)} a session, sd "
            f"{_money(e.sd_net)}), z {e.net_z:+.2f}; P(this low or lower) {_p(e.net_p_low)}"
            + ("" if e.net_p_exact else " (normal approximation)")
        )
        run.append(
            f"    P(losing) {100 * e.p_losing:.2f} % a session; P(this long or longer) "
            f"{_p(e.p_losing_run)}"
            + ("" if e.p_losing_run_exact else " (of the histories)")
            + f"; {e.longest_losing_run:.1f} on average"
        )
        worst.append(
            f"    median {_money(e.median_worst_loss)}; P(this much or more) {_p(e.p_worst_loss)}"
        )
        down.append(
            f"    P(this deep or deeper) {_p(e.p_drawdown)}"
            + ("" if e.p_drawdown_exact else " (of the histories)")
        )
    lines += net + run + worst + down
    if e is not None:
        lines.append(
            f"(averages, medians and the figures marked so are of {e.histories:,} histories "
            "of as many sessions drawn from the exact figures)"
        )
        lines.append("verdict: " + _verdict(e))
    elif s.why_no_expected:
        lines.append(f"no expected figures: {s.why_no_expected}")
    lines.extend(f"note: {text}" for text in s.notes)
    return lines
