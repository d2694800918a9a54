"""Tessaro beside the classic systems (--compare): the rankings and their
ties, the verdict line, the table fitted to the terminal, the JSON read
back, the chart as a browser lays it out, and the progress of the whole.
Nothing here rests on a system's own figures: only on what any figures
must give (the orders, the places, every contender shown)."""

import copy
import html
import json
import re

import pytest
from browser import outside, overlapping
from support import run_cli

from tessaro_planner import Settings
from tessaro_planner.figures.compare import (
    TESSARO,
    compare,
    comparison_from_json,
    comparison_json,
    ranking,
)
from tessaro_planner.figures.outlook import Strategy, verdict
from tessaro_planner.figures.rows import Figure
from tessaro_planner.figures.systems import SYSTEMS
from tessaro_planner.views import compare_chart, compare_report

# A small table: every chain of a few hundred states.
SMALL = ("--initial-balance", "20", "--goal", "10", "--max-loss", "10")
SMALL_SETTINGS = Settings(20, 10, 10)
KEYS = [s.key for s in SYSTEMS]
NAMES = {s.key: s.name for s in SYSTEMS}
# A few systems asked for, and every one.
ASKED = [KEYS[:1], KEYS[1:4:2], KEYS]
UNITS = [["1"], ["0.5", "1", "2"]]


@pytest.mark.parametrize(
    "values, lowest_first, placed",
    [
        ([0.3, 0.5, 0.1], False, [(1, 1), (0, 2), (2, 3)]),
        ([0.3, 0.5, 0.1], True, [(2, 1), (0, 2), (1, 3)]),
        # Ties share the place of the first and keep the order given.
        ([0.4, 0.5, 0.4, 0.4, 0.1], False, [(1, 1), (0, 2), (2, 2), (3, 2), (4, 5)]),
        ([2.0, 1.0, 1.0, 3.0], True, [(1, 1), (2, 1), (0, 3), (3, 4)]),
        # A tie to the last bits, either way round, is a tie.
        ([0.5 + 1e-15, 0.5, 0.2], False, [(0, 1), (1, 1), (2, 3)]),
        ([0.5, 0.5 + 1e-15, 0.2], False, [(0, 1), (1, 1), (2, 3)]),
        # Every one tied.
        ([1.0, 1.0, 1.0], True, [(0, 1), (1, 1), (2, 1)]),
        # Close but apart: no tie.
        ([0.5, 0.5 + 1e-9], False, [(1, 1), (0, 2)]),
        ([7.0], True, [(0, 1)]),
    ],
)
def test_ranking_and_its_ties(values, lowest_first, placed):
    assert ranking(values, lowest_first) == placed


def strategy(p_goal, main_bet):
    return Strategy(1, 1, False, p_goal, 10.0, 1.0, main_bet, {}, main_bet, 1, 0.0)


@pytest.mark.parametrize(
    "tessaro, systems, line",
    [
        (
            Figure(0.25),
            [("Flat betting", Figure(0.3)), ("Martingale", Figure(0.201, 0.2, 0.202))],
            "Tessaro reaches the goal 25.0% of the time; the classic systems: Flat betting "
            "30.0%, Martingale about 20.1%; the best one bet a spin (mostly even chance "
            "bets) would reach it 49.0%; no strategy can pass 50.0%",
        ),
        (
            Figure(0.39, 0.38, 0.40),
            [("Oscar's grind", Figure(0.0))],
            "Tessaro reaches the goal about 39.0% of the time; the classic systems: "
            "Oscar's grind 0.0%; the best one bet a spin (mostly even chance bets) would "
            "reach it 49.0%; no strategy can pass 50.0%",
        ),
        # No system: the line as without --compare.
        (
            Figure(0.39),
            [],
            "Tessaro reaches the goal 39.0% of the time; the best one bet a spin (mostly "
            "even chance bets) would reach it 49.0%; no strategy can pass 50.0%",
        ),
    ],
)
def test_the_verdict_line_with_the_systems(tessaro, systems, line):
    assert verdict(tessaro, strategy(0.49, "even chance"), 0.5, systems) == line


def check_rankings(data):
    """Each base unit's rankings: every contender once, in order of its
    figure, places shared exactly by ties."""
    plans = {x["key"]: x["plan"] for x in data["contenders"]}
    for k, r in enumerate(data["rankings"]):
        for places, figure, sign in (
            (r["by_p_goal"], "p_goal", -1),
            (r["by_loss"], "expected_loss", 1),
        ):
            assert sorted(p["key"] for p in places) == sorted(plans)
            values = [sign * plans[p["key"]]["rows"][k][figure]["value"] for p in places]
            assert values == sorted(values)
            assert places[0]["place"] == 1
            for n, (a, b) in enumerate(zip(places, places[1:])):
                tied = abs(values[n + 1] - values[n]) <= 1e-12 * max(1.0, abs(values[n]))
                assert b["place"] == (a["place"] if tied else n + 2)


@pytest.mark.parametrize("units", UNITS, ids=len)
@pytest.mark.parametrize("asked", ASKED, ids=len)
def test_the_json_ranks_every_contender_and_reads_back(tmp_path, asked, units):
    r = run_cli(
        *SMALL,
        "--base-units",
        *units,
        "--compare",
        ",".join(asked),
        "--sessions",
        "2000",
        "--seed",
        "5",
        "--json",
        "--no-svg",
        "--no-progress",
        cwd=tmp_path,
    )
    assert r.returncode == 0, r.stderr
    data = json.loads(r.stdout)
    # The plan's own JSON of Tessaro, as without --compare, and the comparison.
    assert [row["base_unit"] for row in data["rows"]] == [
        float(u) if "." in u else int(u) for u in units
    ]
    c = data["compare"]
    assert [x["key"] for x in c["contenders"]] == [TESSARO, *asked]
    assert [x["name"] for x in c["contenders"][1:]] == [NAMES[k] for k in asked]
    assert c["contenders"][0]["plan"]["rows"] == data["rows"]
    assert [r["base_unit"] for r in c["rankings"]] == [row["base_unit"] for row in data["rows"]]
    check_rankings(c)
    for x in c["contenders"]:
        for row in x["plan"]["rows"]:
            assert "final_cents" not in row
            if row["method"] == "exact":
                assert row["p_goal"]["value"] <= c["ceiling"] + 1e-12
    # The verdict names the systems from the highest P(goal) down.
    assert len(c["verdicts"]) == len(units) == len(c["strategies"])
    plans = {x["key"]: x for x in c["contenders"]}
    for k, (line, ranked) in enumerate(zip(c["verdicts"], c["rankings"])):
        systems = []
        for place in ranked["by_p_goal"]:
            if place["key"] != TESSARO:
                p_goal = plans[place["key"]]["plan"]["rows"][k]["p_goal"]
                about = "" if p_goal["low"] is None else "about "
                systems.append(f"{plans[place['key']]['name']} {about}{p_goal['value'] * 100:.1f}%")
        assert f"; the classic systems: {', '.join(systems)}; " in line
    assert comparison_json(comparison_from_json(c)) == c


@pytest.fixture(scope="module")
def comparisons():
    """Every system, on one base unit and on many, exact and measured."""
    return {
        "one": compare([1], SMALL_SETTINGS),
        "three measured": compare(
            [0.5, 1, 2], SMALL_SETTINGS, method="monte-carlo", sessions=2000, seed=3
        ),
        "twenty mixed": compare(
            [0.25 * n for n in range(1, 21)], SMALL_SETTINGS, max_states=400, sessions=1000, seed=3
        ),
    }


@pytest.mark.parametrize("width", [None, 120, 80, 60, 40])
@pytest.mark.parametrize("kind", ["one", "three measured", "twenty mixed"])
def test_the_table_fits_the_width_and_shows_both_rankings(comparisons, kind, width):
    c = comparisons[kind]
    out = compare_report.render(c, width)
    if width is not None:
        assert max(len(line) for line in out.splitlines()) <= width, out
    flat = " ".join(out.split())
    for k, unit in enumerate(c.base_units):
        block = flat.split(f"base unit {unit}: ")[1]
        for x in c.contenders:
            row = x.plan.rows[k]
            assert x.name in block
            goal, interval = compare_report.p_goal_cell(row.p_goal)
            loss, loss_interval = compare_report.loss_cell(row.expected_loss)
            assert f"{goal} {interval}" in block or f"{goal} " in block
            assert interval in block and loss in block and loss_interval in block
    assert "by P(goal)" in flat and "by E(loss)" in flat
    for line in c.verdicts:
        assert " ".join(line.split()) in flat
    exact = any(r.p_goal.exact for x in c.contenders for r in x.plan.rows)
    assert (" exact" in flat) == exact
    assert (f"seed {c.seed} for every system" in flat) == (c.seed is not None)


def test_the_table_on_the_command_line_fits_80_columns(tmp_path, monkeypatch):
    monkeypatch.setenv("COLUMNS", "80")
    r = run_cli(*SMALL, "--base-units", "1", "2", "--compare", "--no-progress", cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    assert max(len(line) for line in r.stdout.splitlines()) <= 80, r.stdout
    # Each base unit's two rankings, side by side or one above the other
    # as the systems' names allow.
    heads = " ".join(line for line in r.stdout.splitlines() if line.startswith("#"))
    assert heads.count("by P(goal)") == heads.count("by E(loss)") == 2
    assert r.stdout.endswith("\nchart: tessaro_plan.svg\n")
    assert (tmp_path / "tessaro_plan.svg").stat().st_size > 0


@pytest.mark.parametrize("kind", ["one", "three measured", "twenty mixed"])
def test_the_chart_is_readable_in_a_browser(comparisons, kind, browser, tmp_path):
    c = comparisons[kind]
    path = tmp_path / "compare.svg"
    compare_chart.write(c, str(path))
    layout = browser.layout(str(path))
    texts = [t for t in layout["texts"] if t["text"].strip()]
    assert layout["svg"]["width"] == 960
    assert not outside(texts, layout["svg"]), outside(texts, layout["svg"])
    assert not overlapping(texts, margin=0.5), [
        (a["text"], b["text"]) for a, b in overlapping(texts, margin=0.5)
    ]
    words = [t["text"] for t in texts]
    for x in c.contenders:
        assert x.name in words
    assert compare_chart.BEST_NAME in words
    joined = " ".join(" ".join(words).split())
    assert f"ceiling of every strategy, {c.ceiling * 100:.2f}%" in joined
    # A tooltip over each point of both panels, naming its contender.
    tips = re.findall(r"<title>(.*?)</title>", path.read_text(encoding="utf-8"))
    points = (len(c.contenders) + 1) * len(c.base_units)
    if points <= compare_chart.MOST_TOOLTIPS:
        names = [x.name for x in c.contenders] + [compare_chart.BEST_NAME]
        assert len(tips) == 2 * points
        for name in names:
            for unit in c.base_units:
                start = html.escape(f"{name}, base unit {unit}: P(goal) ", quote=False)
                assert sum(t.startswith(start) for t in tips) == 2, (start, tips)
    if len(c.base_units) <= compare_chart.MOST_NAMED:
        for unit in c.base_units:
            assert f"base unit {unit:g}" in words
    else:
        assert "base unit, in the order given" in words


def test_the_progress_runs_over_every_system_once_to_the_end():
    heard = []
    compare(
        [1, 2], SMALL_SETTINGS, KEYS[:2], progress=lambda label, share: heard.append((label, share))
    )
    shares = [share for _, share in heard]
    assert shares == sorted(shares) and shares[-1] == 1.0
    labels = [label.split(":")[0] for label, _ in heard[:-1]]
    assert list(dict.fromkeys(labels)) == ["Tessaro", *(NAMES[k] for k in KEYS[:2])]


def test_ctrl_c_in_a_systems_run_is_one_line_and_130(monkeypatch, capsys):
    from tessaro_planner.commands import plan as cli
    from tessaro_planner.commands.messages import run_command
    from tessaro_planner.figures import compare as compare_module

    def interrupted(*args, **kwargs):
        raise KeyboardInterrupt

    monkeypatch.setattr(compare_module, "system_plan", interrupted)
    args = [*SMALL, "--base-units", "1", "--compare", "--no-svg", "--no-progress"]
    with pytest.raises(SystemExit) as exited:
        run_command(lambda: cli.main(args))
    captured = capsys.readouterr()
    assert (exited.value.code, captured.out, captured.err) == (
        130,
        "",
        "tessaro_planner: interrupted\n",
    )


@pytest.mark.parametrize("kind", ["one", "three measured", "twenty mixed"])
def test_the_json_reads_back_to_the_same_comparison(comparisons, kind):
    c = copy.deepcopy(comparisons[kind])
    text = json.dumps(comparison_json(c))
    # The JSON leaves out the distributions of the final balance.
    for x in c.contenders:
        for row in x.plan.rows:
            row.final_cents = row.final_probability = None
    assert comparison_from_json(json.loads(text)) == c
