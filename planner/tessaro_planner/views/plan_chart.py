"""The plan's panels of the chart: the probability of reaching the goal with
its interval against the base unit, and the expected loss per session
beside it, with their title and legend; and the tooltip of each point."""

from __future__ import annotations

import textwrap
from typing import Any, Optional, Sequence

from ..figures.rows import EXACT, MONTE_CARLO, Figure, Plan, Row
from ..settings.amounts import amount
from ..settings.rules import has_table_limit
from .chart_axes import (
    BEST_COLOUR,
    CHAR_WIDTH,
    EXACT_COLOUR,
    LINE_COLOUR,
    MEASURED_COLOUR,
    TITLE_SIZE,
    WIDTH_IN,
    axis_formatters,
    labels_apart,
    plain,
    tick_choices,
    uses_log_scale,
    x_limits,
)
from .plan_report import RULE_TITLES

# Up to this many base units, each point carries a tooltip with its figures.
MOST_TOOLTIPS = 200


def _title(plan: Plan) -> str:
    s = plan.settings
    settings = (
        f"initial balance {amount(s.initial_balance)}, goal +{amount(s.goal)}, "
        f"loss limit {amount(s.max_loss)}"
    )
    if has_table_limit(s.rule):
        settings += "; table limit for one corner bet " + (
            "none" if s.max_corner is None else amount(s.max_corner)
        )
    lines = [f"Tessaro planner: {RULE_TITLES[s.rule]}", settings]
    sessions = next((r.sessions for r in plan.rows if r.sessions), None)
    if sessions:
        lines.append(f"Monte Carlo: {sessions:,} sessions per base unit, seed {plan.seed}")
    width = int(WIDTH_IN * 72 / (CHAR_WIDTH * TITLE_SIZE)) - 2
    return "\n".join(part for line in lines for part in textwrap.wrap(line, width))


def _plot_panel(ax: Any, rows: Sequence[Row], values: Sequence[Figure], best: int) -> None:
    """Points (and the intervals of measured ones) of one figure against the
    base unit, joined by a faint line in the order of the base units."""
    xs = [float(r.base_unit) for r in rows]
    order = sorted(range(len(rows)), key=lambda i: xs[i])
    ax.plot(
        [xs[i] for i in order],
        [values[i].value for i in order],
        color=LINE_COLOUR,
        linewidth=0.8,
        zorder=1,
    )
    size = 6.0 if len(rows) <= 30 else 4.0
    for method, colour, filled in (
        (EXACT, EXACT_COLOUR, True),
        (MONTE_CARLO, MEASURED_COLOUR, False),
    ):
        at = [i for i, r in enumerate(rows) if r.method == method]
        if not at:
            continue
        ys = [values[i].value for i in at]
        if filled:
            ax.plot(
                [xs[i] for i in at], ys, "o", color=colour, markersize=size, zorder=3, clip_on=False
            )
        else:
            low = [values[i].value - values[i].interval[0] for i in at]
            high = [values[i].interval[1] - values[i].value for i in at]
            ax.errorbar(
                [xs[i] for i in at],
                ys,
                yerr=[low, high],
                fmt="o",
                color=colour,
                markerfacecolor="white",
                markeredgewidth=1.5,
                markersize=size,
                elinewidth=1.0,
                capsize=3 if len(rows) <= 30 else 0,
                zorder=3,
                clip_on=False,
            )
    ax.axvline(xs[best], color=BEST_COLOUR, alpha=0.35, linewidth=3, zorder=0)
    if len(rows) <= MOST_TOOLTIPS:
        # An invisible target over each point, named for its tooltip.
        for i in range(len(rows)):
            ax.plot(
                [xs[i]],
                [values[i].value],
                marker="o",
                markersize=size + 4,
                linestyle="none",
                alpha=0.0,
                gid=f"{ax.get_label()}-{i}",
                clip_on=False,
            )


def _limits(
    values: Sequence[Figure], floor: Optional[float], ceiling: Optional[float], zero: bool
) -> tuple[float, float]:
    ends = [v for f in values for v in ((f.value,) if f.exact else (f.value, *f.interval))]
    if zero:
        ends.append(0.0)
    low, high = min(ends), max(ends)
    pad = (high - low) * 0.08 or max(abs(high) * 0.05, 0.01)
    low, high = low - pad, high + pad
    if floor is not None:
        low = max(low, floor)
    if ceiling is not None:
        high = min(high, ceiling)
    return low, high


def draw(root: Any, fig: Any, plan: Plan) -> None:
    """The plan's title, panels and legend on `fig` (`root` or a subfigure of it)."""
    from matplotlib.ticker import MaxNLocator, PercentFormatter

    rows = plan.rows
    units = [float(r.base_unit) for r in rows]
    log = uses_log_scale(units)
    fig.suptitle(_title(plan), fontsize=TITLE_SIZE, linespacing=1.4)
    left, right = fig.subplots(1, 2)
    left.set_label("p-goal")
    right.set_label("loss")
    _plot_panel(left, rows, [r.p_goal for r in rows], plan.best)
    _plot_panel(right, rows, [r.expected_loss for r in rows], plan.best)
    best = rows[plan.best]
    left.plot(
        [units[plan.best]],
        [best.p_goal.value],
        marker="*",
        markersize=17,
        color=BEST_COLOUR,
        markeredgecolor="white",
        markeredgewidth=0.8,
        linestyle="none",
        zorder=4,
        clip_on=False,
    )
    left.set_ylim(*_limits([r.p_goal for r in rows], 0.0, 1.0, zero=False))
    right.set_ylim(*_limits([r.expected_loss for r in rows], None, None, zero=True))
    left.yaxis.set_major_formatter(PercentFormatter(xmax=1.0))
    right.yaxis.set_major_formatter(axis_formatters()[0])
    for ax in (left, right):
        ax.yaxis.set_major_locator(MaxNLocator(nbins="auto", steps=[1, 2, 2.5, 5, 10]))
    left.set_title("Probability of reaching the goal")
    right.set_title("Expected loss per session")
    left.set_ylabel("P(goal), share of sessions")
    right.set_ylabel("E(loss), money")
    _base_unit_axis(root, (left, right), units, log)
    _legend(fig, plan, units)


def _base_unit_axis(root: Any, axes: tuple[Any, Any], units: list[float], log: bool) -> None:
    """The base unit's axis of both panels: its scale, limits, labels and
    the most telling ticks whose labels keep apart."""
    from matplotlib.ticker import NullFormatter

    left, right = axes
    unit_label = axis_formatters()[1]
    x_label = "base unit, money" + (" (log scale)" if log else "")
    for ax in (left, right):
        if log:
            ax.set_xscale("log")
        ax.set_xlim(*x_limits(units, log))
        ax.xaxis.set_major_formatter(unit_label)
        ax.xaxis.set_minor_formatter(NullFormatter())
        ax.set_xlabel(x_label)
        ax.grid(True, axis="y", color="#e4e4e4", linewidth=0.8)
        ax.set_axisbelow(True)
    for locator in tick_choices(units, log):
        for ax in (left, right):
            ax.xaxis.set_major_locator(locator)
        if labels_apart(root, (left, right)):
            break
    else:  # even two labels meet (huge base units): slanted, they do not
        for ax in (left, right):
            ax.tick_params(axis="x", labelrotation=30)


def _legend(fig: Any, plan: Plan, units: list[float]) -> None:
    """The legend below the panels: the methods shown, and the best point."""
    from matplotlib.lines import Line2D

    rows = plan.rows
    best = rows[plan.best]
    handles = []
    for method, label, face in (
        (EXACT, "exact", EXACT_COLOUR),
        (MONTE_CARLO, "Monte Carlo, with its 95% interval", "white"),
    ):
        if any(r.method == method for r in rows):
            colour = EXACT_COLOUR if method == EXACT else MEASURED_COLOUR
            handles.append(
                Line2D(
                    [],
                    [],
                    marker="o",
                    linestyle="none",
                    color=colour,
                    markerfacecolor=face,
                    markeredgewidth=1.5,
                    label=label,
                )
            )
    handles.append(
        Line2D(
            [],
            [],
            marker="*",
            markersize=13,
            linestyle="none",
            color=BEST_COLOUR,
            markeredgecolor="white",
            label=f"highest probability of the goal: base unit "
            f"{plain(units[plan.best])}, {best.p_goal.value * 100:.2f}%",
        )
    )
    fig.legend(handles=handles, loc="outside lower center", ncols=len(handles), frameon=False)


def tooltips(plan: Plan) -> dict[str, str]:
    """The tooltip of each point, by the id of its target."""
    tips = {}
    for i, r in enumerate(plan.rows):
        p, loss = r.p_goal, r.expected_loss
        how = r.method if p.exact else f"{r.method}, {r.sessions:,} sessions"
        text = f"base unit {r.base_unit} ({how}): P(goal) {p.value * 100:.3f}%"
        if not p.exact:
            text += f", 95% interval {p.interval[0] * 100:.3f} to {p.interval[1] * 100:.3f}"
        text += f"; E(loss) {loss.value:,.2f}"
        if not loss.exact:
            text += f", 95% interval {loss.interval[0]:,.2f} to {loss.interval[1]:,.2f}"
        tips[f"p-goal-{i}"] = tips[f"loss-{i}"] = text
    return tips
