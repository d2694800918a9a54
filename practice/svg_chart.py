"""What the practice table's SVG charts share: round axis ticks, their
labels, money figures, and writing a chart file so that a reload never sees
half of it."""

import math
import os
from xml.sax.saxutils import escape

from files import write_whole


def axis_ticks(low, high, count, min_step=0.0):
    """Widens [low, high] outwards to a round tick step (1, 2 or 5 times a
    power of ten, at least min_step); returns (low, high, ticks, step)."""
    raw = max((high - low) / count, min_step, 1e-9)
    power = 10.0 ** math.floor(math.log10(raw))
    step = next(m * power for m in (1, 2, 5, 10) if m * power >= raw * (1 - 1e-9))
    first, last = math.floor(low / step), math.ceil(high / step)
    last = max(last, first + 1)
    return first * step, last * step, [i * step for i in range(first, last + 1)], step


def tick_label(value, step):
    """Tick label with just the decimals the step needs."""
    decimals = max(0, -math.floor(math.log10(step) + 1e-9))
    return f"{value:,.{decimals}f}"


def money_text(value):
    """Every money figure of the chart alike: two decimals, thousands separated."""
    return f"{value:,.2f}"


def text(x, y, content, attrs=""):
    """An SVG text element at (x, y), its content escaped."""
    return f'<text x="{x:.1f}" y="{y:.1f}" {attrs}>{escape(str(content))}</text>'


def line(xa, ya, xb, yb, attrs):
    """An SVG line from (xa, ya) to (xb, yb)."""
    return f'<line x1="{xa:.1f}" y1="{ya:.1f}" x2="{xb:.1f}" y2="{yb:.1f}" {attrs}/>'


def chart_head(width, height, heading, axis_title, top, bottom):
    """The opening of a chart: the SVG element on a white ground, the heading
    centred above the plot and the money axis's title beside it, upright."""
    middle = (top + bottom) / 2
    return [
        '<?xml version="1.0" encoding="UTF-8"?>',
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="12">',
        f'<rect width="{width}" height="{height}" fill="white"/>',
        text(width / 2, 30, heading, 'class="title" text-anchor="middle" font-size="18"'),
        text(
            18,
            middle,
            axis_title,
            f'class="money-axis" text-anchor="middle" transform="rotate(-90 18 {middle:.1f})"',
        ),
    ]


def ticks(box, px, py, y_ticks, x_ticks):
    """The grid line and label of every money tick, and the mark and label of
    every spin tick under the plot; box is (left, right, bottom) in pixels,
    y_ticks (values, labels), x_ticks (values, step)."""
    left, right, bottom = box
    parts = []
    for v, label in zip(*y_ticks):
        parts.append(line(left, py(v), right, py(v), 'stroke="#eee"'))
        parts.append(text(left - 6, py(v) + 4, label, 'class="tick" text-anchor="end"'))
    values, step = x_ticks
    for v in values:
        parts.append(line(px(v), bottom, px(v), bottom + 5, 'stroke="black"'))
        parts.append(
            text(px(v), bottom + 18, tick_label(v, step), 'class="tick" text-anchor="middle"')
        )
    return parts


def write_chart(path, text):
    """Writes a chart file whole (see files.write_whole), so that a reload
    never sees half of it; its folder is made when there is none."""
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    write_whole(path, text)
