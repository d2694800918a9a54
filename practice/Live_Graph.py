"""The practice table's live statistics window, drawn as an SVG file.

The strategy opens a LiveGraph and hands it the session's balances after every
spin; each update rewrites one chart file (live_stats.svg in `output_dir`) that
the user keeps open in a browser and reloads to follow the session.
"""

import os

from svg_chart import (
    axis_ticks,
    chart_head,
    line,
    money_text,
    text,
    tick_label,
    ticks,
    write_chart,
)

# Set by the practice table before a session starts (the strategy hands the
# window its initial balance only).
output_dir = "practice_output"  # folder of the chart file, created when needed
goal_level = None  # balance to reach; drawn as a line when not None
loss_level = None  # the loss limit, the lowest balance; drawn as a line when not None
currency = None  # the table's currency, named on the money axis when not None

WIDTH, HEIGHT = 800, 450
LEFT, RIGHT, TOP, BOTTOM = 90, 30, 50, 80  # margins around the plot area (the least left one)
DIGIT_WIDTH = 7.0  # a character of the tick labels at 12 px, a little over its width
LABEL_GAP = 14  # least vertical distance between two level labels


class LiveGraph:
    """One session's chart; output_dir, goal_level, loss_level and currency
    are read when it is created."""

    def __init__(self, title, strategy, icon, initial_balance):
        # The icon belongs to a desktop window; a file chart has no use for it.
        self.title, self.strategy, self.start = title, strategy, initial_balance
        self.goal, self.loss_limit, self.currency = goal_level, loss_level, currency
        self.path = os.path.join(output_dir, "live_stats.svg")
        self.label, self.points, self.stake = strategy, [], None
        self.updated = False  # an update has come (the set-up's first)
        self.ended = False  # the session's last update has come
        self.finished = False  # ... and the window's run
        self._write()

    def update_graph(self, label, xs, ys, stake):
        # Snapshot: the caller keeps appending to its own lists. The strategy's
        # first update, at the set-up, and its last, at the end of the
        # session, come with a stake of 0; the ones between with the stake.
        self.label, self.points, self.stake = label, list(zip(xs, ys)), stake
        if stake == 0 and self.updated:
            self.ended = True
        self.updated = True
        self._write()

    def keep_alive(self):
        """Nothing to pump: the browser reloads the file on its own terms."""

    def run(self):
        self.finished = True
        self._write()

    def _write(self):
        write_chart(self.path, self._svg())

    def _levels(self):
        """The level lines: (class, label, balance, style), those that are set."""
        lines = [
            ("start", "start", self.start, 'stroke="gray" stroke-dasharray="6 4"'),
            ("goal", "goal", self.goal, 'stroke="green"'),
            (
                "loss-limit",
                "loss limit",
                self.loss_limit,
                'stroke="firebrick" stroke-width="2" stroke-dasharray="8 3"',
            ),
        ]
        return [line for line in lines if line[2] is not None]

    def _caption(self):
        unit = f" {self.currency}" if self.currency is not None else ""
        spin, balance = self.points[-1] if self.points else (0, self.start)
        if not spin and not self.ended:
            return f"{self.label}: no spins yet, balance {money_text(balance)}{unit}"
        if self.ended:
            after = f"after spin {spin}" if spin else "without a spin"
            return f"{self.label}: session ended {after}, balance {money_text(balance)}{unit}"
        return (
            f"{self.label}: spin {spin}, stake {money_text(self.stake)}{unit}, "
            f"balance {money_text(balance)}{unit}"
        )

    def _svg(self):
        xs = [x for x, _ in self.points]
        levels = [y for _, y in self.points] + [level for _, _, level, _ in self._levels()]
        lo, hi = float(min(levels)), float(max(levels))
        pad = (hi - lo) * 0.05 if hi > lo else max(abs(hi) * 0.1, 1.0)
        y0, y1, yticks, ystep = axis_ticks(lo - pad, hi + pad, 5)
        x0, x1, xticks, xstep = axis_ticks(min(xs + [0]), max(xs + [1]), 6, min_step=1.0)
        ylabels = [tick_label(v, ystep) for v in yticks]
        # Room on the left for the widest tick label and the axis title.
        left = max(LEFT, 40 + DIGIT_WIDTH * max(len(label) for label in ylabels))
        plot_w, plot_h = WIDTH - left - RIGHT, HEIGHT - TOP - BOTTOM
        right, bottom = left + plot_w, TOP + plot_h

        def px(x):
            return left + (x - x0) / (x1 - x0) * plot_w

        def py(y):
            return bottom - (y - y0) / (y1 - y0) * plot_h

        heading = f"{self.title} \u2014 {self.strategy}"
        if self.finished:
            heading += " (session over)"
        axis_title = "balance" if self.currency is None else f"balance ({self.currency})"
        parts = chart_head(WIDTH, HEIGHT, heading, axis_title, TOP, bottom)
        parts += ticks((left, right, bottom), px, py, (yticks, ylabels), (xticks, xstep))
        parts.append(
            f'<path d="M{left:.1f},{TOP} V{bottom} H{right:.1f}" fill="none" stroke="black"/>'
        )
        parts.append(text(right, bottom + 36, "spin", 'text-anchor="end"'))
        # The balance starts on the start line at the left and ends near one
        # of the others at the right: the start's label goes to the right, the
        # others' to the left. Each sits above its line, or below it when the
        # label of a line just above on its side would be in the way.
        placed = {"start": [], "end": []}
        for name, label, level, style in sorted(self._levels(), key=lambda item: -item[2]):
            y = py(level)
            parts.append(line(left, y, right, y, f'class="{name}" {style}'))
            side = "end" if name == "start" else "start"
            above = placed[side]
            label_y = y - 4
            if above and label_y - above[-1] < LABEL_GAP:
                label_y = max(y + LABEL_GAP - 2, above[-1] + LABEL_GAP)
            above.append(label_y)
            parts.append(
                text(
                    right - 4 if side == "end" else left + 4,
                    label_y,
                    f"{label} {money_text(level)}",
                    f'class="{name}-label" text-anchor="{side}" fill="gray"',
                )
            )
        coords = " ".join(f"{px(x):.1f},{py(y):.1f}" for x, y in self.points)
        parts.append(
            f'<polyline class="balance" points="{coords}" '
            'fill="none" stroke="steelblue" stroke-width="2"/>'
        )
        parts.append(text(left, HEIGHT - 16, self._caption(), 'class="caption"'))
        parts.append("</svg>\n")
        return "\n".join(parts)
