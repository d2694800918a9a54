"""What the practice table's SVG charts share: round axis ticks, their
labels, money figures, and writing a chart file so that a reload never sees
half of it."""

import math
import os
import tempfile
from xml.sax.saxutils import escape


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


def write_chart(path, text):
    """Writes a chart file beside the old one, then swaps it in, so that a
    reload never sees half a file."""
    folder = os.path.dirname(path) or "."
    os.makedirs(folder, exist_ok=True)
    stem = os.path.splitext(os.path.basename(path))[0]
    fd, temp = tempfile.mkstemp(dir=folder, prefix=f".{stem}.", suffix=".tmp")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as out:
            out.write(text)
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise
