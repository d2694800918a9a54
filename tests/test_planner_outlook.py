"""The outlook on the command line: the ceiling, the best strategy, many
sessions and the search beside the plan, in the table, the JSON and the
chart as a browser lays it out."""

import json
import re

import pytest
from browser import outside, overlapping
from support import run_cli

from tessaro_planner import Settings, plan
from tessaro_planner.figures.outlook import Strategy, outlook, verdict
from tessaro_planner.figures.rows import Figure
from tessaro_planner.views import chart, outlook_report

MONEY = ("--initial-balance", "100", "--goal", "50", "--max-loss", "50")


def test_json_holds_the_outlook_of_every_base_unit(tmp_path):
    r = run_cli(
        *MONEY,
        "--base-units",
        "1",
        "2",
        "--sessions-played",
        "10",
        "--bankroll",
        "200",
        "--json",
        "--no-svg",
        "--no-progress",
        cwd=tmp_path,
    )
    assert r.returncode == 0, r.stderr
    data = json.loads(r.stdout)
    extra = data["outlook"]
    assert extra["ceiling"] == 0.5
    assert "final_cents" not in data["rows"][0]
    for row, best, many in zip(data["rows"], extra["strategies"], extra["many"]):
        # Tessaro is one of the strategies the solver's chip allows (its
        # stakes are in cents, though), and none passes the ceiling.
        assert row["p_goal"]["value"] < best["p_goal"] <= extra["ceiling"]
        assert best["chip"] == row["base_unit"]
        assert many["method"] == "exact" and many["sessions_played"] == 10
        expected_net = 10 * (row["mean_final_balance"]["value"] - 100)
        assert many["mean_net"]["value"] == pytest.approx(expected_net, abs=1e-8)
        assert 0 < many["p_ruin"]["value"] < 1 and len(many["p_ruin_by_session"]) == 10
    assert sum(extra["search"]["pick"]) == pytest.approx(1.0)
    # The search judges by the simulator's rule, under which 2 is the worse.
    assert extra["search"]["pick"][0] > 0.99
    assert extra["search"]["p_goal_best"] == data["rows"][1]["p_goal"]["value"]


def test_a_base_unit_below_one_cent_gets_the_best_strategy_in_cents(tmp_path):
    # Tessaro's stakes of 0.004 round to one cent; no stake of the table is
    # smaller, so that is the best strategy's chip, and a note says so.
    money = ("--initial-balance", "10", "--goal", "5", "--max-loss", "5")
    r = run_cli(
        *money, "--base-units", "0.004", "1", "--json", "--no-svg", "--no-progress", cwd=tmp_path
    )
    assert r.returncode == 0, r.stderr
    extra = json.loads(r.stdout)["outlook"]
    assert [(s["base_unit"], s["chip"]) for s in extra["strategies"]] == [(0.004, 0.01), (1, 1)]
    assert "for base unit 0.004 it is solved in chips of 0.01" in " ".join(extra["notes"])


@pytest.mark.parametrize(
    "money",
    [
        # A first stake of 200 passes the loss limit: no session plays, and
        # Monte Carlo measures P(goal) 0 on every session. (P(goal) 1 would
        # need a goal reached at the start, 0 to the cent: refused.)
        ("--initial-balance", "1e9", "--goal", "20", "--max-loss", "20"),
    ],
)
def test_monte_carlo_figures_of_none_with_no_table_limit(tmp_path, money):
    r = run_cli(
        *money,
        "--base-units",
        "100",
        "--method",
        "monte-carlo",
        "--sessions",
        "300",
        "--svg",
        "plan.svg",
        "--no-progress",
        cwd=tmp_path,
    )
    assert r.returncode == 0, r.stderr
    assert (tmp_path / "plan.svg").stat().st_size > 0
    assert "Tessaro reaches the goal about" in r.stdout


def test_the_exact_method_asked_for_binds_the_users_plan_not_the_searchs(tmp_path):
    # Under the live rule with a corner limit of 1 the base unit 0.1 has
    # some 50,000 states; the search's own plan, under the simulator's rule
    # and without the limit, some 120,000: beyond --max-states, it is
    # measured instead, and the user's exact plan stands.
    r = run_cli(
        *MONEY,
        "--base-units",
        "1",
        "0.1",
        "--max-corner",
        "1",
        "--method",
        "exact",
        "--max-states",
        "60000",
        "--sessions",
        "20000",
        "--json",
        "--no-svg",
        "--no-progress",
        cwd=tmp_path,
    )
    assert r.returncode == 0, r.stderr
    data = json.loads(r.stdout)
    assert data["settings"]["rule"] == "live"
    assert [row["method"] for row in data["rows"]] == ["exact", "exact"]
    assert data["outlook"]["search_measured"] is True


def test_the_table_and_the_chart_as_the_browser_shows_them(tmp_path, browser):
    r = run_cli(
        *MONEY,
        "--base-units",
        "0.5",
        "1",
        "2",
        "--max-states",
        "2000",
        "--sessions",
        "20000",
        "--seed",
        "3",
        "--sessions-played",
        "5",
        "--no-progress",
        cwd=tmp_path,
    )
    assert r.returncode == 0, r.stderr
    out = r.stdout
    assert "no strategy can pass 50.0%" in out
    assert "base unit 0.5: Tessaro reaches the goal about " in out  # measured
    assert "5 sessions played back to back" in out
    assert (
        "many sessions, monte-carlo: the base unit's Monte Carlo sessions taken 5 at a time" in out
    )
    assert "Trusting it, a session under the live rule reaches the goal about " in out
    svg = tmp_path / "tessaro_plan.svg"
    layout = browser.layout(str(svg))
    texts = [t for t in layout["texts"] if t["text"].strip()]
    assert any(t["text"].startswith("Net of 5 sessions") for t in texts)
    assert not outside(texts, layout["svg"])
    assert not overlapping(texts, margin=1.0)


LIVE = Settings(100, 50, 50, "live", 25)
UNITS = [0.5, 1, 2, 5]


@pytest.fixture(scope="module")
def outlooks():
    """Real outlooks: exact with a bankroll, exact and measured mixed
    without one, and measured on fewer sessions than those played."""
    exact = plan(UNITS, LIVE)
    mixed = plan(UNITS, LIVE, max_states=20_000, sessions=20_000, seed=3)
    few = plan(
        UNITS, Settings(100, 50, 50, "simulator"), method="monte-carlo", sessions=500, seed=3
    )
    return {
        "bankroll": (exact, outlook(exact, sessions_played=10, bankroll=200)),
        "net": (mixed, outlook(mixed, sessions_played=5)),
        "too few sessions": (few, outlook(few, sessions_played=1000)),
    }


@pytest.mark.parametrize("width", [None, 100, 80, 60, 40])
@pytest.mark.parametrize("kind", ["bankroll", "net", "too few sessions"])
def test_the_text_fits_the_width_and_shows_every_figure(outlooks, kind, width):
    p, extra = outlooks[kind]
    out = outlook_report.render(p, extra, width)
    if width is not None:
        assert max(len(line) for line in out.splitlines()) <= width, out
    flat = " ".join(out.split())
    for st in extra.strategies:
        assert f"{st.p_goal * 100:.2f}%" in flat
    for m in extra.many:
        if m is not None:
            assert f"{m.mean_net.value:,.2f}" in flat and f"{m.net_5.value:,.2f}" in flat
            if m.p_ruin is not None:
                assert f"{m.p_ruin.value * 100:.2f}%" in flat
    for line in extra.verdicts:
        assert " ".join(line.split()) in flat


def test_a_narrow_terminal_gets_no_wider_line(tmp_path, monkeypatch):
    monkeypatch.setenv("COLUMNS", "50")
    r = run_cli(
        *MONEY,
        "--base-units",
        "0.5",
        "1",
        "2",
        "--sessions-played",
        "3",
        "--bankroll",
        "100",
        "--no-svg",
        "--no-progress",
        cwd=tmp_path,
    )
    assert r.returncode == 0, r.stderr
    assert max(len(line) for line in r.stdout.splitlines()) <= 50, r.stdout
    assert "P(bankroll lost)" in r.stdout


@pytest.mark.parametrize("kind", ["bankroll", "net", "too few sessions"])
def test_the_chart_with_its_panels_is_readable_in_a_browser(outlooks, kind, browser, tmp_path):
    p, extra = outlooks[kind]
    path = tmp_path / "plan.svg"
    chart.write(p, str(path), extra)
    layout = browser.layout(str(path))
    texts = [t for t in layout["texts"] if t["text"].strip()]
    assert layout["svg"]["width"] == 960 and layout["svg"]["height"] > 504
    assert not outside(texts, layout["svg"]), outside(texts, layout["svg"])
    assert not overlapping(texts, margin=0.5), [
        (a["text"], b["text"]) for a, b in overlapping(texts, margin=0.5)
    ]
    words = [t["text"] for t in texts]
    joined = " ".join(" ".join(words).split())
    assert f"ceiling of every strategy, {extra.ceiling * 100:.2f}%" in joined
    assert "best strategy on the standard bets" in words
    assert "E(loss), money" in words and "P(goal), share of sessions" in words
    title = {
        "bankroll": "P(bankroll 200 lost), base unit",
        "net": "Net of 5 sessions, base unit",
        "too few sessions": "measured on fewer Monte Carlo sessions than the 1,000",
    }[kind]
    assert title in joined
    assert not any(re.search(r"[0-9]e[+-]?[0-9]", w) for w in words), words


@pytest.mark.parametrize("n", [1, 2, 10, 100])
def test_many_sessions_measured_on_the_plans_own_sessions(n):
    settings = Settings(100, 50, 50, "live", 25)
    measured = plan([1], settings, method="monte-carlo", sessions=100_000, seed=4)
    exact = plan([1], settings, method="exact")
    got = outlook(measured, sessions_played=n, bankroll=150).many[0]
    want = outlook(exact, sessions_played=n, bankroll=150).many[0]
    assert got.method == "monte-carlo" and got.replicates == 100_000 // n
    for name in ("mean_net", "p_net_negative", "p_ruin", "net_5", "net_1"):
        # The 95% intervals widened to about 99.9%: twenty figures are checked.
        low, high = getattr(got, name).interval
        value = getattr(got, name).value
        low, high = value - 1.7 * (value - low), value + 1.7 * (high - value)
        assert low - 1e-9 <= getattr(want, name).value <= high + 1e-9, name
    if n == 1:
        # The very sessions of the plan's figures.
        row = measured.rows[0]
        assert got.mean_net.value == pytest.approx(row.mean_final_balance.value - 100, abs=1e-9)


@pytest.mark.parametrize(
    "args, message",
    [
        (("--chip", "0.001"), "--chip: the chip must be at least one cent, not 0.001"),
        (("--chip", "0"), "--chip: the chip must be at least one cent, not 0"),
        (("--bankroll", "-5"), "--bankroll: the bankroll must not be negative, not -5"),
        (("--bankroll", "nan"), "--bankroll"),
        (("--sessions-played", "0"), "--sessions-played: must be at least 1: '0'"),
        # The net of a billion sessions spreads over too many points.
        (
            ("--sessions-played", "1000000000"),
            "--sessions-played: at most 1,000,000 sessions played are measured, not 1000000000",
        ),
        (
            ("--sessions-played", "1000001"),
            "--sessions-played: at most 1,000,000 sessions played are measured, not 1000001",
        ),
    ],
)
def test_outlook_options_refused(tmp_path, args, message):
    r = run_cli(*MONEY, "--base-units", "1", *args, "--no-svg", "--no-progress", cwd=tmp_path)
    assert r.returncode == 2
    lines = r.stderr.strip().splitlines()
    assert len(lines) == 1 and message in lines[0] and args[1] in lines[0], r.stderr


def test_the_most_sessions_played_are_taken(tmp_path):
    r = run_cli(
        *MONEY,
        "--rule",
        "live",
        "--base-units",
        "1",
        "--sessions-played",
        "1000000",
        "--json",
        "--no-svg",
        "--no-progress",
        cwd=tmp_path,
    )
    assert r.returncode == 0, r.stderr
    data = json.loads(r.stdout)
    many = data["outlook"]["many"][0]
    assert many["method"] == "exact" and many["sessions_played"] == 1_000_000
    expected_net = 1_000_000 * (data["rows"][0]["mean_final_balance"]["value"] - 100)
    assert many["mean_net"]["value"] == pytest.approx(expected_net, rel=1e-9)
    assert many["net_1"]["value"] < many["net_5"]["value"] < many["mean_net"]["value"]


def strategy(p_goal, main_bet):
    return Strategy(2, 2, False, p_goal, 3.0, 1.0, main_bet, {}, main_bet, 10, 0.0)


@pytest.mark.parametrize(
    "tessaro, best, line",
    [
        (
            Figure(0.39),
            strategy(0.472, "corner"),
            "Tessaro reaches the goal 39.0% of the time; the best one bet a spin (mostly corner "
            "bets) would reach it 47.2%; "
            "no strategy can pass 50.0%",
        ),
        (
            Figure(0.39, 0.38, 0.40),
            strategy(0.49, "even chance"),
            "Tessaro reaches the goal about 39.0% of the time; "
            "the best one bet a spin (mostly even chance bets) would reach it 49.0%; "
            "no strategy can pass 50.0%",
        ),
        (
            Figure(8 / 37),
            strategy(0.214722, "six line"),
            "Tessaro reaches the goal 21.6% of the time; the best one bet a spin (mostly six "
            "line bets) would reach it 21.5%, below Tessaro, whose spins stake several corners "
            "at once; no strategy can pass 50.0%",
        ),
        (
            Figure(0.0),
            strategy(0.0, None),
            "Tessaro reaches the goal 0.0% of the time; no standard bet can be staked; "
            "no strategy can pass 50.0%",
        ),
    ],
)
def test_the_verdict_line(tessaro, best, line):
    assert verdict(tessaro, best, 0.5) == line
