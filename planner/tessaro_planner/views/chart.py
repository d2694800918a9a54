"""The plan as an SVG chart, drawn by matplotlib's SVG backend: the plan's
panels (plan_chart), and with an outlook its panels below them
(outlook_chart).

The chart is drawn on a figure of its own (no pyplot, no global state beyond
a passing rc context) and comes out the same for the same plan: the ids of
its elements come from a fixed salt and it carries no date. Its texts stay
texts (not paths), so a browser lays them out and a reader can search them.
"""

from __future__ import annotations

import io
import re
from typing import TYPE_CHECKING, Any, Optional

from ..figures.rows import Plan
from . import output, plan_chart
from .chart_axes import FONT_SIZE, HEIGHT_IN, WIDTH_IN

if TYPE_CHECKING:
    from ..figures.outlook import Outlook

# Keyed by name (Any: matplotlib types the names as literals).
RC: dict[Any, Any] = {
    "svg.fonttype": "none",  # texts as <text>, laid out by the browser
    "svg.hashsalt": "tessaro-plan",  # the same ids in every run
    "font.family": "DejaVu Sans",
    "font.size": FONT_SIZE,
    "axes.titlesize": FONT_SIZE + 1,
    "axes.labelsize": FONT_SIZE,
}


def figure(plan: Plan, extra: Optional["Outlook"] = None) -> Any:
    """The chart as a matplotlib figure, laid out (call under RC); with
    `extra`, the outlook's panels below the plan's."""
    from matplotlib.backends.backend_svg import FigureCanvasSVG
    from matplotlib.figure import Figure as MplFigure

    # Loaded only for an outlook: its panels bring numpy.
    from . import outlook_chart

    more = 0.0 if extra is None else outlook_chart.HEIGHT_IN
    root = MplFigure(figsize=(WIDTH_IN, HEIGHT_IN + more), layout="constrained")
    FigureCanvasSVG(root)
    if extra is None:
        plan_chart.draw(root, root, plan)
    else:
        parts: Any = root.subfigures(2, 1, height_ratios=[HEIGHT_IN, more])
        top, bottom = parts
        plan_chart.draw(root, top, plan)
        outlook_chart.draw(root, bottom, plan, extra)
    return root


def svg(plan: Plan, extra: Optional["Outlook"] = None) -> str:
    import matplotlib

    with matplotlib.rc_context(RC):
        fig = figure(plan, extra)
        out = io.StringIO()
        fig.savefig(out, format="svg", metadata={"Date": None})
    return _with_tooltips(in_pixels(out.getvalue()), plan)


def _with_tooltips(text: str, plan: Plan) -> str:
    # Imported here: xml.sax.saxutils brings urllib and http, which the
    # commands' help and refusals need not wait for.
    from xml.sax.saxutils import escape

    tips = plan_chart.tooltips(plan)

    def titled(match: "re.Match[str]") -> str:
        tip = tips.get(match.group(1))
        return (
            match.group(0) if tip is None else f"{match.group(0)}\n   <title>{escape(tip)}</title>"
        )

    return re.sub(r'<g id="((?:p-goal|loss)-[0-9]+)">', titled, text)


def in_pixels(text: str) -> str:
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
