"""The plan as a table on the terminal."""

from __future__ import annotations

import textwrap
from dataclasses import dataclass
from typing import Optional, Sequence

from ..figures.plan import NOT_TRIED
from ..figures.rows import EXACT, MONTE_CARLO, MONTE_CARLO_ASKED_FOR, Figure, Plan, Row
from ..settings.amounts import Number, amount
from ..settings.rules import has_table_limit

RULE_TITLES = {
    "live": "the live session's rule (every round placed and settled)",
    "simulator": "the simulator's rule (as the Host application's estimate plays it)",
}


# A cell: its value, and the interval of a measured figure ("" if none).
Cell = tuple[str, str]


def percent(f: Figure) -> Cell:
    if f.exact:
        return f"{f.value * 100:.2f}%", ""
    low, high = f.interval
    return f"{f.value * 100:.2f}%", f"[{low * 100:.2f}, {high * 100:.2f}]"


# An interval is written as \u00b1 its half-width while its two sides differ
# by at most this share of the larger (or by less than the last digit
# shown): the half-width then misstates either side by a twentieth at most.
SYMMETRIC = 0.1


def plus_minus(f: Figure, text: str, scale: float = 1.0, digits: int = 2) -> Cell:
    """A measured figure's interval as \u00b1 its half-width where it lies
    about as far on either side, else by its two ends: a proportion near 0
    or 1 from few sessions reads 0.00% [0.00, 27.75], not \u00b113.88, which
    would reach below 0."""
    if f.exact:
        return text, ""
    low, high = f.interval
    below, above = (f.value - low) * scale, (high - f.value) * scale
    if abs(below - above) > max(SYMMETRIC * max(below, above), 0.5 * 10**-digits):
        return text, f"[{low * scale:,.{digits}f}, {high * scale:,.{digits}f}]"
    half = (high - low) / 2 * scale
    return text, f"\u00b1{half:,.{digits}f}"


def mean(f: Figure, text: str, once: bool, digits: int = 2) -> Cell:
    """A mean measured on sessions; of one session, without an interval: one
    session's spread says nothing of the mean's (its \u00b10 would claim
    the mean known exactly)."""
    return (text, "") if once else plus_minus(f, text, digits=digits)


def money(f: Figure, once: bool = False) -> Cell:
    return mean(f, f"{f.value:,.2f}", once)


def share(f: Optional[Figure]) -> Cell:
    if f is None:
        return "-", ""
    return plus_minus(f, f"{f.value * 100:.2f}%", scale=100)


def spins(f: Figure, once: bool = False) -> Cell:
    return mean(f, f"{f.value:,.1f}", once, digits=1)


def measured_once(r: Row) -> bool:
    """A row measured on a single session."""
    return r.method == MONTE_CARLO and r.sessions == 1


def difference(f: Optional[Figure]) -> Cell:
    if f is None:
        return "", ""
    low, high = f.interval
    return f"{f.value * 100:+.2f}", f"[{low * 100:+.2f}, {high * 100:+.2f}]"


def counted(n: int, thing: str) -> str:
    """`n` things, in the singular where there is one: "1 session", "2,000
    sessions"."""
    return f"{n:,} {thing}" if n == 1 else f"{n:,} {thing}s"


@dataclass
class Column:
    head: str  # on one line
    short: tuple[str, str]  # on two lines, for a narrow terminal
    cells: list[Cell]
    droppable: bool = False  # left out on a narrow terminal (said in the notes)


VS_BEST = "vs best measured (points)"


def columns(plan: Plan) -> list[Column]:
    rows = plan.rows
    live = has_table_limit(plan.settings.rule)
    cols = [
        Column(
            "base unit",
            ("base", "unit"),
            [(str(r.base_unit) + (" *" if i == plan.best else ""), "") for i, r in enumerate(rows)],
        ),
        Column(
            "method",
            ("", "method"),
            [(r.method, "") for r in rows],
            droppable=len({r.method for r in rows}) == 1,
        ),
        Column("P(goal)", ("", "P(goal)"), [percent(r.p_goal) for r in rows]),
        Column(
            "E(final balance)",
            ("E(final", "balance)"),
            [money(r.mean_final_balance, measured_once(r)) for r in rows],
            droppable=True,
        ),
        Column(
            "E(loss)", ("", "E(loss)"), [money(r.expected_loss, measured_once(r)) for r in rows]
        ),
        Column("P(loss limit)", ("P(loss", "limit)"), [share(r.p_loss_limit) for r in rows]),
    ]
    if live:
        cols.append(
            Column("P(table limit)", ("P(table", "limit)"), [share(r.p_table_limit) for r in rows])
        )
    cols += [
        Column(
            "mean spins", ("mean", "spins"), [spins(r.mean_spins, measured_once(r)) for r in rows]
        ),
        Column("95% spins", ("95%", "spins"), [(f"{r.p95_spins:,}", "") for r in rows]),
    ]
    if paired(plan):
        cols.append(Column(VS_BEST, ("vs best", "(points)"), [difference(r.vs_best) for r in rows]))
    return cols


def paired(plan: Plan) -> bool:
    measured = [r for r in plan.rows if r.method == MONTE_CARLO]
    return len(measured) > 1 and measured[0].vs_best is not None


def _join(cells: list[str], widths: list[int]) -> str:
    return "  ".join(c.ljust(w) for c, w in zip(cells, widths)).rstrip()


def wide_table(cols: list[Column]) -> list[str]:
    """One line a base unit, each interval beside its figure."""
    texts = [[f"{v} {i}" if i else v for v, i in c.cells] for c in cols]
    widths = [max(len(c.head), *(len(t) for t in cells)) for c, cells in zip(cols, texts)]
    lines = [_join([c.head for c in cols], widths), "  ".join("-" * w for w in widths)]
    for k in range(len(cols[0].cells)):
        lines.append(_join([cells[k] for cells in texts], widths))
    return lines


def stacked_table(cols: list[Column]) -> list[str]:
    """Headings on two lines, and the intervals of a measured base unit on a
    second line below its figures."""
    widths = [
        max(len(c.short[0]), len(c.short[1]), *(len(t) for cell in c.cells for t in cell))
        for c in cols
    ]
    lines = [
        _join([c.short[0] for c in cols], widths),
        _join([c.short[1] for c in cols], widths),
        "  ".join("-" * w for w in widths),
    ]
    for k in range(len(cols[0].cells)):
        lines.append(_join([c.cells[k][0] for c in cols], widths))
        if any(c.cells[k][1] for c in cols):
            lines.append(_join([c.cells[k][1] for c in cols], widths))
    return lines


def _widest(lines: list[str]) -> int:
    return max(len(line) for line in lines)


def tables(plan: Plan, width: Optional[int] = None) -> tuple[list[list[str]], list[str]]:
    """The table, fitted to `width` columns (None: no limit), as one or more
    tables sharing the base-unit column; and the headings left out."""
    cols = columns(plan)
    wide = wide_table(cols)
    if width is None or _widest(wide) <= width:
        return [wide], []
    # Left out one by one while too wide: a method column that says the same
    # on every line, then E(final balance) (the initial balance minus E(loss)).
    dropped: list[str] = []
    for head in ("", "method", "E(final balance)"):
        if head and any(c.head == head and c.droppable for c in cols):
            dropped.append(head)
            cols = [c for c in cols if c.head != head]
        stacked = stacked_table(cols)
        if _widest(stacked) <= width:
            return [stacked], dropped
    # Several tables, each with the base unit and as many columns as fit.
    key, rest = cols[0], cols[1:]
    groups: list[list[Column]] = []
    for c in rest:
        if groups and _widest(stacked_table([key, *groups[-1], c])) <= width:
            groups[-1].append(c)
        else:
            groups.append([c])
    return [stacked_table([key, *group]) for group in groups], dropped


def table(plan: Plan, width: Optional[int] = None) -> str:
    return "\n\n".join("\n".join(t) for t in tables(plan, width)[0])


# A space that no line is broken at (textwrap breaks at ASCII whitespace
# only), printed as a plain one.
KEEP = "\u00a0"


def _wrap(lines: list[str], width: Optional[int]) -> str:
    if width is None:
        return "\n".join(lines).replace(KEEP, " ")
    return "\n".join(
        part.replace(KEEP, " ")
        for line in lines
        for part in textwrap.wrap(
            line, max(width, 20), subsequent_indent="  ", break_on_hyphens=False
        )
    )


def header(plan: Plan, width: Optional[int] = None) -> str:
    s = plan.settings
    limit = "none" if s.max_corner is None else amount(s.max_corner)
    lines = [
        f"Tessaro planner: {RULE_TITLES[s.rule]}",
        f"initial balance{KEEP}{amount(s.initial_balance)}, goal{KEEP}+{amount(s.goal)}, "
        f"loss limit{KEEP}{amount(s.max_loss)}"
        + (f", table limit for one corner bet{KEEP}{limit}" if has_table_limit(s.rule) else ""),
    ]
    return _wrap(lines, width)


def _base_units(units: Sequence[Number]) -> str:
    """ "base unit 1", "base units 1 and 2", "base units 1, 2 and 3"."""
    if len(units) == 1:
        return f"base unit {units[0]}"
    return f"base units {', '.join(str(u) for u in units[:-1])} and {units[-1]}"


def notes(plan: Plan, width: Optional[int] = None, dropped: Sequence[str] = ()) -> str:
    rows = plan.rows
    best_unit = rows[plan.best].base_unit
    lines = [f"* the highest probability of reaching the goal (base{KEEP}unit{KEEP}{best_unit})."]
    exact = [r for r in rows if r.method == EXACT]
    measured = [r for r in rows if r.method == MONTE_CARLO]
    if "method" in dropped:
        lines.append(f"method: {rows[0].method} for every base unit.")
    if "E(final balance)" in dropped:
        lines.append(
            "E(final balance), left out for the width: the initial balance minus "
            "E(loss) (--json has every figure)."
        )
    if exact:
        worst = max(r.unresolved or 0.0 for r in exact)
        lines.append(
            "exact: computed over every state a session can reach, followed until the sessions "
            f"still running weigh less than {max(worst, 1e-13):.0e}."
        )
    if measured:
        n = measured[0].sessions or 0
        lines.append(
            f"{MONTE_CARLO}: {counted(n, 'session')} per base unit, every base unit on the same "
            f"spins, seed {plan.seed} (--seed{KEEP}{plan.seed} repeats them); [{KEEP}] and \u00b1 "
            "are 95% intervals, Wilson's for the probabilities"
            + (
                "; the means of one session have none (its spread is not theirs)."
                if n == 1
                else "."
            )
        )
        # The base units not tried exactly, for the same reason, in one line.
        untried: dict[str, list[Number]] = {}
        for r in measured:
            why = r.why_not_exact
            if why and why.startswith(NOT_TRIED):
                untried.setdefault(why, []).append(r.base_unit)
            elif why and why != MONTE_CARLO_ASKED_FOR:
                lines.append(f"base unit {r.base_unit}: not exact, {why}.")
        for why, group in untried.items():
            lines.append(f"{_base_units(group)}: not exact, {why}.")
        if paired(plan):
            best = max(measured, key=lambda r: r.p_goal.value)
            lines.append(
                f"vs best measured: P(goal) minus that of base unit {best.base_unit}, the "
                "highest measured, in points, with its 95% interval from the same sessions: "
                "as wide as the figures' own intervals or wider for base units far apart, "
                "narrower for close ones."
            )
    if has_table_limit(plan.settings.rule):
        lines.append(
            "A session ends on the goal once its balance reaches it, else on the first test "
            "that stops the loop: the loss limit, then the table limit."
        )
    return _wrap(lines, width)


def render(plan: Plan, width: Optional[int] = None) -> str:
    """The header, the table and its notes, fitted to `width` columns where
    the table can be (None: one line a base unit, however wide)."""
    parts, dropped = tables(plan, width)
    body = "\n\n".join("\n".join(t) for t in parts)
    return "\n\n".join([header(plan, width), body, notes(plan, width, dropped)]) + "\n"
