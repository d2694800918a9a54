"""The plan as an SVG chart: the probability of reaching the goal with its
interval against the base unit, and the expected loss beside it."""

from __future__ import annotations

import math
from typing import Optional
from xml.sax.saxutils import escape

from .plan import Figure, Plan
from .report import RULE_TITLES, amount

WIDTH, HEIGHT = 960, 460
TOP, BOTTOM = 70, 370  # the plot area of both panels
PANELS = ((70, 520), (610, 930))  # left and right edges
EXACT_COLOUR, MEASURED_COLOUR, BEST_COLOUR = "#1f5fa8", "#c25a00", "#1a8a3a"


def nice_ticks(low: float, high: float, count: int = 5) -> list[float]:
    """Round values from at most `low` to at least `high`, about `count` of them."""
    if not high > low:
        low, high = low - 1, high + 1
    raw = (high - low) / count
    magnitude = 10 ** math.floor(math.log10(raw))
    step = next(m * magnitude for m in (1, 2, 5, 10) if m * magnitude >= raw)
    first = math.floor(low / step) * step
    ticks = []
    k = 0
    while True:
        value = first + k * step
        ticks.append(round(value, 10))
        if value >= high - 1e-12:
            return ticks
        k += 1


def _label(value: float) -> str:
    text = f"{value:.6g}"
    return "0" if text == "-0" else text


class Panel:
    def __init__(self, left: float, right: float, ticks: list[float], n: int) -> None:
        self.left, self.right, self.ticks, self.n = left, right, ticks, n

    def x(self, i: int) -> float:
        return self.left + (i + 0.5) * (self.right - self.left) / self.n

    def y(self, value: float) -> float:
        low, high = self.ticks[0], self.ticks[-1]
        return BOTTOM - (value - low) / (high - low) * (BOTTOM - TOP)

    def frame(self, title: str, unit: str, labels: list[str]) -> list[str]:
        out = [f'<text x="{(self.left + self.right) / 2:.1f}" y="{TOP - 14}" '
               f'text-anchor="middle" font-weight="bold">{escape(title)}</text>']
        for t in self.ticks:
            y = self.y(t)
            out.append(f'<line x1="{self.left}" y1="{y:.1f}" x2="{self.right}" y2="{y:.1f}" '
                       'stroke="#ddd"/>')
            out.append(f'<text x="{self.left - 6}" y="{y + 4:.1f}" text-anchor="end">'
                       f"{escape(_label(t) + unit)}</text>")
        out.append(f'<rect x="{self.left}" y="{TOP}" width="{self.right - self.left}" '
                   f'height="{BOTTOM - TOP}" fill="none" stroke="#888"/>')
        for i, text in enumerate(labels):
            out.append(f'<text x="{self.x(i):.1f}" y="{BOTTOM + 18}" text-anchor="middle">'
                       f"{escape(text)}</text>")
        out.append(f'<text x="{(self.left + self.right) / 2:.1f}" y="{BOTTOM + 40}" '
                   'text-anchor="middle">base unit</text>')
        return out

    def interval(self, i: int, f: Figure, scale: float, colour: str) -> list[str]:
        if f.exact:
            return []
        low, high = f.interval
        x, y1, y2 = self.x(i), self.y(low * scale), self.y(high * scale)
        return [
            f'<line x1="{x:.1f}" y1="{y1:.1f}" x2="{x:.1f}" y2="{y2:.1f}" stroke="{colour}"/>',
            f'<line x1="{x - 5:.1f}" y1="{y1:.1f}" x2="{x + 5:.1f}" y2="{y1:.1f}" stroke="{colour}"/>',
            f'<line x1="{x - 5:.1f}" y1="{y2:.1f}" x2="{x + 5:.1f}" y2="{y2:.1f}" stroke="{colour}"/>',
        ]


def _tooltip(text: str) -> str:
    return f"<title>{escape(text)}</title>"


def svg(plan: Plan) -> str:
    rows = plan.rows
    n = len(rows)
    labels = [str(r.base_unit) for r in rows]
    p_values = [v * 100 for r in rows for v in (r.p_goal.value, r.p_goal.low, r.p_goal.high)
                if v is not None]
    left = Panel(*PANELS[0], nice_ticks(min(p_values), max(p_values)), n)
    loss_values = [0.0] + [v for r in rows for v in (r.expected_loss.value, r.expected_loss.low,
                                                      r.expected_loss.high) if v is not None]
    right = Panel(*PANELS[1], nice_ticks(min(loss_values), max(loss_values)), n)
    s = plan.settings
    title = (f"Tessaro planner: {RULE_TITLES[s.rule]}; initial balance {amount(s.initial_balance)}, "
             f"goal +{amount(s.goal)}, loss limit {amount(s.max_loss)}")
    if s.rule == "live":
        title += f", table limit {'none' if s.max_corner is None else amount(s.max_corner)}"
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
        f'viewBox="0 0 {WIDTH} {HEIGHT}" font-family="sans-serif" font-size="12">',
        f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>',
        f'<text x="{WIDTH / 2}" y="24" text-anchor="middle" font-size="14">{escape(title)}</text>',
    ]
    out += left.frame("Probability of reaching the goal", "%", labels)
    out += right.frame("Expected loss per session", "", labels)
    zero = right.y(0.0)
    bar = 0.6 * (right.right - right.left) / n
    for i, r in enumerate(rows):
        colour = EXACT_COLOUR if r.method == "exact" else MEASURED_COLOUR
        p = r.p_goal
        out += left.interval(i, p, 100, colour)
        fill = colour if p.exact else "white"
        stroke = BEST_COLOUR if i == plan.best else colour
        detail = (f"base unit {r.base_unit}: {p.value * 100:.3f}% ({r.method}"
                  + ("" if p.exact else
                     f", 95% interval {p.interval[0] * 100:.3f} to {p.interval[1] * 100:.3f}")
                  + ")")
        out.append(f'<circle cx="{left.x(i):.1f}" cy="{left.y(p.value * 100):.1f}" r="5" '
                   f'fill="{fill}" stroke="{stroke}" stroke-width="2">{_tooltip(detail)}</circle>')
        loss = r.expected_loss
        top = right.y(loss.value)
        out.append(f'<rect x="{right.x(i) - bar / 2:.1f}" y="{min(top, zero):.1f}" '
                   f'width="{bar:.1f}" height="{abs(zero - top):.1f}" fill="{colour}" '
                   f'fill-opacity="0.75">{_tooltip(f"base unit {r.base_unit}: {loss.value:,.2f}")}</rect>')
        out += right.interval(i, loss, 1, "#333")
    legend_y = HEIGHT - 18
    measured = next((r.sessions for r in rows if r.sessions), None)
    out += [
        f'<circle cx="80" cy="{legend_y - 4}" r="5" fill="{EXACT_COLOUR}" stroke="{EXACT_COLOUR}"/>',
        f'<text x="92" y="{legend_y}">exact</text>',
        f'<circle cx="150" cy="{legend_y - 4}" r="5" fill="white" stroke="{MEASURED_COLOUR}" '
        'stroke-width="2"/>',
        f'<text x="162" y="{legend_y}">Monte Carlo, with its 95% interval'
        + (f" ({measured:,} sessions, seed {plan.seed})" if measured else "")
        + "</text>",
        f'<circle cx="560" cy="{legend_y - 4}" r="5" fill="none" stroke="{BEST_COLOUR}" stroke-width="2"/>',
        f'<text x="572" y="{legend_y}">highest probability of the goal</text>',
        "</svg>",
    ]
    return "\n".join(out) + "\n"


def write(plan: Plan, path: str) -> None:
    with open(path, "w", encoding="utf-8") as f:
        f.write(svg(plan))
