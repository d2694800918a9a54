"""The outlook on the terminal, below the plan's table: the verdicts, the
best strategy, many sessions and the Host application's search, fitted to
the terminal's width as the plan's table is: a table too wide for it is
written a base unit to a paragraph, and every text is wrapped."""

from __future__ import annotations

import textwrap
from typing import Optional

from ..figures.outlook import Outlook
from ..figures.rows import Figure, Plan
from ..settings.amounts import amount

RULE_NAMES = {"live": "the live rule", "simulator": "the simulator's rule"}


def _table(head: list[str], rows: list[list[str]], width: Optional[int]) -> str:
    """Columns when they fit `width` (None: no limit), else one paragraph
    per row naming each figure."""
    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(head)]
    if width is None or sum(widths) + 2 * (len(widths) - 1) <= width:
        lines = [
            "  ".join(h.ljust(w) for h, w in zip(head, widths)).rstrip(),
            "  ".join("-" * w for w in widths),
        ]
        lines += ["  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip() for r in rows]
        return "\n".join(lines)
    return "\n".join(
        _wrap(f"{head[0]} {r[0]}: " + "; ".join(f"{h} {c}" for h, c in zip(head[1:], r[1:])), width)
        for r in rows
    )


def _wrap(text: str, width: Optional[int]) -> str:
    """Each line of `text` wrapped to `width` (None: as it is), the lines
    after the first of a paragraph indented."""
    if width is None:
        return text
    return "\n".join(
        textwrap.fill(line, width, subsequent_indent="  ") for line in text.split("\n")
    )


def _money(f: Figure, once: bool = False) -> str:
    """`once`: measured on a single run of the sessions, whose spread is no
    interval of the mean's or a quantile's."""
    if f.exact or once:
        return f"{f.value:,.2f}"
    low, high = f.interval
    return f"{f.value:,.2f} [{low:,.2f}, {high:,.2f}]"


def _share(f: Optional[Figure]) -> str:
    if f is None:
        return "-"
    if f.exact:
        return f"{f.value * 100:.2f}%"
    low, high = f.interval
    return f"{f.value * 100:.2f}% [{low * 100:.2f}, {high * 100:.2f}]"


def best_table(plan: Plan, extra: Outlook, width: Optional[int] = None) -> str:
    rows = []
    for st in extra.strategies:
        main = st.main_bet or "-"
        first = f"{amount(st.first_stake)} on {st.first_bet}" if st.first_bet else "-"
        rows.append(
            [
                str(st.base_unit),
                amount(st.chip),
                f"{st.p_goal * 100:.2f}%",
                f"{st.mean_spins:,.1f}",
                f"{st.expected_loss:,.2f}",
                main,
                first,
            ]
        )
    return _table(
        ["base unit", "chip", "best P(goal)", "mean spins", "E(loss)", "mostly on", "first stake"],
        rows,
        width,
    )


def many_table(plan: Plan, extra: Outlook, width: Optional[int] = None) -> str:
    head = ["base unit", "method", "E(net)", "net 5%", "net 1%", "P(net < 0)"]
    if extra.bankroll is not None:
        head.append("P(bankroll lost)")
    rows = []
    for row, m in zip(plan.rows, extra.many):
        if m is None:
            rows.append(
                [str(row.base_unit), "-", "-", "-", "-", "-"]
                + (["-"] if extra.bankroll is not None else [])
            )
            continue
        once = m.replicates == 1
        cells = [
            str(row.base_unit),
            m.method,
            _money(m.mean_net, once),
            _money(m.net_5, once),
            _money(m.net_1, once),
            _share(m.p_net_negative),
        ]
        if extra.bankroll is not None:
            cells.append(_share(m.p_ruin))
        rows.append(cells)
    return _table(head, rows, width)


def search_lines(plan: Plan, extra: Outlook) -> list[str]:
    c = extra.search
    if c is None:
        return []
    picks = ", ".join(f"{r.base_unit}: {p * 100:.1f}%" for r, p in zip(plan.rows, c.pick))
    best = plan.rows[c.best].base_unit
    about = "about " if extra.search_measured else ""
    best_about = "" if plan.rows[c.best].p_goal.exact else "about "
    return [
        "The Host application's search (1000 sessions per base unit under "
        f"{RULE_NAMES[c.judged_by]}) returns {picks}.",
        f"Trusting it, a session under {RULE_NAMES[c.played_by]} reaches the goal "
        f"{about}{c.p_goal_trusting * 100:.2f}% of the time; the best base unit, {best}, "
        f"{best_about}{c.p_goal_best * 100:.2f}%.",
    ]


def render(plan: Plan, extra: Outlook, width: Optional[int] = None) -> str:
    """The outlook's text; with `width`, no line wider than it."""
    n = extra.sessions_played
    parts = [
        _wrap(
            "Beside the best any strategy can do (no strategy reaches the goal more often "
            f"than loss limit / (goal + loss limit) = {extra.ceiling * 100:.2f}%):\n"
            + "\n".join(extra.verdicts),
            width,
        ),
        _wrap(
            "The best strategy on the standard bets (one bet per spin, whole chips, never "
            "risking more than the loss limit allows):",
            width,
        )
        + "\n"
        + best_table(plan, extra, width),
        _wrap(
            f"{n:,} session{'s' if n != 1 else ''} played back to back, each from the "
            "initial balance: the net result"
            + (
                f"; a bankroll of {amount(extra.bankroll)} set aside to refill the balance, "
                "lost once all of it is gone"
                if extra.bankroll is not None
                else ""
            )
            + ":",
            width,
        )
        + "\n"
        + many_table(plan, extra, width),
        _wrap("\n".join(search_lines(plan, extra)), width),
    ]
    if extra.notes:
        parts.append(_wrap("\n".join(extra.notes), width))
    return "\n\n".join(p for p in parts if p) + "\n"
