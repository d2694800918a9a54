"""The practice table: its chips, limits and phases, book against table over
many whole sessions, a first stake of zero and the smallest stake that
moves the balance, and the live chart following the session spin by spin."""

import csv
import email
import email.policy
import logging
import os
import random
import xml.etree.ElementTree as ElementTree

import pytest
from support import last_row, load_practice

import Tessaro

practice_table = load_practice("practice_table")
Spinmate = load_practice("Spinmate")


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
    table.click_on_square(3)  # not a corner
    table.double()  # 4.0 on corner 1
    table.double()  # would be 8.0: refused
    table.select_chip(0.3, 50)  # no such chip
    table.click_on_square(7)
    assert table.current.bets == {1: 400}
    assert [why for _, _, why in table.current.refused] == [
        "not a corner",
        "over the corner limit",
        "no chip selected",
    ]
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
    table.clock.sleep(9)  # too little of the window left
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
    Tessaro.Tessaro_Strategy(
        "casino",
        "table",
        "EUR",
        base_unit,
        100,
        30,
        80,
        None,
        "player@practice.example",
        "v",
        False,
    )
    return table


@pytest.mark.parametrize("base_unit", [1, 0.5, 0.1])
def test_book_and_table_agree_over_many_sessions(practice, tmp_path, base_unit):
    """Every stake is made exactly by the chips and no limit is reached, so the
    table must end every session with the strategy's book balance, each round
    spread in equal parts over 2, 4 or 5 corners."""
    layouts = []
    for seed in range(70):
        table = practice(
            seed=seed, bankroll=100, chips=(0.1,) + tuple(range(1, 10)), limits=(10**6,) * 7
        )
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
    Tessaro.Tessaro_Strategy(
        "casino", "table", "EUR", base_unit, 100, 20, 50, None, "player@practice.example", "v", True
    )
    assert table.rounds == [] and not table.refused and table.clock.time() == start
    with open(tmp_path / "balances.csv", newline="") as file:
        assert list(csv.reader(file)) == [["0"], ["100"]]
    with open(tmp_path / "sessions.csv", newline="") as file:
        (row,) = list(csv.reader(file))
    assert row[3:] == [str(base_unit), "100", "20", "100", "Tied", "00:00:00"]
    (mail_file,) = os.listdir(tmp_path / "outbox")
    with open(tmp_path / "outbox" / mail_file, "rb") as file:
        assert (
            "Tied" in email.message_from_binary_file(file, policy=email.policy.default)["Subject"]
        )
    assert sorted(os.listdir(tmp_path)) == [
        "balances.csv",
        "live_stats.svg",
        "outbox",
        "sessions.csv",
    ]
    caption = next(
        e
        for e in ElementTree.parse(tmp_path / "live_stats.svg").iter()
        if e.get("class") == "caption"
    )
    assert caption.text == "Tessaro: session ended without a spin, balance 100.00"


def test_the_smallest_stake_that_moves_the_balance_plays_on(practice, tmp_path):
    # round(2 * 0.004, 2) is 0.01: unlike a first stake of zero, the session
    # plays its rounds on the table's clock until it reaches the goal.
    table = practice(seed=1, chips=(0.01, 0.1, 1))
    start = table.clock.time()
    Tessaro.Tessaro_Strategy(
        "casino", "table", "EUR", 0.004, 100, 0.05, 1, None, "player@practice.example", "v", False
    )
    assert table.rounds and table.clock.time() > start
    assert last_row(tmp_path)[7] == "Won"


def test_the_live_chart_follows_the_session_spin_by_spin(practice, tmp_path, monkeypatch):
    # Every caption the strategy's updates write, in order: the set-up's
    # first point, a line per spin with its stake, and the end once.
    table = practice(seed=3)
    window = Tessaro.Live_Graph.LiveGraph
    captions = []
    monkeypatch.setattr(window, "_write", lambda self: captions.append(self._caption()))
    Tessaro.Tessaro_Strategy(
        "casino", "table", "EUR", 1, 100, 20, 50, None, "player@practice.example", "v", True
    )
    spins = len(table.rounds)
    assert spins > 1 and captions[:2] == ["Tessaro: no spins yet, balance 100.00"] * 2
    middle = captions[2:-2]
    assert [c.split(",")[0] for c in middle] == [f"Tessaro: spin {n}" for n in range(1, spins)]
    assert all(", stake " in c for c in middle)
    assert captions[-2] == captions[-1]
    assert captions[-1].startswith(f"Tessaro: session ended after spin {spins}, balance ")
