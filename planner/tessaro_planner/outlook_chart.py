"""The outlook's panels of the chart, below the plan's: Tessaro's P(goal)
beside the best standard-bet strategy and the ceiling of every strategy,
and for the best base unit the chance of losing the bankroll against the
sessions played (with a bankroll) or the distribution of the net result of
the sessions played."""

from __future__ import annotations

from xml.sax.saxutils import escape

import numpy as np

from .chart import BOTTOM, EXACT_COLOUR, HEIGHT, PANELS, TOP, WIDTH, Panel, nice_ticks
from .outlook import Outlook
from .plan import Plan
from .report import amount

EXTRA_HEIGHT = 455
BEST_COLOUR, CEILING_COLOUR, MANY_COLOUR = "#1a8a3a", "#b02020", "#6a3d9a"


def _x_axis(left: float, right: float, low: float, high: float, title: str) -> tuple[
        list[str], "np.ndarray"]:
    """Ticks along a continuous axis from `low` to `high`; their positions."""
    ticks = np.array(nice_ticks(low, high))
    span = ticks[-1] - ticks[0]
    xs = left + (ticks - ticks[0]) / span * (right - left)
    out = [f'<text x="{x:.1f}" y="{BOTTOM + 18}" text-anchor="middle">{escape(f"{t:.6g}")}</text>'
           for t, x in zip(ticks, xs)]
    out.append(f'<text x="{(left + right) / 2:.1f}" y="{BOTTOM + 40}" text-anchor="middle">'
               f"{escape(title)}</text>")
    return out, ticks


def _frame(panel: Panel, title: str, unit: str) -> list[str]:
    out = [f'<text x="{(panel.left + panel.right) / 2:.1f}" y="{TOP - 14}" '
           f'text-anchor="middle" font-weight="bold">{escape(title)}</text>']
    for t in panel.ticks:
        y = panel.y(t)
        out.append(f'<line x1="{panel.left}" y1="{y:.1f}" x2="{panel.right}" y2="{y:.1f}" '
                   'stroke="#ddd"/>')
        out.append(f'<text x="{panel.left - 6}" y="{y + 4:.1f}" text-anchor="end">'
                   f"{escape(f'{t:.6g}' + unit)}</text>")
    out.append(f'<rect x="{panel.left}" y="{TOP}" width="{panel.right - panel.left}" '
               f'height="{BOTTOM - TOP}" fill="none" stroke="#888"/>')
    return out


def strategies_panel(plan: Plan, extra: Outlook) -> list[str]:
    rows = plan.rows
    n = len(rows)
    values = [extra.ceiling * 100, 0.0] + [r.p_goal.value * 100 for r in rows]
    panel = Panel(*PANELS[0], nice_ticks(0.0, max(values)), n)
    out = panel.frame("P(goal): Tessaro, the best standard bets, the ceiling", "%",
                      [str(r.base_unit) for r in rows])
    y = panel.y(extra.ceiling * 100)
    out.append(f'<line x1="{panel.left}" y1="{y:.1f}" x2="{panel.right}" y2="{y:.1f}" '
               f'stroke="{CEILING_COLOUR}" stroke-dasharray="6 4" stroke-width="2">'
               f"<title>no strategy can pass {extra.ceiling * 100:.2f}%</title></line>")
    for i, (r, st) in enumerate(zip(rows, extra.strategies)):
        x = panel.x(i)
        yb = panel.y(st.p_goal * 100)
        out.append(f'<rect x="{x - 5:.1f}" y="{yb - 5:.1f}" width="10" height="10" '
                   f'fill="{BEST_COLOUR}"><title>base unit {r.base_unit}: the best strategy '
                   f"{st.p_goal * 100:.2f}%</title></rect>")
        out.append(f'<circle cx="{x:.1f}" cy="{panel.y(r.p_goal.value * 100):.1f}" r="5" '
                   f'fill="{EXACT_COLOUR}"><title>base unit {r.base_unit}: Tessaro '
                   f"{r.p_goal.value * 100:.2f}%</title></circle>")
    return out


def many_panel(plan: Plan, extra: Outlook) -> list[str]:
    left, right = PANELS[1]
    unit = plan.rows[plan.best].base_unit
    m = extra.many[plan.best]
    n = extra.sessions_played
    if m is None:
        return [f'<text x="{(left + right) / 2:.1f}" y="{(TOP + BOTTOM) / 2:.1f}" '
                f'text-anchor="middle">base unit {escape(str(unit))}: measured by Monte Carlo, '
                "no distribution of the final balance</text>"]
    if extra.bankroll is not None and m.p_ruin_by_session is not None:
        ruin = np.array(m.p_ruin_by_session) * 100
        panel = Panel(left, right, nice_ticks(0.0, max(float(ruin.max()), 1.0)), 1)
        out = _frame(panel, f"P(bankroll {amount(extra.bankroll)} lost), base unit {unit}", "%")
        axis, ticks = _x_axis(left, right, 0, n, "sessions played")
        out += axis
        k = np.arange(0, n + 1)
        p = np.concatenate([[0.0], ruin])
        xs = left + (k - ticks[0]) / (ticks[-1] - ticks[0]) * (right - left)
        points = " ".join(f"{x:.1f},{panel.y(v):.1f}" for x, v in zip(xs, p))
        out.append(f'<polyline points="{points}" fill="none" stroke="{MANY_COLOUR}" '
                   f'stroke-width="2"><title>{m.p_ruin.value * 100:.2f}% within {n:,} '
                   "sessions</title></polyline>" if m.p_ruin is not None else "")
        return out
    values, probability = np.asarray(m.net_values), np.asarray(m.net_probability)
    keep = probability > 1e-5 * probability.max()  # the tails too thin to see
    values, probability = values[keep], probability[keep]
    # Bars of equal width over the range of the net: the probability per bar.
    bins = min(60, max(values.size, 1))
    low, high = float(values.min()), float(values.max())
    if high <= low:
        high = low + 1
    edges = np.linspace(low, high, bins + 1)
    heights, _ = np.histogram(values, bins=edges, weights=probability)
    heights *= 100
    panel = Panel(left, right, nice_ticks(0.0, float(heights.max())), 1)
    out = _frame(panel, f"Net of {n:,} session{'s' if n != 1 else ''}, base unit {unit}", "%")
    axis, ticks = _x_axis(left, right, low, high, "net result")
    out += axis

    def x(v: float) -> float:
        return float(left + (v - ticks[0]) / (ticks[-1] - ticks[0]) * (right - left))

    for a, b, h in zip(edges[:-1], edges[1:], heights):
        if h <= 0:
            continue
        out.append(f'<rect x="{x(a):.1f}" y="{panel.y(h):.1f}" width="{max(x(b) - x(a) - 1, 1):.1f}" '
                   f'height="{panel.y(0) - panel.y(h):.1f}" fill="{MANY_COLOUR}" fill-opacity="0.75">'
                   f"<title>{a:,.2f} to {b:,.2f}: {h:.3f}%</title></rect>")
    zero = x(0.0)
    if left <= zero <= right:
        out.append(f'<line x1="{zero:.1f}" y1="{TOP}" x2="{zero:.1f}" y2="{BOTTOM}" '
                   'stroke="#333" stroke-dasharray="3 3"/>')
    return out


def svg(plan_svg: str, plan: Plan, extra: Outlook) -> str:
    """The plan's chart (an SVG document) with the outlook's panels below."""
    height = HEIGHT + EXTRA_HEIGHT
    legend_y = EXTRA_HEIGHT - 18
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{height}" '
        f'viewBox="0 0 {WIDTH} {height}" font-family="sans-serif" font-size="12">',
        f'<rect width="{WIDTH}" height="{height}" fill="white"/>',
        plan_svg.strip(),
        f'<g transform="translate(0,{HEIGHT})">',
        *strategies_panel(plan, extra),
        *many_panel(plan, extra),
        f'<circle cx="80" cy="{legend_y - 4}" r="5" fill="{EXACT_COLOUR}"/>',
        f'<text x="92" y="{legend_y}">Tessaro</text>',
        f'<rect x="155" y="{legend_y - 9}" width="10" height="10" fill="{BEST_COLOUR}"/>',
        f'<text x="172" y="{legend_y}">best strategy on the standard bets</text>',
        f'<line x1="390" y1="{legend_y - 4}" x2="420" y2="{legend_y - 4}" '
        f'stroke="{CEILING_COLOUR}" stroke-dasharray="6 4" stroke-width="2"/>',
        f'<text x="428" y="{legend_y}">ceiling of every strategy, '
        f"{extra.ceiling * 100:.2f}%</text>",
        "</g>",
        "</svg>",
    ]
    return "\n".join(out) + "\n"
