"""A history of sessions on the terminal: each figure of the history, and
under it what the planner's exact figures expect of as many sessions."""

from __future__ import annotations

from ..settings.rules import has_table_limit
from ..spins.history import Expected, HistorySummary
from ..spins.replay import OUTCOMES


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


def _outcome_lines(s: HistorySummary) -> list[str]:
    """The sessions by outcome word; beside the wins, the expected ones, and
    then how the other sessions are expected to end. A session stopped by
    the loss limit is reported "Lost", or "Tied" back on its initial
    balance, or "Table Limit" when half its stake is over the table limit;
    so the words are held against the ends together."""
    e, n = s.expected, s.sessions
    lines = []
    for word in OUTCOMES:
        if word == "Table Limit" and not has_table_limit(s.rule):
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


def summary_lines(summary: HistorySummary) -> list[str]:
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
    lines += _figure_lines(s)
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


def _figure_lines(s: HistorySummary) -> list[str]:
    """The history's net, its longest losing run, its worst loss and its
    deepest drawdown, each with what the exact figures expect under it."""
    e = s.expected
    n = s.sessions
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
    return net + run + worst + down
