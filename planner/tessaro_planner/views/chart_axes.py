"""What the chart's panels share: its size and fonts, its colours, the
formats of its axes and the choice of the base unit's ticks, so that every
panel of the plan and of the outlook reads alike."""

from __future__ import annotations

from typing import Any, Optional, Sequence

# 10 x 5.25 inches: 960 x 504 pixels in a browser (SVG counts 72 points to
# the inch, a browser 96 pixels).
WIDTH_IN, HEIGHT_IN = 10.0, 5.25
FONT_SIZE = 10.0
TITLE_SIZE = 12.0
EXACT_COLOUR, MEASURED_COLOUR, BEST_COLOUR = "#1f5fa8", "#c25a00", "#1a8a3a"
LINE_COLOUR = "#b0b0b0"
# The widest character of DejaVu Sans at one point, in points (the digits and
# most capitals are 0.64 em or narrower): enough to wrap the title safely.
CHAR_WIDTH = 0.66
# The least gap between two tick labels, in points.
TICK_GAP = 6.0
# Up to this many base units, they may all be tick labels.
MOST_LABELS = 40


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
