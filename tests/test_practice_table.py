"""The practice table: its chips, limits and phases, book against table over
many whole sessions, and the demo command."""

import csv
import email
import email.policy
import importlib.util
import logging
import os
import random
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import pytest

import Tessaro

PRACTICE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "practice")
sys.path.append(PRACTICE)  # for practice_table; the stand-in host modules stay first

import practice_table  # noqa: E402


def load(name):
    spec = importlib.util.spec_from_file_location(f"practice_{name}",
                                                  os.path.join(PRACTICE, f"{name}.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


Spinmate = load("Spinmate")
Live_Graph = load("Live_Graph")


@pytest.fixture
def practice(module_globals, tmp_path):
    """Tessaro wired to the practice table instead of the recording host."""
    module_globals.Spinmate = Spinmate
    module_globals.Live_Graph = Live_Graph
    Live_Graph.output_dir = str(tmp_path)

    def open_table(**settings):
        settings.setdefault("output_dir", str(tmp_path))
        table = practice_table.open_table(practice_table.TableConfig(**settings))
        module_globals.time = table.clock
        return table

    return open_table


def test_breakdown_is_greedy_in_placing_order(practice, caplog):
    table = practice(chips=(0.5, 1, 5))
    assert table.break_into_chips(7.5) == {5: 1, 1: 2, 0.5: 1}
    with caplog.at_level(logging.WARNING):
        assert table.break_into_chips(0.3) == {}
    assert "cannot make 0.3 EUR exactly" in caplog.text


def test_chips_on_the_layout(practice):
    table = practice(limits=(1, 1, 1, 4, 1, 1, 1), bankroll=50)
    table.select_chip(2, 50)
    table.click_on_square(1)
    table.click_on_square(3)          # not a corner
    table.double()                    # 4.0 on corner 1
    table.double()                    # would be 8.0: refused
    table.select_chip(0.3, 50)        # no such chip
    table.click_on_square(7)
    assert table.current.bets == {1: 400}
    assert [why for _, _, why in table.current.refused] == [
        "not a corner", "over the corner limit", "no chip selected"]
    assert table.bankroll == 4600


def test_round_pays_8_to_1_and_repeat_puts_it_back(practice):
    table = practice(seed=1, bankroll=100)
    table.select_chip(1, 100)
    for square in range(1, 33):
        if practice_table.is_corner(square):
            table.click_on_square(square)
    assert table.bet_time_closed() and table.can_I_bet()
    spun = table.rounds[-1]
    number = table.result_check()
    winners = [s for s in spun.bets if number in practice_table.covered(s)]
    assert spun.number == number and spun.payout == 900 * len(winners)
    assert table.current.bets == {}
    table.repeat()
    assert table.current.bets == spun.bets


def test_phases_wait_on_the_virtual_clock(practice):
    table = practice(betting_seconds=10, spin_seconds=5, result_seconds=5)
    start = table.clock.time()
    assert table.can_I_bet()
    table.clock.sleep(9)              # too little of the window left
    assert table.can_I_bet() and table.clock.time() == start + 20
    assert table.bet_time_closed() and table.clock.time() == start + 30
    table.result_check()
    assert table.clock.time() == start + 35


@pytest.mark.parametrize("seconds, text", [(0, "00:00:00"), (59, "00:00:59"), (3725, "01:02:05")])
def test_format_time(seconds, text):
    assert Spinmate.format_time(seconds) == text


def play(seed, base_unit, **settings):
    table = settings.pop("table")
    random.seed(seed)
    Tessaro.Tessaro_Strategy("casino", "table", "EUR", base_unit, 100, 30, 80, None,
                             "player@practice.example", "v", False)
    return table


def last_row(folder):
    with open(os.path.join(folder, "sessions.csv"), newline="") as file:
        return list(csv.reader(file))[-1]


@pytest.mark.parametrize("base_unit", [1, 0.5, 0.1])
def test_book_and_table_agree_over_many_sessions(practice, tmp_path, base_unit):
    """Every stake is made exactly by the chips and no limit is reached, so the
    table must end every session with the strategy's book balance, each round
    spread in equal parts over 2, 4 or 5 corners."""
    layouts = []
    for seed in range(70):
        table = practice(seed=seed, bankroll=100, chips=(0.1,) + tuple(range(1, 10)),
                         limits=(10**6,) * 7)
        table.listeners.append(lambda spun: layouts.append(spun.bets))
        play(seed, base_unit, table=table)
        assert not table.refused
        assert table.bankroll / 100 == pytest.approx(float(last_row(tmp_path)[6]), abs=1e-9)
    assert len(layouts) > 500
    assert all(len(bets) in (2, 4, 5) and len(set(bets.values())) == 1 for bets in layouts)


@pytest.mark.parametrize("base_unit", [0, 0.001, 0.002])
def test_a_first_stake_of_zero_ends_the_session_at_once(practice, tmp_path, base_unit):
    # A stake of round(2 * base_unit, 2) = 0 never moves the balance: no
    # round on the table, no time passes, and the end comes once: a tie.
    table = practice(seed=1)
    start = table.clock.time()
    Tessaro.Tessaro_Strategy("casino", "table", "EUR", base_unit, 100, 20, 50, None,
                             "player@practice.example", "v", True)
    assert table.rounds == [] and not table.refused and table.clock.time() == start
    with open(tmp_path / "balances.csv", newline="") as file:
        assert list(csv.reader(file)) == [["0"], ["100"]]
    with open(tmp_path / "sessions.csv", newline="") as file:
        (row,) = list(csv.reader(file))
    assert row[3:] == [str(base_unit), "100", "20", "100", "Tied", "00:00:00"]
    (mail_file,) = os.listdir(tmp_path / "outbox")
    with open(tmp_path / "outbox" / mail_file, "rb") as file:
        assert "Tied" in email.message_from_binary_file(file, policy=email.policy.default)[
            "Subject"]
    assert sorted(os.listdir(tmp_path)) == ["balances.csv", "live_stats.svg", "outbox",
                                            "sessions.csv"]
    caption = next(e for e in ElementTree.parse(tmp_path / "live_stats.svg").iter()
                   if e.get("class") == "caption")
    assert caption.text == "Tessaro: session ended without a spin, balance 100.00"


def run_demo(tmp_path, *options):
    env = dict(os.environ)
    result = subprocess.run([sys.executable, os.path.join(PRACTICE, "demo.py"),
                             "--output", str(tmp_path), "--goal", "10", *options],
                            capture_output=True, text=True, env=env, timeout=300)
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_demo_writes_the_page_series_row_chart_and_mail(tmp_path):
    out = run_demo(tmp_path, "--seed", "3")
    assert "+ <option value=\"Tessaro\">Tessaro</option>" in out
    assert "Best base unit:" in out and "spin   1: level 1" in out
    assert "(they agree)" in out
    with open(tmp_path / "balances.csv", newline="") as file:
        spins, balances = list(csv.reader(file))
    assert spins[0] == "0" and len(spins) == len(balances) and float(balances[0]) == 100
    row = last_row(tmp_path)
    assert len(row) == 9 and row[2] == "Tessaro" and row[7] in ("Won", "Lost", "Table Limit", "Tied")
    assert row[7] in out
    ElementTree.parse(tmp_path / "live_stats.svg")
    (mail_file,) = os.listdir(tmp_path / "outbox")
    with open(tmp_path / "outbox" / mail_file, "rb") as file:
        mail = email.message_from_binary_file(file, policy=email.policy.default)
    assert mail["From"] == "support@tessaro.example"
    assert mail["To"] == "player@practice.example"
    assert row[7] in mail["Subject"]
    assert f"Final balance: {row[6]} EUR" in mail.get_content()


def test_demo_reports_refused_chips_and_the_difference(tmp_path):
    out = run_demo(tmp_path, "--corner-limit", "2.5", "--base-unit", "1", "--seed", "5")
    assert "Chips refused by the table:" in out and "over the corner limit" in out
    assert "table differs by" in out
