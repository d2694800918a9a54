"""The chart of a run of sessions on the practice table: the net over all
sessions so far against the spin of the table's sequence, with the
sessions' boundaries marked, as an SVG file.

Every session starts from the same initial balance, so the line carries each
session's net on from where the one before left it: at a boundary it goes on
where it was. An unfinished last session, cut short by the end of the
spins, is drawn dashed, and the caption's net is the finished sessions', as
the history's summary gives it. Under the plot a band shows each session as a
stretch of its outcome's colour, or, past MOST_SESSIONS_DRAWN sessions, each
outcome's share of the spins column by column: the chart stays the same
size, a few tens of kilobytes, whatever the length of the history.
"""

from xml.sax.saxutils import escape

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

WIDTH, HEIGHT = 900, 480
LEFT, RIGHT, TOP = 90, 30, 50
PLOT_BOTTOM = HEIGHT - 120  # the plot area ends here; below: ticks, band, legend, caption
BAND = 12  # height of the outcome band
DIGIT_WIDTH = 7.0  # a character at 12 px, a little over its width
# Boundaries are drawn across the plot while the sessions have this many
# pixels each on average; beyond, the band alone shows them.
LEAST_GAP = 6.0
COLOURS = {
    "Won": "seagreen",
    "Lost": "firebrick",
    "Tied": "gray",
    "Table Limit": "darkorange",
    "unfinished": "#9a7bd1",
}


def history(sessions, initial_balance):
    """The line's points: (spin of the sequence, net over all so far), one at
    every point the sessions kept, carried on across the boundaries."""
    points = [(0, 0.0)]
    carried = 0.0
    for session in sessions:
        for spins, balance in session.points:
            points.append((session.first_spin + spins, carried + balance - initial_balance))
        carried += session.net
        points.append((session.first_spin + session.spins, carried))
    return points


def thin(points, columns):
    """At most about four points per pixel column, in their order: the first,
    the lowest, the highest and the last of each column, so that the line's
    every swing stays in the picture."""
    if len(points) <= 4 * columns:
        return points
    first_x, last_x = points[0][0], points[-1][0]
    width = (last_x - first_x) / columns or 1
    kept, column = [], []

    def flush():
        if column:
            low = min(column, key=lambda p: p[1])
            high = max(column, key=lambda p: p[1])
            chosen = {id(p): p for p in (column[0], low, high, column[-1])}
            kept.extend(p for p in column if id(p) in chosen)

    current = None
    for point in points:
        at = int((point[0] - first_x) / width)
        if at != current:
            flush()
            column, current = [], at
        column.append(point)
    flush()
    return kept


# Past this many sessions the band shows, column by column, each outcome's
# share of the spins instead of a stretch per session (a rectangle each would
# make a chart of megabytes that a browser is slow to open, and too narrow to
# see); the history's line keeps at most four points to a bin of spins, and
# at most MOST_BINS bins.
MOST_SESSIONS_DRAWN = 2000
MOST_BINS = 2048
SHARE_COLUMN = 2.0  # pixels of a column of the aggregated band


class _Line:
    """A line's points, at most four to a bin of `width` spins (the first,
    the lowest, the highest and the last, so that its every swing stays);
    the bins double in width when the line spans more than MOST_BINS."""

    def __init__(self):
        self.width = 1
        self.bins = {}  # bin -> [first, low, high, last], each (order, x, y)
        self.order = 0
        self.lowest = None  # the first bin (x only grows)

    def add(self, x, y):
        point = (self.order, x, y)
        self.order += 1
        key = x // self.width
        kept = self.bins.get(key)
        if kept is None:
            self.bins[key] = [point] * 4
            self.lowest = key if self.lowest is None else min(self.lowest, key)
            if key - self.lowest >= MOST_BINS:
                self._coarsen()
            return
        if y < kept[1][2]:
            kept[1] = point
        if y > kept[2][2]:
            kept[2] = point
        kept[3] = point

    def _coarsen(self):
        self.width *= 2
        merged = {}
        for key in sorted(self.bins):
            kept, into = self.bins[key], merged.get(key // 2)
            if into is None:
                merged[key // 2] = kept
                continue
            low = into[1] if into[1][2] <= kept[1][2] else kept[1]
            high = into[2] if into[2][2] >= kept[2][2] else kept[2]
            merged[key // 2] = [into[0], low, high, kept[3]]
        self.bins = merged
        self.lowest //= 2

    def points(self):
        kept = {point for points in self.bins.values() for point in points}
        return [(x, y) for _, x, y in sorted(kept)]


class _Shares:
    """The spins of each outcome in bins of `width` spins, the bins doubling
    in width as for _Line."""

    def __init__(self):
        self.width = 1
        self.bins = {}  # bin -> {outcome: spins}

    def add(self, first, spins, outcome):
        while (first + spins) // self.width >= MOST_BINS:
            self.width *= 2
            merged = {}
            for key, counts in self.bins.items():
                into = merged.setdefault(key // 2, {})
                for word, count in counts.items():
                    into[word] = into.get(word, 0) + count
            self.bins = merged
        at, end = first, first + spins
        while at < end:
            key = at // self.width
            upto = min(end, (key + 1) * self.width)
            counts = self.bins.setdefault(key, {})
            counts[outcome] = counts.get(outcome, 0) + upto - at
            at = upto


class History:
    """A run's history as its chart needs it, taken in as it is played:
    `point(spin, balance)` for every book balance a session kept (the spin
    counted in the whole sequence), `end(session)` as each session ends. It
    holds a bounded number of points and bins, whatever the number of
    spins and sessions."""

    def __init__(self, initial_balance):
        self.initial_balance = initial_balance
        self.line = _Line()
        self.line.add(0, 0.0)
        self.shares = _Shares()
        self.carried = 0.0  # the net over the sessions ended so far
        self.sessions = 0
        self.spins = 0
        self.counts = {}  # sessions by outcome
        self.finished_net = 0.0
        self.unfinished = None  # the unfinished last session, if any
        self.drawn = []  # (first spin, spins, outcome, net) while few enough

    def point(self, spin, balance):
        self.line.add(spin, self.carried + balance - self.initial_balance)

    def end(self, session):
        self.sessions += 1
        self.counts[session.outcome] = self.counts.get(session.outcome, 0) + 1
        self.carried += session.net
        self.spins = session.first_spin + session.spins
        self.line.add(self.spins, self.carried)
        self.shares.add(session.first_spin, session.spins, session.outcome)
        if session.outcome == "unfinished":
            self.unfinished = session
        else:
            self.finished_net = round(self.finished_net + session.net, 2)
        if self.drawn is not None:
            self.drawn.append((session.first_spin, session.spins, session.outcome, session.net))
            if len(self.drawn) > MOST_SESSIONS_DRAWN:
                self.drawn = None

    @classmethod
    def of(cls, sessions, initial_balance):
        """The history of sessions that kept their points."""
        history = cls(initial_balance)
        for session in sessions:
            for spins, balance in session.points:
                history.point(session.first_spin + spins, balance)
            history.end(session)
        return history


def _band(history, px, band_top, across, unit):
    """The outcome band: a stretch per session while they are few enough,
    else a column every SHARE_COLUMN pixels split by the outcomes' shares
    of its spins, one path per outcome."""
    if history.drawn is not None:
        parts = []
        for number, (first, spins, outcome, net) in enumerate(history.drawn):
            a, b = px(first), px(first + spins)
            shade = ' fill-opacity="0.6"' if number % 2 else ""
            edge = ' stroke="white" stroke-width="1"' if across else ""
            parts.append(
                f'<rect class="session" x="{a:.1f}" y="{band_top}" width="{max(b - a, 0.5):.1f}" '
                f'height="{BAND}" fill="{COLOURS.get(outcome, "black")}"{shade}{edge}>'
                f"<title>{escape(outcome)}: {spins} spins, net "
                f"{net:+.2f}{escape(unit)}</title></rect>"
            )
        return parts
    shares = history.shares
    columns = {}
    for key, counts in shares.bins.items():
        column = int((px(key * shares.width) - px(0)) // SHARE_COLUMN)
        into = columns.setdefault(column, {})
        for word, count in counts.items():
            into[word] = into.get(word, 0) + count
    paths = {word: [] for word in COLOURS}
    for column, counts in sorted(columns.items()):
        total = sum(counts.values())
        y = float(band_top)
        for word in COLOURS:
            height = BAND * counts.get(word, 0) / total
            if height > 0:
                x = px(0) + column * SHARE_COLUMN
                paths[word].append(f"M{x:.1f},{y:.2f}h{SHARE_COLUMN}v{height:.2f}h-{SHARE_COLUMN}z")
            y += height
    parts = []
    for word, pieces in paths.items():
        if pieces:
            count = history.counts.get(word, 0)
            parts.append(
                f'<path class="session-share" d="{"".join(pieces)}" fill="{COLOURS[word]}">'
                f"<title>{escape(word)}: {count:,} session{'' if count == 1 else 's'}; the band "
                "shows each outcome's share of the spins</title></path>"
            )
    return parts


def _captions(history, unit):
    """The caption's lines: the sessions and spins, and the net over the
    finished sessions, the figure the summary gives; then the unfinished
    last session and how the band reads, where they apply."""
    n, finished = history.sessions, history.sessions - (history.unfinished is not None)
    net = history.finished_net
    signed = f"{'+' if net >= 0 else '-'}{money_text(abs(net))}{unit}"
    first = (
        f"{n:,} session{'s' if n != 1 else ''} on {history.spins:,} spins, each from "
        f"{money_text(history.initial_balance)}{unit}: net over "
        + (f"all {signed}" if finished == n else f"the {finished:,} finished {signed}")
    )
    notes = []
    if history.unfinished is not None:
        u = history.unfinished.net
        notes.append(
            f"the last session, unfinished (dashed), {'+' if u >= 0 else '-'}"
            f"{money_text(abs(u))}{unit} so far"
        )
    if history.drawn is None:
        notes.append("the band: each outcome's share of the spins")
    return first, "; ".join(notes)


class _Plot:
    """The plot area of a chart of `points` and the scales onto it: round
    ticks on both axes, the left edge wide enough for the money labels;
    `px` and `py` take a spin and a net to the picture."""

    def __init__(self, points):
        total = points[-1][0]
        ys = [y for _, y in points]
        lo, hi = min(ys), max(ys)
        pad = (hi - lo) * 0.05 if hi > lo else max(abs(hi) * 0.1, 1.0)
        self.y0, self.y1, self.yticks, ystep = axis_ticks(lo - pad, hi + pad, 5)
        self.x0, self.x1, self.xticks, self.xstep = axis_ticks(0, max(total, 1), 6, min_step=1.0)
        self.ylabels = [tick_label(v, ystep) for v in self.yticks]
        self.left = max(LEFT, 40 + DIGIT_WIDTH * max(len(label) for label in self.ylabels))
        self.right, self.bottom = WIDTH - RIGHT, PLOT_BOTTOM
        self.width, self.height = self.right - self.left, self.bottom - TOP

    def px(self, x):
        return self.left + (x - self.x0) / (self.x1 - self.x0) * self.width

    def py(self, y):
        return self.bottom - (y - self.y0) / (self.y1 - self.y0) * self.height


def _boundaries(history, plot):
    """Where each session after the first starts: lines across the plot
    while they are not too many (and whether they are drawn); the band
    shows them always, every other session in a lighter shade of its
    outcome's colour."""
    across = history.drawn is not None and history.sessions * LEAST_GAP <= plot.width
    if not across:
        return [], False
    px = plot.px
    return [
        line(
            px(start),
            TOP,
            px(start),
            plot.bottom,
            'class="boundary" stroke="#999" stroke-dasharray="3 3"',
        )
        for start, _, _, _ in history.drawn[1:]
    ], True


def _balance_lines(history, points, plot):
    """The line of the net over all sessions, its points thinned to the
    plot's columns; the unfinished last session's stretch, from where the
    finished ones left the line, drawn apart and dashed: its net is not in
    the caption's."""
    px, py = plot.px, plot.py
    drawn = thin(points, int(plot.width))
    cut = len(drawn)
    if history.unfinished is not None:
        begins = history.unfinished.first_spin
        cut = next((k for k, (x, _) in enumerate(drawn) if x > begins), len(drawn))
        cut = max(cut - 1, 1)
    coords = " ".join(f"{px(x):.1f},{py(y):.1f}" for x, y in drawn[: cut + 1])
    parts = [
        f'<polyline class="balance" points="{coords}" fill="none" stroke="steelblue" '
        'stroke-width="1.5"/>'
    ]
    if cut + 1 < len(drawn):
        coords = " ".join(f"{px(x):.1f},{py(y):.1f}" for x, y in drawn[cut:])
        parts.append(
            f'<polyline class="unfinished" points="{coords}" fill="none" '
            f'stroke="{COLOURS["unfinished"]}" stroke-width="1.5" stroke-dasharray="4 3"/>'
        )
    return parts


def _legend(history, plot, legend_y):
    """The outcomes that occur, each with its count, in the order of
    COLOURS, and the spin axis's name at the right."""
    parts = []
    x = plot.left
    for outcome, colour in COLOURS.items():
        count = history.counts.get(outcome, 0)
        if not count:
            continue
        label = f"{outcome} {count:,}"
        parts.append(
            f'<rect class="legend-swatch" x="{x:.1f}" y="{legend_y - 10}" width="12" '
            f'height="12" fill="{colour}"/>'
        )
        parts.append(text(x + 16, legend_y, label, 'class="legend"'))
        x += 16 + DIGIT_WIDTH * len(label) + 18
    parts.append(text(plot.right, legend_y, "spin", 'class="spin-axis" text-anchor="end"'))
    return parts


def svg(sessions, *, initial_balance, currency, title="Replay"):
    """The chart of `sessions` (a list of sessions that kept their points,
    or a History)."""
    history = sessions if isinstance(sessions, History) else History.of(sessions, initial_balance)
    points = history.line.points()
    plot = _Plot(points)
    left, right, bottom, py = plot.left, plot.right, plot.bottom, plot.py
    unit = f" {currency}" if currency else ""
    axis_title = f"net over all sessions{f' ({currency})' if currency else ''}"
    parts = chart_head(WIDTH, HEIGHT, f"{title} \u2014 Tessaro", axis_title, TOP, bottom)
    parts += ticks(
        (left, right, bottom), plot.px, py, (plot.yticks, plot.ylabels), (plot.xticks, plot.xstep)
    )
    boundaries, across = _boundaries(history, plot)
    parts += boundaries
    band_top = bottom + 26
    parts += _band(history, plot.px, band_top, across, unit)
    parts.append(f'<path d="M{left:.1f},{TOP} V{bottom} H{right:.1f}" fill="none" stroke="black"/>')
    parts.append(
        line(left, py(0), right, py(0), 'class="start" stroke="gray" stroke-dasharray="6 4"')
    )
    parts.append(
        text(
            right - 4,
            py(0) - 4,
            "no gain, no loss",
            'class="start-label" text-anchor="end" fill="gray"',
        )
    )
    parts += _balance_lines(history, points, plot)
    parts += _legend(history, plot, band_top + BAND + 22)
    caption, note = _captions(history, unit)
    parts.append(text(left, HEIGHT - (34 if note else 16), caption, 'class="caption"'))
    if note:
        parts.append(text(left, HEIGHT - 16, note, 'class="caption-note" fill="#555"'))
    parts.append("</svg>\n")
    return "\n".join(parts)


def write(path, sessions, *, initial_balance, currency):
    """Writes the chart of `sessions` (a list, or a History) to `path`."""
    write_chart(path, svg(sessions, initial_balance=initial_balance, currency=currency))
    return path
