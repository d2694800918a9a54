"""Whole live sessions against the recording host: every host call, wait and
draw in order, the progression through levels and cycles, the report."""

import pytest
import traced
from support import Chooser, play

import Tessaro

CT = "'c', 't'"


# Expected trace lines, built the way the table sees a round.
def draw(permute_order=(1, 7, 13, 19, 25, 31)):
    return [f"choice([{n}, {n + 1}])" for n in permute_order] + ["choice([0, 1])"]


def chips(amount, balance, squares):
    lines = []
    for square in squares:
        lines += [
            f"click_at_base_unit({CT}, 'EUR', {amount!r}, {balance!r}, 100, 'v')",
            f"click_on_square({CT}, {square})",
            "sleep(0.01)",
        ]
    return lines


def breakdown(amount):
    return [f"find_best_combination({CT}, 'EUR', {amount!r}, 'v')"]


def button(name):
    return [f"click_at_{name}({CT}, 100, 'v')", "sleep(0.05)"]


def settle():
    return ["sleep(1)", f"bet_time_closed({CT})"]


def spin():
    return [f"can_I_bet({CT})", f"result_check({CT}, 1)"]


def report(spins, balances, row_tail, live):
    lines = []
    if live:
        lines += [f"update_graph('Tessaro', {spins!r}, {balances!r}, 0)", "keep_alive()"]
    lines += [
        "format_time(59)",
        f"save_balance({spins!r})",
        f"save_balance({balances!r})",
        f"save_data(['05/03/2026', 'c', 'Tessaro', {row_tail}])",
    ]
    return lines


def test_a_session_through_every_level_and_both_ways_round(table):
    # Loss at level 1 (98), loss at level 2 (90), a level 3 win on 1 that
    # closes the cycle (75 + 27.0 = 102.0); the next cycle plays the third
    # dozen at level 1 and wins on 25: 100.0 + 9.0 = 109.0 reaches the goal.
    table.script["result_check"] = [0, 0, 1, 25]
    assert play(live=True) is None
    expected = (
        [
            f"max_bets({CT})",
            f"is_light({CT})",
            "LiveGraph('Live Stats', 'Tessaro', 'assets/Spinmate_logo.ico', 100)",
            "update_graph('Tessaro', [0], [100], 0)",
            "keep_alive()",
            f"can_I_bet({CT})",
        ]
        + draw()
        + breakdown(1.0)
        + chips(1.0, 100, [1, 7])
        + settle()
        + spin()
        + [f"can_I_bet({CT})", "update_graph('Tessaro', [0, 1], [100, 98], 8)", "keep_alive()"]
        + breakdown(1.0)
        + button("repeat")
        + chips(1.0, 98, [13, 19])
        + button("double")
        + settle()
        + spin()
        + [
            f"can_I_bet({CT})",
            "update_graph('Tessaro', [0, 1, 2], [100, 98, 90], 15.0)",
            "keep_alive()",
        ]
        + breakdown(1.0)
        + button("repeat")
        + chips(1.0, 90, [1, 7, 13, 19])
        + breakdown(3.0)
        + chips(3.0, 90, [25])
        + settle()
        + spin()
        + [
            f"can_I_bet({CT})",
            "update_graph('Tessaro', [0, 1, 2, 3], [100, 98, 90, 102.0], 2)",
            "keep_alive()",
        ]
        + draw()
        + breakdown(1.0)
        + chips(1.0, 102.0, [25, 31])
        + settle()
        + spin()
        + report(
            [0, 1, 2, 3, 4],
            [100, 98, 90, 102.0, 109.0],
            "1, 100, 5, 109.0, 'Won', '59s'",
            live=True,
        )
        + [
            "send_email('c', 't', 'to@x', 'Won', 'EUR', 1, 100, 109.0, 5, '59s', 'Tessaro', "
            "from_addr='support@tessaro.example')",
            "run()",
        ]
    )
    assert table.trace == expected


def test_level_3_win_that_leaves_the_cycle_open_repeats_only(table):
    # Stakes 2, 8, 15.0 lost (75), then 4.0, 16.0 lost (55) and 30.0 at level
    # 3 (25.0): a win on 25 gives 25.0 + 9 * 6.0 = 79.0, short of 100 by more
    # than one unit, so the cycle stays open and the next level 3 pass only
    # presses repeat.
    table.script["result_check"] = [0, 0, 0, 0, 0, 25, 0]
    play(goal=50, max_loss=100)
    reads = [i for i, line in enumerate(table.trace) if line.startswith("result_check")]
    assert table.trace[reads[5] + 1 : reads[6] + 1] == (
        [f"can_I_bet({CT})"] + button("repeat") + settle() + spin()
    )
    assert "'Lost'" in table.trace[-2]


def test_level_3_one_unit_short_closes_the_cycle(table):
    # 98 and 90 after two losses; a level 3 pass whose betting never closes
    # debits 15.0 (75.0); the win on 25 gives 60.0 + 27.0 = 87.0 (open, so the
    # next pass repeats), and the repeated win gives 72.0 + 27.0 = 99.0: one
    # unit short of 100, which closes the cycle: new squares, stake 2 again.
    table.script["result_check"] = [0, 0, 25, 25, 0]
    table.script["bet_time_closed"] = [True, True, False, True, True]
    play(goal=50, max_loss=60)
    reads = [i for i, line in enumerate(table.trace) if line.startswith("result_check")]
    after_close = table.trace[reads[3] + 1 : reads[3] + 11]
    assert after_close == (
        [f"can_I_bet({CT})"] + draw()[:7] + breakdown(1.0) + chips(1.0, 99.0, [25])[:1]
    )
    assert table.trace[-2].endswith("'Lost', '59s'])")


@pytest.mark.parametrize(
    "answers, expected",
    [
        (
            [True, True, True, False],
            [
                "is_light",
                "mute",
                "speak_message",
                "sleep(7)",
                "speak_message",
                "is_light",
                "is_light",
                "is_light",
            ],
        ),
        ([False], ["is_light"]),
    ],
)
def test_wait_while_the_table_is_not_ready(table, answers, expected):
    table.script["is_light"] = answers
    table.script["max_bets"] = [(0, 0, 0, 0)]  # no round at all
    play()
    names = [
        line.split("(")[0] if not line.startswith("sleep") else line
        for line in table.trace[1 : 1 + len(expected)]
    ]
    assert names == expected
    assert table.trace[1 + len(expected)].startswith("format_time")


def test_closed_table_still_debits_every_pass(table):
    # Bets never open: nothing drawn or placed, the stake of 2 debited in every
    # pass until it no longer fits the loss limit of 6 (100 -> 94 after three).
    table.script["can_I_bet"] = [False]
    table.script["bet_time_closed"] = [False]
    play(max_loss=6)
    passes = [f"can_I_bet({CT})", "sleep(1)", f"bet_time_closed({CT})"]
    assert table.trace[2:-5] == passes * 3
    assert "94, 'Lost'" in table.trace[-2]


def test_spin_not_read_when_betting_has_not_closed(table):
    table.script["bet_time_closed"] = [False, True]
    table.script["result_check"] = [1]
    play(goal=5)
    # The first pass places level 1 and ends at bet_time_closed; the second
    # places level 1 again (98 on the book), and its spin wins: 96 + 9.0.
    assert table.trace.count(f"result_check({CT}, 1)") == 1
    assert table.trace.count(f"find_best_combination({CT}, 'EUR', 1.0, 'v')") == 2
    assert "105.0, 'Won'" in table.trace[-2]


@pytest.mark.parametrize(
    "money, max_bets, results, row_tail",
    [
        # goal 0: the loop never runs; the series hold the one point.
        (dict(goal=0), (1, 2, 3, 100), [0], "1, 100, 0, 100, 'Won', '59s'"),
        # The loss limit smaller than the first stake, balance untouched: Tied.
        (dict(goal=10, max_loss=1), (1, 2, 3, 100), [0], "1, 100, 10, 100, 'Tied', '59s'"),
        # ... or Table Limit when half the stake is over the corner limit.
        (dict(goal=10, max_loss=1), (1, 2, 3, 0.5), [0], "1, 100, 10, 100, 'Table Limit', '59s'"),
        # A sixth of the first stake over the limit: no round, Table Limit.
        (dict(base_unit=10), (1, 2, 3, 3), [0], "10, 100, 5, 100, 'Table Limit', '59s'"),
        # Lost: stakes 2, 8 and 15.0 lost, 4.0 no longer fits a loss limit of 26.
        (dict(max_loss=26), (1, 2, 3, 100), [0], "1, 100, 5, 75.0, 'Lost', '59s'"),
        # Money values are rounded to 2 places once, at set-up.
        (
            dict(initial_balance=100.004, goal=0.006),
            (1, 2, 3, 100),
            [1],
            "1, 100.0, 0.01, 107.0, 'Won', '59s'",
        ),
    ],
)
def test_outcome_word_and_summary_row(table, money, max_bets, results, row_tail):
    table.script["max_bets"] = [max_bets]
    table.script["result_check"] = results
    play(**money)
    assert table.trace[-2] == f"save_data(['05/03/2026', 'c', 'Tessaro', {row_tail}])"
    assert table.trace[-1].startswith("send_email(")


@pytest.mark.parametrize("live", [False, True])
@pytest.mark.parametrize("base_unit", [0, 0.001, 0.002])
def test_a_first_stake_of_zero_plays_no_round(table, base_unit, live):
    # round(2 * base_unit, 2) is 0 or 0.0: the stake would never move the
    # balance, and the loop would pass its tests for ever. The session goes
    # straight to its end, once, and the balance it leaves untouched is a tie.
    play(base_unit=base_unit, live=live)
    window = (
        [
            "LiveGraph('Live Stats', 'Tessaro', 'assets/Spinmate_logo.ico', 100)",
            "update_graph('Tessaro', [0], [100], 0)",
            "keep_alive()",
        ]
        if live
        else []
    )
    assert table.trace == (
        [f"max_bets({CT})", f"is_light({CT})"]
        + window
        + report([0], [100], f"{base_unit!r}, 100, 5, 100, 'Tied', '59s'", live=live)
        + [
            f"send_email('c', 't', 'to@x', 'Tied', 'EUR', {base_unit!r}, 100, 100, 5, '59s', "
            "'Tessaro', from_addr='support@tessaro.example')"
        ]
        + (["run()"] if live else [])
    )


@pytest.mark.parametrize(
    "base_unit, doubled, stake, floor",
    [(0, "int:0", "int:0", "int:50"), (0.001, "float:0.002", "float:0.0", "float:50.0")],
)
def test_a_first_stake_of_zero_is_told_by_one_comparison(table, base_unit, doubled, stake, floor):
    # Python's arithmetic of such a session, operation by operation: the
    # set-up, the three loop tests that all pass, the one comparison of the
    # stake with 0 that ends the loop before its first pass, and the outcome
    # rules of the end (the loss rule stops at its first comparison).
    money = {
        name: traced.Traced(value)
        for name, value in dict(
            base_unit=base_unit, initial_balance=100, goal=5, max_loss=50
        ).items()
    }
    traced.log.clear()
    play(**money)
    assert traced.log == [
        "round int:100 2",
        "round int:50 2",
        "round int:5 2",
        f"mul int:2 {traced._show(base_unit)}",
        f"round {doubled} 2",
        "sub int:100 int:50",
        f"round {stake} 2",
        f"add int:50 {stake}",
        f"ge int:100 {floor}",
        "add int:100 int:5",
        "lt int:100 int:105",
        f"truediv {stake} int:6",
        "round float:0.0 2",
        "le float:0.0 int:100",
        f"eq {stake} int:0",
        "add int:100 int:5",
        "ge int:100 int:105",
        "sub int:100 int:50",
        f"round {stake} 2",
        f"add int:50 {stake}",
        f"lt int:100 {floor}",
        f"truediv {stake} int:2",
        "round float:0.0 2",
        "gt float:0.0 int:100",
    ]
    assert [line.split("(")[0] for line in table.trace] == [
        "max_bets",
        "is_light",
        "format_time",
        "save_balance",
        "save_balance",
        "save_data",
        "send_email",
    ]
    assert "'Tied'" in table.trace[-1]


def test_the_smallest_stake_that_moves_the_balance_plays(table):
    # round(2 * 0.004, 2) is 0.01: a round is played, and its win at level 1
    # (100 - 0.01 + 9 * 0.01) reaches the goal of 0.05.
    table.script["result_check"] = [1]
    play(base_unit=0.004, goal=0.05)
    assert table.trace.count(f"result_check({CT}, 1)") == 1
    assert table.trace[-2] == (
        "save_data(['05/03/2026', 'c', 'Tessaro', 0.004, 100, 0.05, 100.08, 'Won', '59s'])"
    )


def test_draw_the_other_way_round_and_last_items(table, module_globals):
    module_globals.random = Chooser(table.trace, pick=-1)
    table.script["result_check"] = [2, 0, 0, 1]
    play(goal=10)
    # Last items: squares 2 and 8 at level 1, index 1 clicks 8 first.
    first_clicks = [line for line in table.trace if line.startswith("click_on_square")][:2]
    assert first_clicks == [f"click_on_square({CT}, 8)", f"click_on_square({CT}, 2)"]
    # After the close the third dozen pair [26, 32] is the level 1 pair.
    second_cycle = table.trace[table.trace.index("choice([0, 1])", 20) :]
    clicks = [line for line in second_cycle if line.startswith("click_on_square")][:2]
    assert clicks == [f"click_on_square({CT}, 32)", f"click_on_square({CT}, 26)"]


def test_chip_breakdown_of_several_values(table):
    table.script["find_best_combination"] = lambda *args: {5: 2, 1: 3}
    table.script["result_check"] = [1]
    play(goal=7)
    first_square = table.trace[
        table.trace.index(f"find_best_combination({CT}, 'EUR', 1.0, 'v')") + 1 :
    ][:12]
    assert [line.split("(")[0] for line in first_square] == [
        "click_at_base_unit",
        "click_on_square",
        "sleep",
        "click_on_square",
        "sleep",
        "click_at_base_unit",
        "click_on_square",
        "sleep",
        "click_on_square",
        "sleep",
        "click_on_square",
        "sleep",
    ]


def test_sender_address_setting(table, monkeypatch):
    table.script["result_check"] = [1]
    monkeypatch.setenv("TESSARO_FROM_ADDR", "desk@casino.example")
    play(goal=7)
    assert table.trace[-1].endswith("from_addr='desk@casino.example')")
    assert "TESSARO_FROM_ADDR" not in vars(Tessaro)


def test_the_window_and_the_store_get_the_sessions_own_lists(table):
    seen = []
    table.script["update_graph"] = lambda label, xs, ys, stake: seen.append((xs, ys))
    table.script["save_balance"] = lambda values: seen.append(values)
    table.script["result_check"] = [0, 1]
    play(goal=5, live=True)
    (first_x, first_y), *updates, saved_x, saved_y = seen
    assert first_x == [0] and first_y == [100]
    assert all(xs is saved_x and ys is saved_y for xs, ys in updates)
    assert saved_x == [0, 1, 2] and saved_y == [100, 98, 108.0]
