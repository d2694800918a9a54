"""The comparison on the terminal: for each base unit, the contenders ranked
by P(goal) beside the same contenders ranked by expected loss, each figure
with its 95 % interval when measured and "exact" when exact; then the
verdict lines and the notes. Fitted to the terminal's width: the two
rankings side by side with each interval beside its figure, else below it;
else one ranking above the other; else a contender to a line or more."""

from __future__ import annotations

import textwrap
from typing import Optional

from ..figures.compare import Comparison, Place
from ..figures.rows import EXACT, Figure
from . import plan_report
from .plan_report import Cell, Column, stacked_table, wide_table

# What a cell says of an exact figure, where a measured one has its interval.
EXACT_WORD = EXACT


def _with_word(cell: Cell, f: Figure) -> Cell:
    return (cell[0], EXACT_WORD) if f.exact else cell


def p_goal_cell(f: Figure) -> Cell:
    return _with_word(plan_report.share(f), f)


def loss_cell(f: Figure) -> Cell:
    return _with_word(plan_report.money(f), f)


def _place(places: list[Place], k: int) -> str:
    """A place, "=" before it where it is shared."""
    place = places[k].place
    shared = sum(1 for p in places if p.place == place) > 1
    return f"={place}" if shared else str(place)


def ranking_columns(c: Comparison, k: int, by: str) -> list[Column]:
    """The columns of base unit `k`'s ranking `by` "p_goal" or "loss"."""
    r = c.rankings[k]
    places = r.by_p_goal if by == "p_goal" else r.by_loss
    rows = [c.contender(p.key).plan.rows[k] for p in places]
    names = [c.contender(p.key).name for p in places]
    head = "by P(goal)" if by == "p_goal" else "by E(loss)"
    cells = (
        [p_goal_cell(row.p_goal) for row in rows]
        if by == "p_goal"
        else [loss_cell(row.expected_loss) for row in rows]
    )
    figure = "P(goal)" if by == "p_goal" else "E(loss)"
    return [
        Column("#", ("", "#"), [(_place(places, i), "") for i in range(len(places))]),
        Column(head, ("", head), [(n, "") for n in names]),
        Column(figure, ("", figure), cells),
    ]


def _widest(lines: list[str]) -> int:
    return max(len(line) for line in lines)


def ranking_tables(c: Comparison, k: int, width: Optional[int]) -> list[str]:
    """Base unit `k`'s two rankings, fitted to `width` (None: no limit)."""
    both = ranking_columns(c, k, "p_goal") + ranking_columns(c, k, "loss")
    # A gap of four spaces between the two rankings: a column of its own.
    gap = Column("", ("", ""), [("", "")] * len(both[0].cells))
    side_by_side = both[:3] + [gap] + both[3:]
    for layout in (wide_table, stacked_table):
        lines = layout(side_by_side)
        if width is None or _widest(lines) <= width:
            return lines
    assert width is not None
    for layout in (wide_table, stacked_table):
        apart = layout(both[:3]) + [""] + layout(both[3:])
        if _widest(apart) <= width:
            return apart
    return [_paragraphs(c, k, by, width) for by in ("p_goal", "loss")]


def _paragraphs(c: Comparison, k: int, by: str, width: int) -> str:
    """A ranking a contender to a line, wrapped."""
    cols = ranking_columns(c, k, by)
    lines = [cols[1].head + ":"]
    for place, name, (value, interval) in zip(cols[0].cells, cols[1].cells, cols[2].cells):
        text = f"{place[0]} {name[0]}: {value}" + (f" {interval}" if interval else "")
        lines.append(
            textwrap.fill(text, max(width, 20), initial_indent="  ", subsequent_indent="    ")
        )
    return "\n".join(lines)


def header(c: Comparison, width: Optional[int] = None) -> str:
    names = ", ".join(x.name for x in c.contenders[1:]) or "no classic system"
    first = plan_report.header(c.contenders[0].plan, width)
    line = f"Tessaro beside {names}, on the same money settings and table."
    return first + "\n" + _wrap(line, width)


def _wrap(text: str, width: Optional[int]) -> str:
    if width is None:
        return text
    return "\n".join(
        textwrap.fill(line, max(width, 20), subsequent_indent="  ", break_on_hyphens=False)
        for line in text.split("\n")
    )


def notes(c: Comparison, width: Optional[int] = None) -> str:
    lines = [
        "Each base unit ranked twice: by P(goal), highest first, and by E(loss), the "
        "expected loss of a session, lowest first. Figures that tie share the place of "
        "the first (1, =2, =2, 4), in the order the systems were asked for, Tessaro "
        "first; a place orders the figures, not their intervals.",
    ]
    if any(r.method == EXACT for x in c.contenders for r in x.plan.rows):
        lines.append(f"{EXACT_WORD}: computed over every state a session can reach.")
    runs = [x.plan for x in c.contenders if x.plan.seed is not None]
    if runs:
        n = next(r.sessions for p in runs for r in p.rows if r.sessions is not None)
        lines.append(
            f"Monte Carlo: {plan_report.counted(n or 0, 'session')} per base unit, seed "
            f"{c.seed} for every system (--seed {c.seed} repeats them); [ ] and \u00b1 are "
            "95% intervals, Wilson's for P(goal)."
        )
    lines += c.notes
    return _wrap("\n".join(lines), width)


def verdicts(c: Comparison, width: Optional[int] = None) -> str:
    return _wrap(
        "Beside the best any strategy can do (no strategy reaches the goal more often "
        f"than loss limit / (goal + loss limit) = {c.ceiling * 100:.2f}%):\n"
        + "\n".join(c.verdicts),
        width,
    )


def render(c: Comparison, width: Optional[int] = None) -> str:
    """The comparison's text; with `width`, no line wider than it."""
    parts = [header(c, width)]
    for k, unit in enumerate(c.base_units):
        parts.append(f"base unit {unit}:\n" + "\n".join(ranking_tables(c, k, width)))
    parts += [verdicts(c, width), notes(c, width)]
    return "\n\n".join(parts) + "\n"
