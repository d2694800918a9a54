"""The chart of a replay: the net over all sessions so far against the spin of
the table's sequence, with the sessions' boundaries marked, as an SVG file.

Every session starts from the same initial balance, so the line carries each
session's net on from where the one before left it: at a boundary it goes on
where it was, and at the end it stands at the net over all. Under the plot a
band shows each session as a stretch of its outcome's colour.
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


def svg(sessions, *, initial_balance, currency, title="Replay"):
    points = history(sessions, initial_balance)
    total = points[-1][0]
    ys = [y for _, y in points]
    lo, hi = min(ys), max(ys)
    pad = (hi - lo) * 0.05 if hi > lo else max(abs(hi) * 0.1, 1.0)
    y0, y1, yticks, ystep = axis_ticks(lo - pad, hi + pad, 5)
    x0, x1, xticks, xstep = axis_ticks(0, max(total, 1), 6, min_step=1.0)
    ylabels = [tick_label(v, ystep) for v in yticks]
    left = max(LEFT, 40 + DIGIT_WIDTH * max(len(label) for label in ylabels))
    right, bottom = WIDTH - RIGHT, PLOT_BOTTOM
    plot_w, plot_h = right - left, bottom - TOP

    def px(x):
        return left + (x - x0) / (x1 - x0) * plot_w

    def py(y):
        return bottom - (y - y0) / (y1 - y0) * plot_h

    unit = f" {currency}" if currency else ""
    axis_title = f"net over all sessions{f' ({currency})' if currency else ''}"
    parts = chart_head(WIDTH, HEIGHT, f"{title} \u2014 Tessaro", axis_title, TOP, bottom)
    parts += ticks((left, right, bottom), px, py, (yticks, ylabels), (xticks, xstep))
    # The boundaries, where each session after the first starts: lines across
    # the plot while they are not too many; the band shows them always,
    # every other session in a lighter shade of its outcome's colour.
    starts = [session.first_spin for session in sessions[1:]]
    across = len(sessions) * LEAST_GAP <= plot_w
    if across:
        for start in starts:
            parts.append(
                line(
                    px(start),
                    TOP,
                    px(start),
                    bottom,
                    'class="boundary" stroke="#999" stroke-dasharray="3 3"',
                )
            )
    band_top = bottom + 26
    for number, session in enumerate(sessions):
        a, b = px(session.first_spin), px(session.first_spin + session.spins)
        shade = ' fill-opacity="0.6"' if number % 2 else ""
        edge = ' stroke="white" stroke-width="1"' if across else ""
        parts.append(
            f'<rect class="session" x="{a:.1f}" y="{band_top}" width="{max(b - a, 0.5):.1f}" '
            f'height="{BAND}" fill="{COLOURS.get(session.outcome, "black")}"{shade}{edge}>'
            f"<title>{escape(session.outcome)}: {session.spins} spins, net "
            f"{session.net:+.2f}{escape(unit)}</title></rect>"
        )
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
    coords = " ".join(f"{px(x):.1f},{py(y):.1f}" for x, y in thin(points, int(plot_w)))
    parts.append(
        f'<polyline class="balance" points="{coords}" fill="none" stroke="steelblue" '
        'stroke-width="1.5"/>'
    )
    # Legend: the outcomes that occur, in the order of COLOURS.
    legend_y = band_top + BAND + 22
    x = left
    seen = {session.outcome for session in sessions}
    for outcome, colour in COLOURS.items():
        if outcome not in seen:
            continue
        count = sum(session.outcome == outcome for session in sessions)
        label = f"{outcome} {count:,}"
        parts.append(
            f'<rect class="legend-swatch" x="{x:.1f}" y="{legend_y - 10}" width="12" '
            f'height="12" fill="{colour}"/>'
        )
        parts.append(text(x + 16, legend_y, label, 'class="legend"'))
        x += 16 + DIGIT_WIDTH * len(label) + 18
    parts.append(text(right, legend_y, "spin", 'class="spin-axis" text-anchor="end"'))
    net = sum(session.net for session in sessions)
    caption = (
        f"{len(sessions):,} session{'s' if len(sessions) != 1 else ''} on {total:,} spins, "
        f"each from {money_text(initial_balance)}{unit}: net over all "
        f"{'+' if net >= 0 else '-'}{money_text(abs(net))}{unit}"
    )
    parts.append(text(left, HEIGHT - 16, caption, 'class="caption"'))
    parts.append("</svg>\n")
    return "\n".join(parts)


def write(path, sessions, *, initial_balance, currency):
    write_chart(path, svg(sessions, initial_balance=initial_balance, currency=currency))
    return path
