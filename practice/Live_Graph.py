"""The practice table's live statistics window, drawn as an SVG file.

The strategy opens a LiveGraph and hands it the session's balances after every
spin; each update rewrites one chart file (live_stats.svg in `output_dir`) that
the user keeps open in a browser and reloads to follow the session.
"""

import math
import os
import tempfile
from xml.sax.saxutils import escape

# Set by the practice table before a session starts.
output_dir = "practice_output"  # folder of the chart file, created when needed
goal_level = None  # balance to reach; drawn as a line when not None

WIDTH, HEIGHT = 800, 450
LEFT, RIGHT, TOP, BOTTOM = 90, 30, 50, 80  # margins around the plot area


def _axis(low, high, count, min_step=0.0):
    """Widens [low, high] outwards to a round tick step (1, 2 or 5 times a
    power of ten, at least min_step); returns (low, high, ticks, step)."""
    raw = max((high - low) / count, min_step, 1e-9)
    power = 10.0 ** math.floor(math.log10(raw))
    step = next(m * power for m in (1, 2, 5, 10) if m * power >= raw * (1 - 1e-9))
    first, last = math.floor(low / step), math.ceil(high / step)
    last = max(last, first + 1)
    return first * step, last * step, [i * step for i in range(first, last + 1)], step


def _label(value, step):
    """Tick label with just the decimals the step needs."""
    decimals = max(0, -math.floor(math.log10(step) + 1e-9))
    return f"{value:,.{decimals}f}"


def _money(value):
    return f"{value:,.0f}" if float(value).is_integer() else f"{value:,.2f}"


class LiveGraph:
    """One session's chart; output_dir and goal_level are read when it is created."""

    def __init__(self, title, strategy, icon, initial_balance):
        # The icon belongs to a desktop window; a file chart has no use for it.
        self.title, self.strategy, self.start = title, strategy, initial_balance
        self.goal = goal_level
        self.path = os.path.join(output_dir, "live_stats.svg")
        self.label, self.points, self.stake = strategy, [], None
        self.finished = False
        self._write()

    def update_graph(self, label, xs, ys, stake):
        # Snapshot: the caller keeps appending to its own lists.
        self.label, self.points, self.stake = label, list(zip(xs, ys)), stake
        self._write()

    def keep_alive(self):
        """Nothing to pump: the browser reloads the file on its own terms."""

    def run(self):
        self.finished = True
        self._write()

    def _write(self):
        folder = os.path.dirname(self.path) or "."
        os.makedirs(folder, exist_ok=True)
        # Write beside the chart, then swap it in, so a reload never sees half a file.
        fd, temp = tempfile.mkstemp(dir=folder, prefix=".live_stats.", suffix=".tmp")
        try:
            with os.fdopen(fd, "w", encoding="utf-8") as out:
                out.write(self._svg())
            os.replace(temp, self.path)
        except BaseException:
            os.unlink(temp)
            raise

    def _svg(self):
        xs = [x for x, _ in self.points]
        levels = [y for _, y in self.points] + [self.start]
        if self.goal is not None:
            levels.append(self.goal)
        lo, hi = float(min(levels)), float(max(levels))
        pad = (hi - lo) * 0.05 if hi > lo else max(abs(hi) * 0.1, 1.0)
        y0, y1, yticks, ystep = _axis(lo - pad, hi + pad, 5)
        x0, x1, xticks, xstep = _axis(min(xs + [0]), max(xs + [1]), 6, min_step=1.0)
        plot_w, plot_h = WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM
        right, bottom = LEFT + plot_w, TOP + plot_h

        def px(x):
            return LEFT + (x - x0) / (x1 - x0) * plot_w

        def py(y):
            return bottom - (y - y0) / (y1 - y0) * plot_h

        def text(x, y, content, attrs=""):
            return f'<text x="{x:.1f}" y="{y:.1f}" {attrs}>{escape(str(content))}</text>'

        def line(x1, y1, x2, y2, attrs):
            return f'<line x1="{x1:.1f}" y1="{y1:.1f}" x2="{x2:.1f}" y2="{y2:.1f}" {attrs}/>'

        heading = f"{self.title} \u2014 {self.strategy}"
        if self.finished:
            heading += " (session over)"
        parts = [
            '<?xml version="1.0" encoding="UTF-8"?>',
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
            f'viewBox="0 0 {WIDTH} {HEIGHT}" font-family="sans-serif" font-size="12">',
            f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>',
            text(WIDTH / 2, 30, heading, 'class="title" text-anchor="middle" font-size="18"'),
        ]
        for v in yticks:
            parts.append(line(LEFT, py(v), right, py(v), 'stroke="#eee"'))
            parts.append(text(LEFT - 6, py(v) + 4, _label(v, ystep), 'text-anchor="end"'))
        for v in xticks:
            parts.append(line(px(v), bottom, px(v), bottom + 5, 'stroke="black"'))
            parts.append(text(px(v), bottom + 18, _label(v, xstep), 'text-anchor="middle"'))
        parts.append(f'<path d="M{LEFT},{TOP} V{bottom} H{right}" fill="none" stroke="black"/>')
        parts.append(text(right, bottom + 36, "spin", 'text-anchor="end"'))
        for name, level, style in (("start", self.start, 'stroke="gray" stroke-dasharray="6 4"'),
                                   ("goal", self.goal, 'stroke="green"')):
            if level is not None:
                parts.append(line(LEFT, py(level), right, py(level), f'class="{name}" {style}'))
                parts.append(text(right - 4, py(level) - 4, name, 'text-anchor="end" fill="gray"'))
        coords = " ".join(f"{px(x):.1f},{py(y):.1f}" for x, y in self.points)
        parts.append(f'<polyline class="balance" points="{coords}" '
                     'fill="none" stroke="steelblue" stroke-width="2"/>')
        if self.points:
            spin, balance = self.points[-1]
            caption = (f"{self.label}: spin {spin}, stake {_money(self.stake)}, "
                       f"balance {_money(balance)}")
        else:
            caption = f"{self.label}: no spins yet, balance {_money(self.start)}"
        parts.append(text(LEFT, HEIGHT - 16, caption, 'class="caption"'))
        parts.append("</svg>\n")
        return "\n".join(parts)
