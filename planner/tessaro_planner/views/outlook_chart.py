"""The outlook's panels of the chart, drawn by matplotlib below the plan's:
Tessaro's P(goal) beside the best standard-bet strategy and the ceiling of
every strategy, against the base unit; and for the best base unit the chance
of losing the bankroll against the sessions played (with a bankroll) or the
distribution of the net result of the sessions played."""

from __future__ import annotations

import textwrap
from typing import Any

import numpy as np

from ..figures.outlook import Outlook
from ..figures.rows import Plan
from ..settings.amounts import amount
from . import chart_axes

# The panels' height below the plan's, in inches.
HEIGHT_IN = 4.5
STRATEGY_COLOUR, CEILING_COLOUR, MANY_COLOUR = "#1a8a3a", "#b02020", "#6a3d9a"
# Bars of the net's distribution at most.
MOST_BARS = 60


def _wrapped(text: str, share: float) -> str:
    """A panel's title wrapped to its share of the chart's width."""
    width = (
        int(chart_axes.WIDTH_IN * share * 72 / (chart_axes.CHAR_WIDTH * (chart_axes.FONT_SIZE + 1)))
        - 2
    )
    return "\n".join(textwrap.wrap(text, width))


def _spread_ticks(root: Any, ax: Any, choices: list[Any]) -> None:
    """The first of the tick locators whose labels keep apart; slanted
    labels when none does."""
    for locator in choices:
        ax.xaxis.set_major_locator(locator)
        if chart_axes.labels_apart(root, (ax,)):
            return
    ax.tick_params(axis="x", labelrotation=30)


def strategies_panel(root: Any, ax: Any, plan: Plan, extra: Outlook) -> None:
    """P(goal) of Tessaro and of the best strategy per base unit, and the
    ceiling of every strategy."""
    from matplotlib.ticker import NullFormatter, PercentFormatter

    rows = plan.rows
    units = [float(r.base_unit) for r in rows]
    log = chart_axes.uses_log_scale(units)
    order = sorted(range(len(rows)), key=lambda i: units[i])
    size = 6.0 if len(rows) <= 30 else 4.0
    ax.plot(
        [units[i] for i in order],
        [rows[i].p_goal.value for i in order],
        "o-",
        color=chart_axes.EXACT_COLOUR,
        markersize=size,
        linewidth=0.8,
        zorder=3,
        clip_on=False,
    )
    ax.plot(
        [units[i] for i in order],
        [extra.strategies[i].p_goal for i in order],
        "s-",
        color=STRATEGY_COLOUR,
        markersize=size - 1,
        linewidth=0.8,
        zorder=3,
        clip_on=False,
    )
    ax.axhline(extra.ceiling, color=CEILING_COLOUR, linestyle=(0, (6, 4)), linewidth=1.5, zorder=2)
    ax.set_ylim(0.0, min(1.0, extra.ceiling * 1.15 + 0.01))
    ax.yaxis.set_major_formatter(PercentFormatter(xmax=1.0))
    ax.set_title(_wrapped("P(goal): Tessaro, best standard bets, ceiling", 0.5))
    ax.set_ylabel("P(goal), share of sessions")
    if log:
        ax.set_xscale("log")
    ax.set_xlim(*chart_axes.x_limits(units, log))
    ax.xaxis.set_major_formatter(chart_axes.axis_formatters()[1])
    ax.xaxis.set_minor_formatter(NullFormatter())
    ax.set_xlabel("base unit, money" + (" (log scale)" if log else ""))
    ax.grid(True, axis="y", color="#e4e4e4", linewidth=0.8)
    ax.set_axisbelow(True)
    _spread_ticks(root, ax, chart_axes.tick_choices(units, log))


def _money_axis(root: Any, ax: Any, label: str) -> None:
    from matplotlib.ticker import MaxNLocator

    ax.xaxis.set_major_formatter(chart_axes.axis_formatters()[0])
    ax.set_xlabel(label)
    _spread_ticks(
        root, ax, [MaxNLocator(nbins=n, steps=[1, 2, 2.5, 5, 10]) for n in (8, 6, 4, 3, 2)]
    )


def many_panel(root: Any, ax: Any, plan: Plan, extra: Outlook) -> None:
    """For the best base unit: P(bankroll lost) against the sessions played,
    or the distribution of the net of the sessions played."""
    from matplotlib.ticker import MaxNLocator, PercentFormatter

    unit = chart_axes.plain(float(plan.rows[plan.best].base_unit))
    m = extra.many[plan.best]
    n = extra.sessions_played
    if m is None:
        ax.set_axis_off()
        ax.text(
            0.5,
            0.5,
            _wrapped(
                f"base unit {unit}: measured on fewer Monte Carlo sessions than the {n:,} played",
                0.45,
            ),
            ha="center",
            va="center",
            transform=ax.transAxes,
        )
        return
    ax.yaxis.set_major_formatter(PercentFormatter(xmax=1.0))
    ax.grid(True, axis="y", color="#e4e4e4", linewidth=0.8)
    ax.set_axisbelow(True)
    if extra.bankroll is not None and m.p_ruin_by_session is not None:
        ruin = np.concatenate([[0.0], np.asarray(m.p_ruin_by_session)])
        ax.plot(
            np.arange(ruin.size),
            ruin,
            marker="o" if n <= 40 else None,
            markersize=4,
            color=MANY_COLOUR,
            linewidth=1.8,
            clip_on=False,
            gid="ruin",
        )
        ax.set_xlim(0, max(n, 1))
        ax.set_ylim(0.0, max(float(ruin.max()) * 1.1, 0.01))
        ax.set_title(_wrapped(f"P(bankroll {amount(extra.bankroll)} lost), base unit {unit}", 0.5))
        ax.set_ylabel("P(bankroll lost), share")
        ax.xaxis.set_major_locator(MaxNLocator(integer=True, steps=[1, 2, 2.5, 5, 10]))
        ax.set_xlabel("sessions played")
        return
    values, probability = np.asarray(m.net_values), np.asarray(m.net_probability)
    keep = probability > 1e-5 * probability.max()  # the tails too thin to see
    values, probability = values[keep], probability[keep]
    low, high = float(values.min()), float(values.max())
    if high <= low:
        low, high = low - 0.5, high + 0.5
    edges = np.linspace(low, high, min(MOST_BARS, max(values.size, 1)) + 1)
    heights, _ = np.histogram(values, bins=edges, weights=probability)
    ax.stairs(heights, edges, fill=True, color=MANY_COLOUR, alpha=0.75, gid="net")
    if low <= 0.0 <= high:
        ax.axvline(0.0, color="#333333", linestyle=(0, (3, 3)), linewidth=1.0)
    ax.set_ylim(0.0, float(heights.max()) * 1.1)
    ax.set_title(_wrapped(f"Net of {n:,} session{'s' if n != 1 else ''}, base unit {unit}", 0.5))
    ax.set_ylabel("probability per bar")
    _money_axis(root, ax, "net result, money")


def draw(root: Any, sub: Any, plan: Plan, extra: Outlook) -> None:
    """The panels and their legend on `sub`, a subfigure of `root`."""
    from matplotlib.lines import Line2D

    left, right = sub.subplots(1, 2)
    strategies_panel(root, left, plan, extra)
    many_panel(root, right, plan, extra)
    handles = [
        Line2D([], [], marker="o", color=chart_axes.EXACT_COLOUR, label="Tessaro"),
        Line2D(
            [], [], marker="s", color=STRATEGY_COLOUR, label="best strategy on the standard bets"
        ),
        Line2D(
            [],
            [],
            color=CEILING_COLOUR,
            linestyle=(0, (6, 4)),
            label=f"ceiling of every strategy, {extra.ceiling * 100:.2f}%",
        ),
    ]
    sub.legend(handles=handles, loc="outside lower center", ncols=len(handles), frameon=False)
