"""The practice table on a given sequence of winning numbers, and the replay
of the real strategy on it session after session: every spin used once, in
order; a live run's own spins replay to the same sessions; the end of the
spins leaves one unfinished session; the chart of the whole history."""

import csv
import itertools
import os
import random
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import pytest
from browser import outside, overlapping
from PIL import Image
from support import PRACTICE, load_practice

import Tessaro

practice_table = load_practice("practice_table")
table_sessions = load_practice("table_sessions")
table_sessions_chart = load_practice("table_sessions_chart")

MONEY = table_sessions.MoneySettings(base_unit=0.5, initial_balance=100, goal=20, max_loss=80)
# Chips that make every stake of these settings exactly, and limits that
# refuse none: the table's bankroll then ends every session on the book.
EXACT = {"chips": (0.1, 0.5, 1, 2, 5, 10), "limits": (10**6,) * 7}


def spins_of(seed, count):
    draw = random.Random(seed)
    return [draw.randint(0, 36) for _ in range(count)]


def sessions(practice, *, seed=5, money=MONEY, sessions=None, **settings):
    """Plays sessions back to back on a new table; the table and the sessions."""
    settings = {"write_mail": False, "seed": seed, **EXACT, **settings}
    table = practice(**settings)
    random.seed(seed)
    return table, table_sessions.play_sessions(Tessaro, table, money, sessions=sessions)


def summary(played):
    return [(s.outcome, s.spins, s.net, s.first_spin, s.book, s.bankroll) for s in played]


@pytest.mark.parametrize("skips", [0.0, 0.3])
def test_every_spin_is_used_once_in_order(practice, skips):
    spins = spins_of(1, 400)
    table, played = sessions(practice, spins=spins, skip_probability=skips, not_ready_checks=2)
    assert table.numbers == spins
    assert [s.first_spin for s in played] == list(
        itertools.accumulate([0] + [s.spins for s in played[:-1]])
    )
    assert sum(s.spins for s in played) == len(spins)
    assert [s.outcome for s in played[:-1]] and all(s.outcome != "unfinished" for s in played[:-1])
    if skips:
        assert any(table.skipped(i) for i in range(table.current.index))


@pytest.mark.parametrize(
    "money, settings, agree",
    [
        (MONEY, {}, True),
        # A round the dealer leaves out after the chips are down ends the
        # pass without the result read: the book keeps the stake debited.
        (MONEY, {"skip_probability": 0.25, "not_ready_checks": 3}, False),
        (table_sessions.MoneySettings(1, 100, 50, 50), {}, True),
        # Chips that cannot make a stake of 1 and a low corner limit: the
        # table places less than the book debits.
        (
            table_sessions.MoneySettings(1, 100, 30, 100),
            {"chips": (2, 5), "limits": (50,) * 7},
            False,
        ),
    ],
)
def test_a_live_runs_own_spins_replay_to_the_same_sessions(practice, money, settings, agree):
    live_table, live = sessions(practice, money=money, sessions=25, **settings)
    recorded = list(live_table.numbers)
    table, again = sessions(practice, money=money, spins=recorded, **settings)
    assert summary(again) == summary(live)
    assert [s.points for s in again] == [s.points for s in live]
    assert table.numbers == recorded
    assert all(s.agrees for s in live) == agree


def test_spins_that_run_out_leave_one_session_unfinished(practice):
    live_table, live = sessions(practice, sessions=12)
    cut = live[-1].first_spin + live[-1].spins // 2
    table, again = sessions(practice, spins=live_table.numbers[:cut])
    assert summary(again[:-1]) == summary(live[:-1])
    unfinished = again[-1]
    assert (unfinished.outcome, unfinished.first_spin) == ("unfinished", live[-1].first_spin)
    assert unfinished.spins == cut - live[-1].first_spin
    # Its book is the live session's after the same spins; the round under
    # way was not spun and its chips came back.
    assert unfinished.points == live[-1].points[: len(unfinished.points)]
    assert unfinished.book == unfinished.points[-1][1]
    assert unfinished.net == round(unfinished.book - 100, 2)
    assert unfinished.bankroll == unfinished.book and table.current.bets == {}
    assert table.numbers == live_table.numbers[:cut]


@pytest.mark.parametrize("extra, unfinished", [(0, False), (1, True)])
def test_no_session_starts_on_no_spins(practice, extra, unfinished):
    live_table, live = sessions(practice, sessions=4)
    spins = live_table.numbers + spins_of(9, extra)
    _, again = sessions(practice, spins=spins)
    assert len(again) == 4 + unfinished
    if unfinished:
        assert (again[-1].outcome, again[-1].spins) == ("unfinished", 1)


def test_progress_is_told_in_spins_used(practice):
    told = []
    table = practice(spins=spins_of(6, 300), write_mail=False, **EXACT)
    random.seed(6)
    table_sessions.play_sessions(Tessaro, table, MONEY, progress=told.append)
    assert len(told) > 100 and told == sorted(told) and told[-1] <= 300


def test_a_session_that_plays_no_round_ends_the_replay(practice):
    # A goal of 0 is reached at the start: every session would be the same.
    _, played = sessions(
        practice, spins=spins_of(2, 50), money=table_sessions.MoneySettings(1, 100, 0, 50)
    )
    assert summary(played) == [("Won", 0, 0, 0, 100, 100)]


def test_an_endless_sequence_is_read_only_as_far_as_played(practice):
    read = []

    def endless():
        for number in itertools.cycle(spins_of(3, 97)):
            read.append(number)
            yield number

    table, played = sessions(practice, spins=endless(), sessions=3)
    assert len(played) == 3
    # One number of look-ahead: the check whether another session can start.
    assert len(read) == sum(s.spins for s in played) + 1 == len(table.numbers) + 1


def test_the_generator_needs_a_number_of_sessions(practice):
    table = practice(seed=1)
    with pytest.raises(ValueError, match="give a number of sessions"):
        table_sessions.play_sessions(Tessaro, table, MONEY)


@pytest.mark.parametrize(
    "bad, shown",
    [(37, "37"), (-1, "-1"), (True, "True"), (3.0, "3.0"), ("7", "'7'"), (None, "None")],
)
def test_a_bad_number_in_the_sequence_is_named(practice, bad, shown):
    table = practice(spins=[4, 5, bad, 6], **EXACT)
    random.seed(1)
    with pytest.raises(ValueError) as raised:
        table_sessions.play_sessions(Tessaro, table, MONEY)
    assert str(raised.value) == (
        f"spin 3 of the table's sequence is {shown}: not a whole number from 0 to 36"
    )
    assert table.numbers == [4, 5]


def test_the_host_mail_leaves_the_strategys_random_alone(practice, tmp_path):
    # The strategy draws its squares from the module random: a host that drew
    # from it too (as email.utils.make_msgid does) would change the draws of
    # the sessions after a mail.
    table = practice(seed=1)
    random.seed(4)
    before = random.getstate()
    Tessaro.Spinmate.send_email(*range(11), from_addr="support@tessaro.example")
    assert random.getstate() == before
    assert table.mails == 1 and len(list((tmp_path / "outbox").iterdir())) == 1


def test_a_replay_counts_the_mails_and_writes_none(practice, tmp_path):
    table, played = sessions(practice, spins=spins_of(4, 200))
    assert table.mails == len([s for s in played if s.outcome != "unfinished"])
    assert not (tmp_path / "outbox").exists()
    rows = (tmp_path / "sessions.csv").read_text().splitlines()
    assert len(rows) == table.mails


@pytest.mark.parametrize(
    "session, line",
    [
        (
            table_sessions.PlayedSession("Won", 17, 21.5, 0, 121.5, 121.5),
            "session    3: Won            17 spins, net    +21.50 EUR; book 121.50, "
            "table 121.50 (they agree)",
        ),
        (
            table_sessions.PlayedSession("unfinished", 2, -5, 40, 95, 90),
            "session    3: unfinished      2 spins, net     -5.00 EUR; book 95.00, "
            "table 90.00 (table differs by -5.00)",
        ),
    ],
)
def test_session_line(session, line):
    assert table_sessions.session_line(3, session, "EUR") == line


def test_history_carries_each_net_across_the_boundaries():
    played = [
        table_sessions.PlayedSession(
            "Won", 3, 20, 0, 120, 120, [(0, 100), (1, 90), (2, 110), (3, 120)]
        ),
        table_sessions.PlayedSession("Lost", 2, -60, 3, 40, 40, [(0, 100), (1, 70), (2, 40)]),
        table_sessions.PlayedSession("unfinished", 1, 5, 5, 105, 105, [(0, 100), (1, 105)]),
    ]
    points = table_sessions_chart.history(played, 100)
    assert points[0] == (0, 0.0)
    assert sorted(set(points)) == [
        (0, 0.0),
        (1, -10),
        (2, 10),
        (3, 20),
        (4, -10),
        (5, -40),
        (6, -35),
    ]
    assert points[-1] == (6, -35)


def test_thinning_keeps_every_columns_extremes_in_order():
    draw = random.Random(8)
    points = [(x, draw.uniform(-50, 50)) for x in range(20_000)]
    points[12_345] = (12_345, 400.0)
    kept = table_sessions_chart.thin(points, 200)
    assert len(kept) <= 4 * 200 + 4
    assert kept[0] == points[0] and kept[-1] == points[-1]
    assert (12_345, 400.0) in kept and min(points, key=lambda p: p[1]) in kept
    assert [x for x, _ in kept] == sorted(x for x, _ in kept)
    assert table_sessions_chart.thin(points[:100], 200) == points[:100]


def boundary_columns(path):
    root = ElementTree.parse(path).getroot()
    return [float(e.get("x1")) for e in root.iter() if e.get("class") == "boundary"], [
        e for e in root.iter() if e.get("class") == "session"
    ]


# A short history, whose boundaries are drawn across the plot, and a long
# one, where only the band shows them.
HISTORIES = {"short": (1, 300), "long": (0.5, 20_000)}


@pytest.mark.parametrize("name", HISTORIES)
def test_the_history_chart_as_a_browser_shows_it(practice, browser, tmp_path, name):
    base_unit, count = HISTORIES[name]
    money = table_sessions.MoneySettings(base_unit, 100, 20, 80)
    _, played = sessions(practice, money=money, spins=spins_of(2, count))
    path = table_sessions_chart.write(
        tmp_path / "replay.svg", played, initial_balance=100, currency="EUR"
    )
    layout = browser.layout(path)
    assert overlapping(layout["texts"]) == []
    assert outside(layout["texts"], layout["svg"]) == []
    texts = {t["class"]: t["text"] for t in layout["texts"] if t["class"]}
    # The net of the finished sessions, as the summary gives it; the
    # unfinished last one is told apart.
    *finished, last = played
    assert last.outcome == "unfinished"
    net = round(sum(s.net for s in finished), 2)
    assert texts["caption"] == (
        f"{len(played):,} sessions on {count:,} spins, each from 100.00 EUR: net over the "
        f"{len(finished):,} finished {'+' if net >= 0 else '-'}{abs(net):,.2f} EUR"
    )
    assert texts["caption-note"] == (
        f"the last session, unfinished (dashed), {'+' if last.net >= 0 else '-'}"
        f"{abs(last.net):,.2f} EUR so far"
    )
    assert texts["money-axis"] == "net over all sessions (EUR)"
    lines, bands = boundary_columns(path)
    assert len(bands) == len(played)
    png = browser.screenshot(path, tmp_path / "replay.png")
    with Image.open(png) as picture:
        rgb = picture.convert("RGB")
        band_y = int(float(bands[0].get("y")) + 6)
        band = {rgb.getpixel((x, band_y)) for x in range(rgb.width)}
        # Won in green and Lost in red, both in the band.
        assert any(g > r + 40 for r, g, b in band) and any(r > g + 80 for r, g, b in band)
        if name == "short":
            assert len(lines) == len(played) - 1
            # Every boundary is drawn down the plot: grey dashes in its column.
            for x in lines:
                grey = 0
                for y in range(60, 350):
                    r, g, b = min(rgb.getpixel((round(x) + dx, y)) for dx in (-1, 0, 1))
                    grey += r == g == b and r < 225
                assert grey > 50
        else:
            assert lines == []


# Settings whose every stake the chips make and the table accepts, so that
# the table pays exactly the rounds the strategy's book counts as won.
AGREEING = [
    table_sessions.MoneySettings(0.5, 100, 20, 80),
    table_sessions.MoneySettings(1, 100, 50, 50),
    table_sessions.MoneySettings(0.1, 100, 20, 80),
    table_sessions.MoneySettings(1, 1000, 100, 500),
]


@pytest.mark.parametrize("money", AGREEING, ids=str)
def test_the_practice_replay_agrees_with_the_planners_fast_replay(practice, money):
    """The planner's replay plays the live rule on one fixed draw of squares,
    while the strategy draws its squares anew every cycle: the same spins win
    different rounds. What both must agree on, session by session, is what
    a sequence of won and lost rounds does: so the planner replays, for each
    spin, a number that wins at every level (1) where the table paid the
    round, else one that never wins (0)."""
    from tessaro_planner.settings.rules import Settings
    from tessaro_planner.spins.replay import SessionRecord
    from tessaro_planner.spins.replay import replay as fast_replay

    table, played = sessions(practice, money=money, spins=spins_of(7, 3000))
    assert len(table.rounds) == len(table.numbers)  # every spin had chips on it
    won = bytes(1 if spun.payout else 0 for spun in table.rounds)
    settings = Settings(
        money.initial_balance, money.goal, money.max_loss, rule="live", max_corner=10**6
    )
    fast = fast_replay(won, rule="live", base_unit=money.base_unit, settings=settings)
    assert [s.record(SessionRecord) for s in played] == fast
    assert len(fast) > 10


def demo(*options):
    # Without a width: the demo fits its lines to $COLUMNS, and the tests
    # compare whole lines (the environment is given, as the process's own
    # may hold a COLUMNS that os.environ does not show).
    env = {name: value for name, value in os.environ.items() if name != "COLUMNS"}
    done = subprocess.run(
        [sys.executable, os.path.join(PRACTICE, "demo.py"), *options],
        capture_output=True,
        text=True,
        timeout=300,
        env=env,
    )
    return done


def test_the_demos_own_spins_replay_to_its_session(tmp_path):
    live = demo("--output", str(tmp_path / "live"), "--quiet", "--seed", "3", "--goal", "10")
    assert live.returncode == 0, live.stderr
    spins = tmp_path / "live" / "spins.txt"
    assert f"  {spins} (to replay with --spins)" in live.stdout.splitlines()
    with open(tmp_path / "live" / "sessions.csv", newline="") as file:
        (row,) = list(csv.reader(file))
    again = demo(
        "--output", str(tmp_path / "replay"), "--seed", "3", "--goal", "10", "--spins", str(spins)
    )
    assert again.returncode == 0, again.stderr
    out = again.stdout.splitlines()
    count = len(spins.read_text().split()) - len(
        "# the practice table's winning numbers in spin order, seed 3".split()
    )
    (line,) = [text for text in out if text.startswith("session ")]
    assert line.startswith(f"session    1: {row[7]:<11} {count:5d} spins, ")
    assert f"book {float(row[6]):.2f}, table {float(row[6]):.2f} (they agree)" in line
    assert f"Played 1 session on {count:,} spins in " in " ".join(out)
    assert any(text.startswith("Are the spins fair? ") for text in out)
    assert any(text.startswith("1 session finished, ") for text in out)
    assert "  " + str(tmp_path / "replay" / "replay.svg") in out
    ElementTree.parse(tmp_path / "replay" / "replay.svg")
    assert not (tmp_path / "replay" / "outbox").exists()


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="named pipes are POSIX's")
def test_the_demo_replays_spins_from_a_pipe(tmp_path):
    # A shell's <(command) names a pipe, not a regular file.
    pipe = tmp_path / "spins"
    os.mkfifo(pipe)
    spun = subprocess.Popen(["sh", "-c", 'printf "17\\n5\\n32\\n" >"$0"', str(pipe)])
    done = demo("--output", str(tmp_path / "out"), "--quiet", "--spins", str(pipe))
    spun.kill()  # waits for a reader still when the demo refused the pipe
    spun.wait(timeout=60)
    assert done.returncode == 0, done.stderr
    assert "Played 1 session on 3 spins in " in done.stdout


@pytest.mark.parametrize(
    "content, message",
    [
        (b"17\n40\n", "line 2, column 1: expected a number from 0 to 36, found '40'"),
        (b"3 x 5\n", "line 1, column 3: expected a number from 0 to 36, found 'x'"),
    ],
)
def test_the_demo_refuses_a_bad_spins_file_in_one_line(tmp_path, content, message):
    path = tmp_path / "spins.txt"
    path.write_bytes(content)
    done = demo("--output", str(tmp_path / "out"), "--spins", str(path))
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == f"tools/demo: error: argument --spins: {path}, {message}\n"
    assert not (tmp_path / "out").exists()


def test_a_replay_without_history_plays_the_same_sessions_and_keeps_none(practice, tmp_path):
    """The demo's replay: a table that keeps counts only, sessions that keep
    no points, the chart's history taken in as they are played. The same
    sessions, the same chart, and nothing kept that grows with the spins."""
    spins = spins_of(3, 4000)
    _, kept = sessions(practice, spins=spins)
    table = practice(spins=spins, history=False, write_mail=False, seed=5, **EXACT)
    random.seed(5)
    history = table_sessions_chart.History(100)
    streamed = []
    for session in table_sessions.each_session(
        Tessaro, table, MONEY, point=history.point, keep_points=False
    ):
        history.end(session)
        streamed.append(session)
    assert summary(streamed) == summary(kept)
    assert all(s.points == [] for s in streamed)
    assert table.spun == len(spins) and table.rows_stored == len(kept) - 1
    assert (table.numbers, table.rounds, table.stored_rows) == ([], [], [])
    assert len(table._skips) < 100
    assert table_sessions_chart.svg(
        history, initial_balance=100, currency="EUR"
    ) == table_sessions_chart.svg(kept, initial_balance=100, currency="EUR")


def test_the_charts_history_is_bounded_and_keeps_every_bins_extremes():
    draw = random.Random(4)
    history = table_sessions_chart.History(0)
    balance, points = 0.0, [(0, 0.0)]
    for spin in range(1, 300_001):
        balance += draw.choice((-1.0, 1.0))
        history.point(spin, balance)
        points.append((spin, balance))
    kept = history.line.points()
    assert len(kept) <= 4 * (table_sessions_chart.MOST_BINS + 1)
    assert kept[0] == points[0] and kept[-1] == points[-1]
    assert min(y for _, y in kept) == min(y for _, y in points)
    assert max(y for _, y in kept) == max(y for _, y in points)
    assert kept == sorted(kept) and set(kept) <= set(points)


def test_a_long_historys_chart_stays_small_and_reads_in_a_browser(browser, tmp_path):
    # 150,000 sessions on 2.7 million spins (made up: the chart alone is
    # tested here), the last cut short.
    draw = random.Random(6)
    history = table_sessions_chart.History(100)
    first, net, counts = 0, 0.0, {}
    for number in range(150_000):
        spins = draw.randint(2, 34)
        outcome = "unfinished" if number == 149_999 else draw.choice(["Won"] * 3 + ["Lost"])
        gain = 20.0 if outcome == "Won" else -75.0 if outcome == "Lost" else 4.5
        history.point(first + spins // 2, 100 - 5.0)
        session = table_sessions.PlayedSession(outcome, spins, gain, first, 100 + gain, 100 + gain)
        history.end(session)
        if outcome != "unfinished":
            net += gain
        counts[outcome] = counts.get(outcome, 0) + 1
        first += spins
    path = table_sessions_chart.write(
        tmp_path / "replay.svg", history, initial_balance=100, currency="EUR"
    )
    assert os.path.getsize(path) < 150_000
    root = ElementTree.parse(path).getroot()
    assert [e for e in root.iter() if e.get("class") in ("session", "boundary")] == []
    shares = [e for e in root.iter() if e.get("class") == "session-share"]
    assert sorted(e.get("fill") for e in shares) == ["#9a7bd1", "firebrick", "seagreen"]
    layout = browser.layout(path)
    assert overlapping(layout["texts"]) == []
    assert outside(layout["texts"], layout["svg"]) == []
    texts = [(t["class"], t["text"]) for t in layout["texts"]]
    assert (
        "caption",
        f"150,000 sessions on {first:,} spins, each from 100.00 EUR: net over the "
        f"149,999 finished {'+' if net >= 0 else '-'}{abs(net):,.2f} EUR",
    ) in texts
    assert (
        "caption-note",
        "the last session, unfinished (dashed), +4.50 EUR so far; the band: "
        "each outcome's share of the spins",
    ) in texts
    legend = [text for name, text in texts if name == "legend"]
    assert legend == [f"Won {counts['Won']:,}", f"Lost {counts['Lost']:,}", "unfinished 1"]
    png = browser.screenshot(path, tmp_path / "replay.png")
    with Image.open(png) as picture:
        rgb = picture.convert("RGB")
        top = float(shares[0].get("d").split(",")[1].split("h")[0])
        # About three quarters of the spins are the won sessions': green
        # over red, all along the band.
        column = [rgb.getpixel((450, round(top) + dy)) for dy in range(1, 12)]
        green = sum(g > r + 40 for r, g, b in column)
        red = sum(r > g + 80 for r, g, b in column)
        assert green > red > 0


def test_the_demos_replay_gives_one_net_in_its_text_and_its_chart(tmp_path):
    # 3,000 spins leave the last session unfinished: the summary leaves it
    # out of the net, and so does the chart's caption.
    spins = tmp_path / "spins.txt"
    spins.write_text("\n".join(map(str, spins_of(11, 3000))) + "\n")
    done = demo("--output", str(tmp_path / "out"), "--quiet", "--spins", str(spins))
    assert done.returncode == 0, done.stderr
    out = done.stdout.splitlines()
    assert any(line.startswith("the last session is unfinished: ") for line in out)
    (net,) = [line.split(": ")[1] for line in out if line.startswith("net over them: ")]
    root = ElementTree.parse(tmp_path / "out" / "replay.svg").getroot()
    (caption,) = [e.text for e in root.iter() if e.get("class") == "caption"]
    shown = caption.split(" finished ")[1].removesuffix(" EUR")
    assert float(shown.replace(",", "")) == float(net.replace(",", ""))
