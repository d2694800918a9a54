"""What the planner shows: the table fitted to the terminal's width, the
JSON, the progress bar (shown after a second, its line cleared, on a narrow
terminal too), and the chart as a browser renders it, from one base unit to
a hundred and with any settings."""

import io
import json
import math
import re
import sys

import pytest
from browser import outside, overlapping
from support import run_cli

from tessaro_planner import Settings, plan
from tessaro_planner.figures.rows import Figure, Plan, Row
from tessaro_planner.views import chart, chart_axes
from tessaro_planner.views import plan_report as report
from tessaro_planner.views.progress import CLEAR_LINE, ProgressBar

LIVE = Settings(100, 50, 50, "live", 25)
UNITS = [0.1, 0.2, 0.5, 1, 2, 5]


@pytest.fixture(scope="module")
def plans():
    """Real plans: all exact, exact and Monte Carlo mixed, all Monte Carlo."""
    return {
        "exact": plan(UNITS, LIVE),
        "mixed": plan(UNITS, LIVE, max_states=20_000, sessions=20_000, seed=3),
        "measured": plan(
            UNITS, Settings(100, 50, 50, "simulator"), method="monte-carlo", sessions=20_000, seed=3
        ),
    }


def figures_of(row):
    """The texts of a row's figures, each of which the table must show."""
    texts = [
        f"{row.p_goal.value * 100:.2f}%",
        f"{row.expected_loss.value:,.2f}",
        f"{row.p_loss_limit.value * 100:.2f}%",
        f"{row.mean_spins.value:,.1f}",
        f"{row.p95_spins:,}",
    ]
    if not row.p_goal.exact:
        low, high = row.p_goal.interval
        texts.append(f"[{low * 100:.2f}, {high * 100:.2f}]")
    if row.vs_best is not None:
        low, high = row.vs_best.interval
        texts += [f"{row.vs_best.value * 100:+.2f}", f"[{low * 100:+.2f}, {high * 100:+.2f}]"]
    return texts


class TestTable:
    @pytest.mark.parametrize("width", [None, 120, 100, 80, 60, 40])
    @pytest.mark.parametrize("kind", ["exact", "mixed", "measured"])
    def test_it_fits_the_width_and_shows_every_figure(self, plans, kind, width):
        p = plans[kind]
        out = report.render(p, width)
        lines = out.splitlines()
        if width is not None:
            assert max(len(line) for line in lines) <= width, out
        for row in p.rows:
            for text in figures_of(row):
                assert text in out, (text, out)
        # E(final balance) is shown, or said to be left out.
        assert "E(final" in out
        # The notes wrap between phrases, never inside a name and its value.
        kept = [
            f"goal +{report.amount(p.settings.goal)}",
            f"limit {report.amount(p.settings.max_loss)}",
            f"(base unit {p.rows[p.best].base_unit})",
        ]
        if p.seed is not None:
            kept += [f"--seed {p.seed}", "[ ]"]
        for text in kept:
            assert text in out, (text, out)
        assert "\u00a0" not in out

    def test_a_wide_terminal_gets_one_line_a_base_unit(self, plans):
        for p in plans.values():
            lines = report.render(p, 250).splitlines()
            rows = [line for line in lines if re.match(r"[0-9.]+( \*)?\s{2}", line)]
            assert len(rows) == len(p.rows)

    def test_narrower_the_intervals_go_below_their_figures_then_columns_go(self, plans):
        out = report.render(plans["measured"], 80)
        lines = out.splitlines()
        first = next(i for i, line in enumerate(lines) if line.startswith("0.1 "))
        assert re.match(r"\s+\[[0-9.]+, [0-9.]+\]", lines[first + 1])
        # First the method, the same on every line, then E(final balance).
        assert "method: monte-carlo for every base unit." in out
        assert "E(final" in out and "left out for the width" not in out
        out = report.render(plans["measured"], 76)
        assert "E(final balance), left out for the width" in out
        assert not any(line.startswith("base") and "E(final" in line for line in out.splitlines())

    def test_the_paired_column_says_what_it_is(self, plans):
        out = report.render(plans["measured"])
        best = max(plans["measured"].rows, key=lambda r: r.p_goal.value)
        assert "vs best measured (points)" in out
        assert (
            f"vs best measured: P(goal) minus that of base unit {best.base_unit}, the "
            "highest measured, in points"
        ) in out
        assert "far narrower" not in out


class TestCommandLine:
    MONEY = (
        "--initial-balance",
        "100",
        "--goal",
        "50",
        "--max-loss",
        "50",
        "--max-corner",
        "25",
        "--base-units",
        "0.1",
        "0.5",
        "2",
        "--max-states",
        "20000",
        "--sessions",
        "5000",
        "--seed",
        "1",
        "--no-svg",
    )

    def test_the_table_fits_columns(self, tmp_path, monkeypatch):
        monkeypatch.setenv("COLUMNS", "80")
        r = run_cli(*self.MONEY, cwd=tmp_path)
        assert r.returncode == 0, r.stderr
        assert max(len(line) for line in r.stdout.splitlines()) <= 80, r.stdout
        monkeypatch.delenv("COLUMNS")
        r = run_cli(*self.MONEY, cwd=tmp_path)  # into a pipe: no limit
        assert max(len(line) for line in r.stdout.splitlines()) > 150

    @pytest.mark.parametrize("columns", [80, 60])
    @pytest.mark.parametrize(
        "args",
        [
            ("--help",),
            # A usage error, a refusal, and a run with notes beside its table.
            ("--goal", "50", "--base-units", "1"),
            ("--initial-balance", "100", "--goal", "50", "--max-loss", "50", "--base-units")
            + ("1", "--max-corner", "1e12"),
            ("--initial-balance", "100", "--goal", "50", "--max-loss", "50", "--base-units")
            + ("0.5", "1", "40", "--max-corner", "0.1", "--threads", "999", "--sessions", "2000"),
        ],
        ids=["help", "usage error", "refusal", "notes and table"],
    )
    def test_every_line_fits_the_terminal(self, tmp_path, monkeypatch, columns, args):
        monkeypatch.setenv("COLUMNS", str(columns))
        r = run_cli(*args, "--no-progress", "--seed", "1", cwd=tmp_path)
        assert r.returncode in (0, 2), r.stderr
        lines = (r.stdout + r.stderr).splitlines()
        if r.returncode == 2:
            # A refusal is one line whatever the width; the usage before it fits.
            *lines, refused = lines
            assert refused.startswith("tessaro_planner: ") and len(refused) > columns
        assert all(len(line) <= columns for line in lines), r.stdout + r.stderr
        if args[0] == "--help":
            # The examples are still the commands they were, continued.
            text = r.stdout.replace(" \\\n", " ")
            assert "python -m tessaro_planner --initial-balance 100 --goal 50 --max-loss 50" in (
                " ".join(text.split())
            )

    def test_json_names_the_best_row_by_index_and_base_unit(self, tmp_path):
        r = run_cli(*self.MONEY, "--json", cwd=tmp_path)
        assert r.returncode == 0, r.stderr
        data = json.loads(r.stdout)
        assert "best" not in data
        best = max(range(3), key=lambda i: data["rows"][i]["p_goal"]["value"])
        assert data["best_index"] == best
        assert data["best_base_unit"] == data["rows"][best]["base_unit"] == 2
        measured = data["rows"][0]
        assert measured["method"] == "monte-carlo"
        assert {"low", "high"} <= set(measured["vs_best"]) and measured["mean_final_balance"]


def drawn_lines(out):
    """The lines a progress bar drew into `out`, checking that it started
    each on a cleared line and left the line clear at the end."""
    if CLEAR_LINE is not None:
        assert out.startswith(CLEAR_LINE) and out.endswith(CLEAR_LINE)
        return out.split(CLEAR_LINE)[1:-1]
    # Drawn over from the line's start, each padded to cover the one before,
    # and cleared with spaces at the end.
    parts = out.split("\r")
    assert parts[0] == parts[-1] == "" and parts[-2].strip() == ""
    return parts[1:-2]


class TestProgressBar:
    @staticmethod
    def draws(columns, labels):
        stream = io.StringIO()
        bar = ProgressBar(stream, force=True, delay=0, width=lambda: columns)
        for k, label in enumerate(labels):
            bar(label, k / len(labels))
        bar.close()
        return stream.getvalue()

    @pytest.mark.parametrize("columns", [200, 80, 40, 20, 8])
    def test_each_redraw_clears_its_line_and_stays_inside_the_terminal(self, columns):
        labels = ["base unit 0.05: exact", "base unit 0.0625 of a long list: exact", "Monte Carlo"]
        drawn = drawn_lines(self.draws(columns, labels))
        assert len(drawn) == len(labels)
        assert all(
            0 < len(line.rstrip()) <= len(line) < columns and "\n" not in line for line in drawn
        ), drawn

    @pytest.mark.skipif(sys.platform == "win32", reason="pseudo-terminals are POSIX's")
    def test_the_width_is_the_terminals_of_the_bars_stream(self, monkeypatch):
        import fcntl
        import os
        import pty
        import struct
        import termios

        monkeypatch.delenv("COLUMNS", raising=False)
        leader, follower = pty.openpty()
        try:
            fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 37, 0, 0))
            with os.fdopen(follower, "w", closefd=False) as terminal:
                bar = ProgressBar(terminal, delay=0)
                assert bar.enabled and bar.width() == 37
                bar("base unit 0.0625 of a long list: exact", 0.5)
                bar.close()
            drawn = os.read(leader, 4096).decode()
            assert 0 < len(drawn_lines(drawn)[0]) < 37
            monkeypatch.setenv("COLUMNS", "90")  # as the shell exports it, first
            assert ProgressBar(io.StringIO()).width() == 90
        finally:
            os.close(leader)
            os.close(follower)

    def test_the_bar_shrinks_before_it_goes(self):
        bar = ProgressBar(io.StringIO(), force=True)
        assert bar.line("Monte Carlo", 0.5, 200).startswith("[" + "#" * 15 + "." * 15 + "]  50%")
        assert bar.line("Monte Carlo", 0.5, 50).startswith("[" + "#" * 14 + "." * 14 + "]")
        assert bar.line("Monte Carlo", 0.5, 20) == " 50%  Monte Carlo"
        assert bar.line("base unit 0.25: exact", 0.5, 20) == " 50%  base unit..."


# Plans of made-up figures, as many base units as a chart must carry.
def made_up_plan(units, measured=lambda i: i % 2 == 1, settings=LIVE, scale=1.0):
    rows = []
    for i, unit in enumerate(units):
        p = 0.3 + 0.1 * math.sin(i)
        loss = (2 + i % 5) * scale
        if measured(i):
            h, hm = 0.01, 0.2 * scale
            rows.append(
                Row(
                    unit,
                    "monte-carlo",
                    Figure(p, p - h, p + h),
                    Figure(1 - p, 1 - p - h, 1 - p + h),
                    Figure(0.0, 0.0, 0.001),
                    Figure(100 * scale - loss, 100 * scale - loss - hm, 100 * scale - loss + hm),
                    Figure(loss, loss - hm, loss + hm),
                    Figure(10.0, 9.5, 10.5),
                    20,
                    sessions=1_000_000,
                )
            )
        else:
            rows.append(
                Row(
                    unit,
                    "exact",
                    Figure(p),
                    Figure(1 - p),
                    Figure(0.0),
                    Figure(100 * scale - loss),
                    Figure(loss),
                    Figure(10.0),
                    20,
                    states=100,
                )
            )
    best = max(range(len(rows)), key=lambda i: (rows[i].p_goal.value, -i))
    seed = 8_765_432_109_876_543_210 if any(r.sessions for r in rows) else None
    return Plan(settings, rows, seed=seed, best=best)


def spread(n, step):
    return [round(step * k, 4) for k in range(1, n + 1)]


CHARTS = {
    "1 exact": made_up_plan([1], measured=lambda i: False),
    "2 measured": made_up_plan([0.5, 2], measured=lambda i: True),
    "6 mixed, log scale": made_up_plan(UNITS),
    "20 measured": made_up_plan(spread(20, 0.1), measured=lambda i: True),
    "49 mixed": made_up_plan(spread(49, 0.02)),
    "100 half and half": made_up_plan(spread(100, 0.01), measured=lambda i: i >= 50),
    "100 over four decades": made_up_plan([round(0.01 * 10 ** (k / 25), 6) for k in range(100)]),
    "huge values": made_up_plan(
        [1, 10, 1000, 100_000, 3_000_000],
        scale=1e6,
        settings=Settings(3.4e10, 1e9, 3e9, "live", 123_456_789.5),
    ),
    "long settings": made_up_plan(
        [0.333, 1.25, 7.77],
        settings=Settings(123_456_789.25, 98_765_432.5, 87_654_321.75, "live", 1_234_567.89),
    ),
}


@pytest.mark.parametrize("name", list(CHARTS))
def test_the_chart_is_readable_in_a_browser(name, browser, tmp_path):
    p = CHARTS[name]
    path = tmp_path / "plan.svg"
    chart.write(p, str(path))
    layout = browser.layout(str(path))
    texts = [t for t in layout["texts"] if t["text"].strip()]
    assert layout["svg"]["width"] == 960 and layout["svg"]["height"] == 504
    assert not outside(texts, layout["svg"]), outside(texts, layout["svg"])
    assert not overlapping(texts, margin=0.5), [
        (a["text"], b["text"]) for a, b in overlapping(texts, margin=0.5)
    ]
    words = [t["text"] for t in texts]
    joined = "\n".join(words)
    # The title, every setting in it, unwrapped or wrapped.
    s = p.settings
    for value in (s.initial_balance, s.goal, s.max_loss, s.max_corner):
        assert report.amount(value) in joined.replace("\n", " ")
    # The legend names the methods present, and only them, and the best point.
    methods = {r.method for r in p.rows}
    assert ("exact" in words) == ("exact" in methods)
    assert ("Monte Carlo, with its 95% interval" in words) == ("monte-carlo" in methods)
    best = p.rows[p.best]
    assert (
        f"highest probability of the goal: base unit {chart_axes.plain(best.base_unit)}, "
        f"{best.p_goal.value * 100:.2f}%"
    ) in words
    # Axes that say their units; numbers as written by hand.
    assert any(w.startswith("base unit, money") for w in words)
    assert "E(loss), money" in words and "P(goal), share of sessions" in words
    assert sum(bool(re.fullmatch(r"[0-9.]+%", w)) for w in words) >= 3
    assert not any(re.search(r"[0-9]e[+-]?[0-9]", w) for w in words), words
    if name == "huge values":
        assert "3,000,000" in words and any(
            re.fullmatch(r"[0-9]{1,3}(,000)+", w) for w in words if w != "3,000,000"
        )


def test_the_best_point_stands_out(browser, tmp_path):
    from PIL import Image

    path, png = tmp_path / "plan.svg", tmp_path / "plan.png"
    chart.write(CHARTS["49 mixed"], str(path))
    browser.screenshot(str(path), str(png))
    green = tuple(int(chart_axes.BEST_COLOUR[k : k + 2], 16) for k in (1, 3, 5))
    image = Image.open(png).convert("RGB")
    star = sum(
        count
        for count, pixel in image.getcolors(maxcolors=1 << 24)
        if all(abs(a - b) <= 24 for a, b in zip(pixel, green))
    )
    assert star >= 80  # the star of the best point (and its legend entry), solid green


def test_the_chart_is_the_same_every_time():
    p = CHARTS["6 mixed, log scale"]
    first = chart.svg(p)
    assert chart.svg(p) == first
    assert "<dc:date>" not in first


class FakeClock:
    def __init__(self):
        self.now = 0.0

    def __call__(self):
        return self.now


def test_the_progress_bar_shows_only_after_a_second_and_clears_its_line(capsys):
    import io

    stream = io.StringIO()
    clock = FakeClock()
    bar = ProgressBar(stream, force=True, clock=clock, width=lambda: 100)
    bar("base unit 1: exact", 0.5)
    assert stream.getvalue() == ""
    clock.now = 1.5
    bar("base unit 1: exact", 0.5)
    line = stream.getvalue()
    text = "[###############...............]  50%  base unit 1: exact"
    if sys.platform != "win32":
        assert line == "\r\x1b[K" + text
    else:
        # Windows' console of old knows no escape sequences: the line is
        # drawn over, and cleared with spaces.
        assert line == "\r" + text
    bar.close()
    cleared = "\r\x1b[K" if sys.platform != "win32" else "\r" + " " * len(text) + "\r"
    assert stream.getvalue() == line + cleared
    assert not ProgressBar(io.StringIO()).enabled  # not a terminal
