"""The plan as an SVG chart, drawn by matplotlib's SVG backend: the
probability of reaching the goal with its interval against the base unit,
and the expected loss per session beside it.

The chart is drawn on a figure of its own (no pyplot, no global state beyond
a passing rc context) and comes out the same for the same plan: the ids of
its elements come from a fixed salt and it carries no date. Its texts stay
texts (not paths), so a browser lays them out and a reader can search them.
"""

from __future__ import annotations

import io
import re
import textwrap
from typing import TYPE_CHECKING, Any, Optional, Sequence

from . import output
from .plan import EXACT, MONTE_CARLO, Figure, Plan, Row
from .report import RULE_TITLES, amount

if TYPE_CHECKING:
    from .outlook import Outlook

# 10 x 5.25 inches: 960 x 504 pixels in a browser (SVG counts 72 points to
# the inch, a browser 96 pixels).
WIDTH_IN, HEIGHT_IN = 10.0, 5.25
FONT_SIZE = 10.0
TITLE_SIZE = 12.0
EXACT_COLOUR, MEASURED_COLOUR, BEST_COLOUR = "#1f5fa8", "#c25a00", "#1a8a3a"
LINE_COLOUR = "#b0b0b0"
# Keyed by name (Any: matplotlib types the names as literals).
RC: dict[Any, Any] = {
    "svg.fonttype": "none",  # texts as <text>, laid out by the browser
    "svg.hashsalt": "tessaro-plan",  # the same ids in every run
    "font.family": "DejaVu Sans",
    "font.size": FONT_SIZE,
    "axes.titlesize": FONT_SIZE + 1,
    "axes.labelsize": FONT_SIZE,
}
# The widest character of DejaVu Sans at one point, in points (the digits and
# most capitals are 0.64 em or narrower): enough to wrap the title safely.
CHAR_WIDTH = 0.66
# The least gap between two tick labels, in points.
TICK_GAP = 6.0
# Up to this many base units, they may all be tick labels.
MOST_LABELS = 40
# Up to this many base units, each point carries a tooltip with its figures.
MOST_TOOLTIPS = 200


def plain(value: float) -> str:
    """A number as written by hand: thousands separated, no trailing zeros,
    up to six decimals."""
    text = f"{value:,.6f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def _decimals(values: Sequence[float]) -> int:
    """The fewest decimals that write every value exactly (up to six)."""
    for d in range(7):
        if all(abs(round(v, d) - v) <= 1e-9 * max(1.0, abs(v)) for v in values):
            return d
    return 6


def axis_formatters() -> tuple[Any, Any]:
    from matplotlib.ticker import Formatter, FuncFormatter

    class Money(Formatter):
        """Tick labels with thousands separators and as many decimals as the
        ticks need, the same for all."""

        digits = 0

        def set_locs(self, locs: Sequence[float]) -> None:
            super().set_locs(list(locs))
            self.digits = _decimals(list(locs))

        def __call__(self, x: float, pos: Optional[int] = None) -> str:
            text = f"{x:,.{self.digits}f}"
            return text[1:] if text.startswith("-") and float(x) == 0 else text

    return Money(), FuncFormatter(lambda x, pos=None: plain(x))


def _title(plan: Plan) -> str:
    s = plan.settings
    settings = (
        f"initial balance {amount(s.initial_balance)}, goal +{amount(s.goal)}, "
        f"loss limit {amount(s.max_loss)}"
    )
    if s.rule == "live":
        settings += "; table limit for one corner bet " + (
            "none" if s.max_corner is None else amount(s.max_corner)
        )
    lines = [f"Tessaro planner: {RULE_TITLES[s.rule]}", settings]
    sessions = next((r.sessions for r in plan.rows if r.sessions), None)
    if sessions:
        lines.append(f"Monte Carlo: {sessions:,} sessions per base unit, seed {plan.seed}")
    width = int(WIDTH_IN * 72 / (CHAR_WIDTH * TITLE_SIZE)) - 2
    return "\n".join(part for line in lines for part in textwrap.wrap(line, width))


def uses_log_scale(units: Sequence[float]) -> bool:
    """A log scale for base units spread over more than a factor of ten,
    unless they are evenly spaced (a --range), which a linear one shows."""
    distinct = sorted(set(units))
    if len(distinct) < 3 or distinct[-1] / distinct[0] < 10:
        return False
    steps = [b - a for a, b in zip(distinct, distinct[1:])]
    return max(steps) - min(steps) > 1e-6 * max(steps)


def tick_choices(units: Sequence[float], log: bool) -> list[Any]:
    """Tick locators for the base-unit axis, from the most telling (every
    base unit) to the sparsest."""
    from matplotlib.ticker import FixedLocator, LogLocator, MaxNLocator

    distinct = sorted(set(units))
    # Every base unit, where there are few enough for their labels to fit.
    choices: list[Any] = [FixedLocator(distinct)] if len(distinct) <= MOST_LABELS else []
    if log:
        choices += [
            LogLocator(base=10, subs=(1.0, 2.0, 5.0)),
            LogLocator(base=10, subs=(1.0,)),
            LogLocator(base=10, subs=(1.0,), numticks=4),
        ]
    else:
        choices += [MaxNLocator(nbins=n, steps=[1, 2, 2.5, 5, 10]) for n in (10, 8, 6, 4, 3, 2)]
    return choices


def _visible_labels(ax: Any) -> list[Any]:
    low, high = sorted(ax.get_xlim())
    return [
        label
        for label, x in zip(ax.get_xticklabels(), ax.get_xticks())
        if label.get_text() and low <= x <= high
    ]


def labels_apart(fig: Any, axes: Sequence[Any]) -> bool:
    """Whether the tick labels of the base unit, of the panels side by side,
    keep apart from each other."""
    fig.draw_without_rendering()
    boxes = sorted(
        (label.get_window_extent() for ax in axes for label in _visible_labels(ax)),
        key=lambda b: b.x0,
    )
    return all(b.x0 - a.x1 >= TICK_GAP for a, b in zip(boxes, boxes[1:]))


def x_limits(units: Sequence[float], log: bool) -> tuple[float, float]:
    low, high = min(units), max(units)
    if log:
        pad = (high / low) ** 0.05
        return low / pad, high * pad
    if high == low:
        return low * 0.5, high * 1.5
    pad = (high - low) * 0.05
    return low - pad, high + pad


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


def figure(plan: Plan, extra: Optional["Outlook"] = None) -> Any:
    """The chart as a matplotlib figure, laid out (call under RC); with
    `extra`, the outlook's panels below the plan's."""
    from matplotlib.backends.backend_svg import FigureCanvasSVG
    from matplotlib.figure import Figure as MplFigure

    from . import outlook_chart

    more = 0.0 if extra is None else outlook_chart.HEIGHT_IN
    root = MplFigure(figsize=(WIDTH_IN, HEIGHT_IN + more), layout="constrained")
    FigureCanvasSVG(root)
    if extra is None:
        _plan_panels(root, root, plan)
    else:
        parts: Any = root.subfigures(2, 1, height_ratios=[HEIGHT_IN, more])
        top, bottom = parts
        _plan_panels(root, top, plan)
        outlook_chart.draw(root, bottom, plan, extra)
    return root


def _plan_panels(root: Any, fig: Any, plan: Plan) -> None:
    """The plan's title, panels and legend on `fig` (`root` or a subfigure of it)."""
    from matplotlib.lines import Line2D
    from matplotlib.ticker import MaxNLocator, NullFormatter, PercentFormatter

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
    money, unit_label = axis_formatters()
    right.yaxis.set_major_formatter(money)
    for ax in (left, right):
        ax.yaxis.set_major_locator(MaxNLocator(nbins="auto", steps=[1, 2, 2.5, 5, 10]))
    left.set_title("Probability of reaching the goal")
    right.set_title("Expected loss per session")
    left.set_ylabel("P(goal), share of sessions")
    right.set_ylabel("E(loss), money")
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


def svg(plan: Plan, extra: Optional["Outlook"] = None) -> str:
    import matplotlib

    with matplotlib.rc_context(RC):
        fig = figure(plan, extra)
        out = io.StringIO()
        fig.savefig(out, format="svg", metadata={"Date": None})
    return _with_tooltips(_in_pixels(out.getvalue()), plan)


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


def _with_tooltips(text: str, plan: Plan) -> str:
    # Imported here: xml.sax.saxutils brings urllib and http, which the
    # commands' help and refusals need not wait for.
    from xml.sax.saxutils import escape

    tips = tooltips(plan)

    def titled(match: "re.Match[str]") -> str:
        tip = tips.get(match.group(1))
        return (
            match.group(0) if tip is None else f"{match.group(0)}\n   <title>{escape(tip)}</title>"
        )

    return re.sub(r'<g id="((?:p-goal|loss)-[0-9]+)">', titled, text)


def _in_pixels(text: str) -> str:
    """The root's size in CSS pixels (matplotlib writes points), the view box
    unchanged: the chart looks the same, and says the size a browser gives it."""

    def pixels(match: "re.Match[str]") -> str:
        return f'{match.group(1)}="{float(match.group(2)) * 4 / 3:.0f}px"'

    head_end = text.index(">", text.index("<svg"))
    head = re.sub(r'\b(width|height)="([0-9.]+)pt"', pixels, text[:head_end])
    return head + text[head_end:]


def write(plan: Plan, path: str, extra: Optional["Outlook"] = None) -> None:
    """The chart written to `path`, never left there half-written
    (output.save)."""
    output.save(path, svg(plan, extra))
