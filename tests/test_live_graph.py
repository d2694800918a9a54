"""The practice table's live statistics window: the SVG chart file it keeps."""

import os
import xml.etree.ElementTree as ET

import pytest
from browser import outside, overlapping
from PIL import Image
from support import load_practice

# tests/standin holds a recording Live_Graph of the same name: this one is
# loaded from its file.
live_graph = load_practice("Live_Graph")

SVG = "{http://www.w3.org/2000/svg}"


@pytest.fixture
def graph(tmp_path, monkeypatch):
    """The module, drawing into a folder that does not exist yet, with no goal,
    loss limit or currency."""
    monkeypatch.setattr(live_graph, "output_dir", str(tmp_path / "out"))
    for setting in ("goal_level", "loss_level", "currency"):
        monkeypatch.setattr(live_graph, setting, None)
    return live_graph


def chart(window):
    """Parses the chart file (failing the test if it is not XML)."""
    root = ET.parse(window.path).getroot()
    assert root.tag == SVG + "svg"
    return root


def by_class(root, name):
    return [e for e in root.iter() if e.get("class") == name]


def text_of(root, name):
    (element,) = by_class(root, name)
    return element.text


def points(root):
    (line,) = by_class(root, "balance")
    return [tuple(map(float, p.split(","))) for p in line.get("points").split()]


def test_a_session_keeps_a_valid_chart_and_no_temporary_files(graph):
    window = graph.LiveGraph("Live <Stats> & co", "Tessaro", "assets/Spinmate_logo.ico", 1000)
    assert window.path == os.path.join(graph.output_dir, "live_stats.svg")
    root = chart(window)
    assert by_class(root, "start") and not by_class(root, "goal")
    assert points(root) == []
    assert "Live <Stats> & co" in text_of(root, "title")

    xs, ys = [], []
    for spin, balance in enumerate([1010, 990, 1025, 1060], start=1):
        xs.append(spin)
        ys.append(balance)
        before = (list(xs), list(ys))
        window.update_graph("Tessaro", xs, ys, 10 * spin)
        assert window.keep_alive() is None
        assert (xs, ys) == before
        root = chart(window)
        assert len(points(root)) == spin
        assert "session over" not in text_of(root, "title")
    assert "1,060" in text_of(root, "caption") and "40" in text_of(root, "caption")

    window.update_graph("Tessaro", xs, ys, 0)
    assert window.run() is None
    root = chart(window)
    assert "(session over)" in text_of(root, "title")
    assert len(points(root)) == len(xs)
    assert os.listdir(graph.output_dir) == ["live_stats.svg"]


@pytest.mark.parametrize("goal, loss", [(None, None), (1500, None), (500, 800), (None, 0)])
def test_goal_and_loss_limit_lines_only_when_set(graph, goal, loss):
    graph.goal_level, graph.loss_level = goal, loss
    window = graph.LiveGraph("Live Stats", "Tessaro", "icon.ico", 1000)
    window.update_graph("Tessaro", [1, 2], [1100, 900], 5)
    root = chart(window)
    labels = [e.text for e in root.iter(SVG + "text")]
    for name, label, level in (
        ("goal", "goal", goal),
        ("loss-limit", "loss limit", loss),
        ("start", "start", 1000),
    ):
        assert len(by_class(root, name)) == (level is not None)
        assert sum(text.startswith(label + " ") for text in labels) == (level is not None)
        assert level is None or f"{label} {level:,.2f}" in labels


@pytest.mark.parametrize(
    "currency, axis, unit", [(None, "balance", ""), ("EUR", "balance (EUR)", " EUR")]
)
def test_caption_figures_alike_and_the_end_told(graph, currency, axis, unit):
    graph.currency = currency
    window = graph.LiveGraph("Live Stats", "Tessaro", "icon.ico", 100)
    assert text_of(chart(window), "caption") == f"Tessaro: no spins yet, balance 100.00{unit}"
    # The strategy's set-up passes the first point with a stake of 0 too.
    window.update_graph("Tessaro", [0], [100], 0)
    assert text_of(chart(window), "caption") == f"Tessaro: no spins yet, balance 100.00{unit}"
    window.update_graph("Tessaro", [0, 1], [100, 1035.5], 8)
    root = chart(window)
    assert text_of(root, "money-axis") == axis
    assert text_of(root, "caption") == f"Tessaro: spin 1, stake 8.00{unit}, balance 1,035.50{unit}"
    # The strategy's last update passes a stake of 0: the session is over.
    window.update_graph("Tessaro", [0, 1, 2], [100, 1035.5, 104], 0)
    ended = f"Tessaro: session ended after spin 2, balance 104.00{unit}"
    assert text_of(chart(window), "caption") == ended
    window.run()
    assert text_of(chart(window), "caption") == ended


@pytest.mark.parametrize(
    "initial, goal, xs, ys",
    [
        (1000, None, [], []),  # no spins yet
        (1000, None, [1], [1000]),  # one point on the start level
        (1000, 1000, [1, 2, 3], [1000, 1000, 1000]),  # everything on one level
        (0, None, [1, 2], [0, 0]),  # all zero
        (100.5, 150.25, [1, 2, 3], [99.75, 120.5, 150.25]),  # floats
        (-50, None, [1, 2, 3], [-200, -(10**6), -75]),  # negative balances
        (10**15, 2 * 10**15, [1, 2, 3], [10**15, 3 * 10**15, -(10**12)]),  # huge
        (1000, 2000, list(range(1, 501)), [1000 + (i % 7) * 3 for i in range(500)]),
    ],
)
def test_any_series_draws_inside_the_picture(graph, initial, goal, xs, ys):
    graph.goal_level = goal
    window = graph.LiveGraph("Live Stats", "Tessaro", "icon.ico", initial)
    window.update_graph("Tessaro", xs, ys, 0)
    window.run()
    root = chart(window)
    height = float(root.get("height"))
    drawn = points(root)
    assert len(drawn) == len(xs)
    assert all(a[0] < b[0] for a, b in zip(drawn, drawn[1:]))
    levels = [y for _, y in drawn]
    levels += [float(e.get("y1")) for e in by_class(root, "start") + by_class(root, "goal")]
    assert all(0 < y < height for y in levels)
    if goal == initial:
        assert by_class(root, "goal")[0].get("y1") == by_class(root, "start")[0].get("y1")


# A session as the practice table plays it (balances of 100 with a goal of
# +20 and a loss limit of 50, in EUR), and one of huge amounts, whose tick
# labels need the widest margin.
SESSIONS = {
    "practice": (100, 120, 50, [100, 98, 90, 102.0, 100.0, 98.0, 90.0, 75.0, 104.0, 113.0, 121.0]),
    "huge": (10**12, 1.5 * 10**12, 0, [10**12, 1.2 * 10**12, 0.4 * 10**12, 1.5 * 10**12]),
}


@pytest.mark.parametrize("name", SESSIONS)
def test_the_chart_as_a_browser_shows_it(graph, browser, tmp_path, name):
    initial, goal, loss, balances = SESSIONS[name]
    graph.goal_level, graph.loss_level, graph.currency = goal, loss, "EUR"
    window = graph.LiveGraph("Live Stats", "Tessaro", "assets/Spinmate_logo.ico", initial)
    spins = list(range(len(balances)))
    window.update_graph("Tessaro", spins[:-1], balances[:-1], 8)
    window.update_graph("Tessaro", spins, balances, 0)
    window.run()
    layout = browser.layout(window.path)
    texts = {t["class"]: t for t in layout["texts"] if t["class"]}
    assert texts["money-axis"]["text"] == "balance (EUR)"
    assert texts["loss-limit-label"]["text"] == f"loss limit {loss:,.2f}"
    assert "session ended" in texts["caption"]["text"] and "stake" not in texts["caption"]["text"]
    # The axis title is turned upright: taller than wide.
    assert texts["money-axis"]["height"] > texts["money-axis"]["width"]
    assert overlapping(layout["texts"]) == []
    assert outside(layout["texts"], layout["svg"]) == []
    # The loss-limit line is drawn across the plot, in its own colour.
    png = browser.screenshot(window.path, tmp_path / f"{name}.png")
    (element,) = by_class(chart(window), "loss-limit")
    row = round(float(element.get("y1")))
    with Image.open(png) as picture:
        rgb = picture.convert("RGB")
        red = [
            x
            for x in range(rgb.width)
            if any(is_firebrick(rgb.getpixel((x, y))) for y in (row - 1, row, row + 1))
        ]
    assert len(red) > 0.5 * (rgb.width - float(element.get("x1")) - 30)


def is_firebrick(pixel):
    r, g, b = pixel
    return r > 150 and g < 90 and b < 90
