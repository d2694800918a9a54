"""The practice table's live statistics window: the SVG chart file it keeps."""

import importlib.util
import os
import xml.etree.ElementTree as ET

import pytest

# tests/standin holds a recording Live_Graph of the same name, so load this one by path.
_PATH = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                     "practice", "Live_Graph.py")
_found = importlib.util.spec_from_file_location("practice_live_graph", _PATH)
live_graph = importlib.util.module_from_spec(_found)
_found.loader.exec_module(live_graph)

SVG = "{http://www.w3.org/2000/svg}"


@pytest.fixture
def graph(tmp_path, monkeypatch):
    """The module, drawing into a folder that does not exist yet, with no goal."""
    monkeypatch.setattr(live_graph, "output_dir", str(tmp_path / "out"))
    monkeypatch.setattr(live_graph, "goal_level", None)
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


@pytest.mark.parametrize("goal", [None, 1500, 500])
def test_goal_line_only_when_a_goal_is_set(graph, goal):
    graph.goal_level = goal
    window = graph.LiveGraph("Live Stats", "Tessaro", "icon.ico", 1000)
    window.update_graph("Tessaro", [1, 2], [1100, 900], 5)
    root = chart(window)
    assert len(by_class(root, "goal")) == (goal is not None)
    assert len(by_class(root, "start")) == 1
    labels = [e.text for e in root.iter(SVG + "text")]
    assert labels.count("goal") == (goal is not None) and labels.count("start") == 1


@pytest.mark.parametrize("initial, goal, xs, ys", [
    (1000, None, [], []),                                  # no spins yet
    (1000, None, [1], [1000]),                             # one point on the start level
    (1000, 1000, [1, 2, 3], [1000, 1000, 1000]),           # everything on one level
    (0, None, [1, 2], [0, 0]),                             # all zero
    (100.5, 150.25, [1, 2, 3], [99.75, 120.5, 150.25]),    # floats
    (-50, None, [1, 2, 3], [-200, -10**6, -75]),           # negative balances
    (10**15, 2 * 10**15, [1, 2, 3], [10**15, 3 * 10**15, -(10**12)]),  # huge
    (1000, 2000, list(range(1, 501)), [1000 + (i % 7) * 3 for i in range(500)]),
])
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
