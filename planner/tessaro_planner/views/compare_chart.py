"""The comparison as an SVG chart, drawn by matplotlib as the plan's is
(chart.py): two panels side by side, P(goal) and the expected loss of a
session, each a row per contender (Tessaro, the systems, and the best
standard-bet strategy) and a point per base unit in that row, with the 95 %
interval of a measured figure as a bar through it; the ceiling of every
strategy as a line across P(goal). The base units are told by colour: a
legend names up to MOST_NAMED of them, a colour bar runs over more; the
points of a row spread over its height so that they keep apart at any
number of base units."""

from __future__ import annotations

import io
import re
import textwrap
from typing import Any, Sequence

from ..figures.compare import Comparison
from ..figures.rows import Figure
from ..settings.amounts import amount
from . import chart, output
from .chart_axes import CHAR_WIDTH, TITLE_SIZE, WIDTH_IN, axis_formatters, plain
from .plan_report import RULE_TITLES

# The base units a legend names at most; more are told by a colour bar.
MOST_NAMED = 8
# The colours of up to MOST_NAMED base units, told apart in print too.
COLOURS = ("#1f5fa8", "#c25a00", "#1a8a3a", "#6a3d9a", "#b02020", "#00838f", "#8c6d1f", "#555555")
# The share of a row's height its points spread over.
SPREAD = 0.6
BEST_NAME = "best strategy"
# Up to this many points a panel, each carries a tooltip with its figures.
MOST_TOOLTIPS = 400
# Each row's height in inches, and what the titles, axes and legend take.
ROW_IN, FRAME_IN = 0.42, 2.6


def _colours(n: int) -> list[Any]:
    if n <= MOST_NAMED:
        return list(COLOURS[:n])
    from matplotlib import colormaps

    cmap = colormaps["viridis"]
    return [cmap(0.9 * i / (n - 1)) for i in range(n)]


def _title(c: Comparison) -> str:
    s = c.settings
    lines = [
        f"Tessaro beside the classic systems: {RULE_TITLES[s.rule]}",
        f"initial balance {amount(s.initial_balance)}, goal +{amount(s.goal)}, "
        f"loss limit {amount(s.max_loss)}"
        + (
            ""
            if s.max_corner is None
            else f"; table limit for one corner bet {amount(s.max_corner)}"
        ),
    ]
    if c.seed is not None:
        lines.append(f"Monte Carlo seed {c.seed}; bars are 95% intervals")
    width = int(WIDTH_IN * 72 / (CHAR_WIDTH * TITLE_SIZE)) - 2
    return "\n".join(part for line in lines for part in textwrap.wrap(line, width))


def _panel(ax: Any, c: Comparison, rows: Sequence[Sequence[Figure]], colours: list[Any]) -> None:
    """Row r, point k: `rows[r][k]`, the figure of base unit k."""
    n = len(c.base_units)
    size = 6.0 if n <= 10 else 4.0 if n <= 40 else 2.5
    for k in range(n):
        offset = 0.0 if n == 1 else SPREAD * (k / (n - 1) - 0.5)
        ys = [r + offset for r in range(len(rows))]
        figures = [row[k] for row in rows]
        values = [f.value for f in figures]
        low = [0.0 if f.exact else f.value - f.interval[0] for f in figures]
        high = [0.0 if f.exact else f.interval[1] - f.value for f in figures]
        ax.errorbar(
            values,
            ys,
            xerr=[low, high],
            fmt="o",
            color=colours[k],
            markersize=size,
            elinewidth=1.2,
            capsize=0 if n > 10 else 2.5,
            zorder=3,
            clip_on=False,
        )
    if len(rows) * n <= MOST_TOOLTIPS:
        # An invisible target over each point, named for its tooltip.
        for r, row in enumerate(rows):
            for k, f in enumerate(row):
                offset = 0.0 if n == 1 else SPREAD * (k / (n - 1) - 0.5)
                ax.plot(
                    [f.value],
                    [r + offset],
                    marker="o",
                    markersize=size + 4,
                    linestyle="none",
                    alpha=0.0,
                    gid=f"{ax.get_label()}-{r}-{k}",
                    clip_on=False,
                )
    ax.set_ylim(len(rows) - 0.5, -0.5)
    ax.set_yticks(range(len(rows)))
    ax.grid(True, axis="x", color="#e4e4e4", linewidth=0.8)
    for r in range(1, len(rows)):
        ax.axhline(r - 0.5, color="#f0f0f0", linewidth=0.8, zorder=1)
    ax.set_axisbelow(True)


def figure(c: Comparison) -> Any:
    """The chart as a matplotlib figure, laid out (call under chart.RC)."""
    from matplotlib.backends.backend_svg import FigureCanvasSVG
    from matplotlib.figure import Figure as MplFigure
    from matplotlib.lines import Line2D
    from matplotlib.ticker import MaxNLocator, PercentFormatter

    # Loaded here: the outlook's panels bring numpy, which the commands'
    # help and refusals need not wait for.
    from .outlook_chart import CEILING_COLOUR

    units = c.base_units
    names = [x.name for x in c.contenders] + [BEST_NAME]
    best_goal = [Figure(s.p_goal) for s in c.strategies]
    best_loss = [Figure(s.expected_loss) for s in c.strategies]
    goals = [[r.p_goal for r in x.plan.rows] for x in c.contenders] + [best_goal]
    losses = [[r.expected_loss for r in x.plan.rows] for x in c.contenders] + [best_loss]
    colours = _colours(len(units))
    root = MplFigure(figsize=(WIDTH_IN, FRAME_IN + ROW_IN * len(names)), layout="constrained")
    FigureCanvasSVG(root)
    left, right = root.subplots(1, 2, sharey=True)
    left.set_label("goal")
    right.set_label("loss")
    _panel(left, c, goals, colours)
    _panel(right, c, losses, colours)
    left.set_yticklabels(names)
    right.tick_params(axis="y", labelleft=False)
    left.axvline(c.ceiling, color=CEILING_COLOUR, linestyle=(0, (6, 4)), linewidth=1.5, zorder=2)
    left.set_xlim(0.0, min(1.0, max(c.ceiling * 1.1 + 0.01, *_ends(goals, 1.02))))
    left.xaxis.set_major_formatter(PercentFormatter(xmax=1.0, decimals=0))
    left.xaxis.set_major_locator(MaxNLocator(nbins=6, steps=[1, 2, 2.5, 5, 10]))
    left.set_xlabel("P(goal), share of sessions")
    left.set_title("P(goal), highest best")
    right.xaxis.set_major_formatter(axis_formatters()[0])
    right.xaxis.set_major_locator(MaxNLocator(nbins=5, steps=[1, 2, 2.5, 5, 10]))
    # From 0, or from below it where a measured loss reaches there.
    low = min(0.0, *_ends(losses, 1.0))
    right.set_xlim(low * 1.05, max(_ends(losses, 1.0)) * 1.05)
    right.set_xlabel("E(loss), money per session")
    right.set_title("E(loss) of a session, lowest best")
    root.suptitle(_title(c), fontsize=TITLE_SIZE, linespacing=1.4)
    ceiling = Line2D(
        [],
        [],
        color=CEILING_COLOUR,
        linestyle=(0, (6, 4)),
        label=f"ceiling of every strategy, {c.ceiling * 100:.2f}%",
    )
    if len(units) <= MOST_NAMED:
        handles = [
            Line2D(
                [], [], marker="o", linestyle="", color=colours[k], label=f"base unit {plain(u)}"
            )
            for k, u in enumerate(map(float, units))
        ]
        root.legend(
            handles=[*handles, ceiling],
            loc="outside lower center",
            ncols=min(len(handles) + 1, 5),
            frameon=False,
        )
    else:
        _colour_bar(root, (left, right), units)
        root.legend(handles=[ceiling], loc="outside lower center", frameon=False)
    return root


def _ends(rows: Sequence[Sequence[Figure]], scale: float) -> list[float]:
    """Every value and every end of an interval, times `scale`."""
    return [v * scale for row in rows for f in row for v in ((f.value,) if f.exact else f.interval)]


def _colour_bar(root: Any, axes: Sequence[Any], units: Sequence[float]) -> None:
    """The colour of each base unit by its place in the order given, the bar
    labelled by a few of them."""
    from matplotlib import colormaps
    from matplotlib.cm import ScalarMappable
    from matplotlib.colors import Normalize

    n = len(units)
    mappable = ScalarMappable(Normalize(0, (n - 1) / 0.9), colormaps["viridis"])
    bar = root.colorbar(mappable, ax=list(axes), location="right", fraction=0.04, pad=0.01)
    bar.ax.set_ylim(0, n - 1)
    ticks = sorted({0, n // 2, n - 1})
    bar.set_ticks(ticks)
    bar.set_ticklabels([plain(float(units[i])) for i in ticks])
    bar.set_label("base unit, in the order given")


def svg(c: Comparison) -> str:
    import matplotlib

    with matplotlib.rc_context(chart.RC):
        fig = figure(c)
        out = io.StringIO()
        fig.savefig(out, format="svg", metadata={"Date": None})
    return _with_tooltips(chart.in_pixels(out.getvalue()), c)


def _figure_text(f: Figure, percent: bool) -> str:
    scale, unit = (100.0, "%") if percent else (1.0, "")
    text = f"{f.value * scale:,.3f}{unit}" if percent else f"{f.value:,.2f}"
    if f.exact:
        return text + " exact"
    low, high = f.interval
    digits = 3 if percent else 2
    return text + f", 95% interval {low * scale:,.{digits}f} to {high * scale:,.{digits}f}"


def tooltips(c: Comparison) -> dict[str, str]:
    """The tooltip of each point, by the id of its target."""
    tips = {}
    rows = [(x.name, x.plan.rows) for x in c.contenders]
    for r, (name, plan_rows) in enumerate(rows):
        for k, row in enumerate(plan_rows):
            goal = _figure_text(row.p_goal, True)
            loss = _figure_text(row.expected_loss, False)
            text = f"{name}, base unit {row.base_unit}: P(goal) {goal}; E(loss) {loss}"
            tips[f"goal-{r}-{k}"] = tips[f"loss-{r}-{k}"] = text
    for k, st in enumerate(c.strategies):
        text = (
            f"{BEST_NAME}, base unit {st.base_unit}: P(goal) {st.p_goal * 100:.3f}% exact; "
            f"E(loss) {st.expected_loss:,.2f} exact"
        )
        r = len(rows)
        tips[f"goal-{r}-{k}"] = tips[f"loss-{r}-{k}"] = text
    return tips


def _with_tooltips(text: str, c: Comparison) -> str:
    from xml.sax.saxutils import escape

    tips = tooltips(c)

    def titled(match: "re.Match[str]") -> str:
        tip = tips.get(match.group(1))
        return (
            match.group(0) if tip is None else f"{match.group(0)}\n   <title>{escape(tip)}</title>"
        )

    return re.sub(r'<g id="((?:goal|loss)-[0-9]+-[0-9]+)">', titled, text)


def write(c: Comparison, path: str) -> None:
    """The chart written to `path`, never left there half-written."""
    output.save(path, svg(c))
