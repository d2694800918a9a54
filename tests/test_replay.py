"""The replay of recorded spins: session by session against the simulator
itself and against the rule written out in Python, the spins taken from any
buffer of bytes, and the summary's expected figures against the planner's."""

import array
import itertools
import math
import random
import re
import signal

import numpy as np
import planner_model
import pytest
from conftest import ScriptedRandom
from hypothesis import given, settings
from hypothesis import strategies as st
from support import TIMER_SIGNAL, set_timer

import Tessaro
from tessaro_planner.figures.plan import plan
from tessaro_planner.settings.rules import PlanError, Settings
from tessaro_planner.spins.history import p_run_at_least, summarize
from tessaro_planner.spins.replay import SessionRecord, replay, replay_arrays
from tessaro_planner.views.history_report import summary_lines

# The numbers that win at levels 1 to 3 under each rule: the simulator's six
# squares, and the live rule's five as the planner plays them (1, 7, 13, 19, 25).
LEVEL_1 = {1, 2, 4, 5, 7, 8, 10, 11}
LEVEL_2 = LEVEL_1 | {13, 14, 16, 17, 19, 20, 22, 23}
WINNING = {
    "simulator": (LEVEL_1, LEVEL_2, LEVEL_2 | {25, 26, 28, 29, 31, 32, 34, 35}),
    "live": (LEVEL_1, LEVEL_2, LEVEL_2 | {25, 26, 28, 29}),
}


def outcome_word(rule, state, initial, goal, max_loss, max_corner):
    """The live session's outcome word for a session that stopped at `state`."""
    balance, _, bet_amount, _ = state
    if balance >= initial + goal:
        return "Won"
    if balance < initial - max_loss + round(bet_amount, 2) and balance != initial:
        return "Lost"
    if rule == "live" and max_corner is not None and round(bet_amount / 2, 2) > max_corner:
        return "Table Limit"
    return "Tied"


def replayed_in_python(spins, rule, base_unit, initial, goal, max_loss, max_corner):
    """The sessions back to back on `spins`, the rule's Python arithmetic
    move by move: (outcome, spins, net, first spin) per session."""
    initial, max_loss, goal = round(initial, 2), round(max_loss, 2), round(goal, 2)
    out, at = [], 0
    while at < len(spins):
        first = at
        state = (initial, initial, round(2 * base_unit, 2), 1)
        ended = planner_model.ending(rule, state, initial, goal, max_loss, max_corner)
        if ended is not None:
            raise ValueError("a session stops before its first spin")
        while ended is None and at < len(spins):
            won = spins[at] in WINNING[rule][state[3] - 1]
            state = planner_model.after_spin(rule, base_unit, state, won)
            at += 1
            ended = planner_model.ending(rule, state, initial, goal, max_loss, max_corner)
        word = (
            "unfinished"
            if ended is None
            else outcome_word(rule, state, initial, goal, max_loss, max_corner)
        )
        out.append((word, at - first, round(state[0] - initial, 2), first))
    return out


def as_tuples(records):
    return [(r.outcome, r.spins, r.net, r.first_spin) for r in records]


def simulated(spins, money):
    """Tessaro_Simulator on scripted spins: its answer, or None when it
    asked for more spins than there are, and the spins it drew."""
    stand_in = ScriptedRandom(spins)
    saved = Tessaro.random
    Tessaro.random = stand_in
    try:
        answer = Tessaro.Tessaro_Simulator(*money)
    except LookupError:
        answer = None
    finally:
        Tessaro.random = saved
    return answer, len(stand_in.calls)


# Money settings of short sessions (a few to a few hundred spins), ints and
# floats as the Host application passes them.
base_units = st.sampled_from([1, 2, 0.5, 0.25, 1.5, 0.1, 3, 0.05, 2.35, 0.01])
amounts = st.one_of(
    st.integers(1, 300), st.floats(0.01, 300).map(lambda x: round(x, 3)), st.just(50)
)


def spin_sequences(most=600):
    return st.one_of(
        st.lists(st.integers(0, 36), max_size=most),
        # Long runs of losses and of wins, which climb and close cycles.
        st.lists(st.sampled_from([0, 3, 1, 13, 25, 31, 36]), max_size=most),
    )


class TestAgainstTheSimulator:
    @settings(max_examples=300, deadline=None)
    @given(base_units, amounts, amounts, amounts, spin_sequences())
    def test_session_by_session(self, base_unit, initial, goal, max_loss, spins):
        money = (base_unit, initial, goal, max_loss)
        try:
            records = replay(
                bytes(spins),
                rule="simulator",
                base_unit=base_unit,
                settings=Settings(initial, goal, max_loss),
            )
        except PlanError as error:
            # Refused only when a session would stop before its first spin.
            assert "before its first spin" in str(error)
            assert simulated([], money)[1] == 0
            return
        assert sum(r.spins for r in records) == len(spins)
        for r in records:
            answer, drawn = simulated(spins[r.first_spin :], money)
            if r.outcome == "unfinished":
                assert r is records[-1]
                assert answer is None and drawn == r.spins + 1
            else:
                assert (answer, drawn) == ("yes" if r.outcome == "Won" else "no", r.spins)
                assert r.outcome in ("Won", "Lost", "Tied")

    def test_a_long_history_of_the_real_generator(self):
        rng = random.Random(17)
        spins = [rng.randint(0, 36) for _ in range(20_000)]
        money = (1, 100, 30, 40)
        records = replay(
            bytes(spins), rule="simulator", base_unit=1, settings=Settings(100, 30, 40)
        )
        assert len(records) > 500
        for r in records[:-1]:
            assert simulated(spins[r.first_spin :], money) == (
                "yes" if r.outcome == "Won" else "no",
                r.spins,
            )


class TestAgainstTheRuleInPython:
    @settings(max_examples=300, deadline=None)
    @given(
        st.sampled_from(["simulator", "live"]),
        base_units,
        amounts,
        amounts,
        amounts,
        st.one_of(st.none(), st.sampled_from([1, 2.5, 4, 10, 0.5])),
        spin_sequences(),
    )
    def test_every_session(self, rule, base_unit, initial, goal, max_loss, corner, spins):
        s = Settings(initial, goal, max_loss, rule, corner)
        try:
            records = replay(bytes(spins), rule=rule, base_unit=base_unit, settings=s)
        except PlanError as error:
            assert "before its first spin" in str(error)
            start = round(initial, 2)
            state = (start, start, round(2 * base_unit, 2), 1)
            limit = corner if rule == "live" else None
            assert planner_model.ending(
                rule, state, start, round(goal, 2), round(max_loss, 2), limit
            )
            return
        expected = replayed_in_python(
            spins, rule, base_unit, initial, goal, max_loss, corner if rule == "live" else None
        )
        assert as_tuples(records) == expected

    @pytest.mark.parametrize(
        "money, spins, expected",
        [
            # Stakes 2, 8, 18.0: three losses leave 72, where 4.0 no longer
            # fits a loss limit of 28; the next session starts afresh.
            ((1, 100, 7, 28), [0, 0, 0, 0], [("Lost", 3, -28.0, 0), ("unfinished", 1, -2.0, 3)]),
            # A level 1 win: 98 + 9 * 1.0 = 107 reaches the goal of 7.
            ((1, 100, 7, 28), [1, 1], [("Won", 1, 7.0, 0), ("Won", 1, 7.0, 1)]),
            ((1, 100, 7, 28), [], []),
            # Stopped by the loss limit right on the initial balance: a tie.
            (
                (0.5, 100, 100, 5),
                [0, 13, 1, 1, 13, 13, 0, 0, 0, 1, 0, 0, 13, 1],
                [("Tied", 11, 0.0, 0), ("unfinished", 3, 7.5, 11)],
            ),
        ],
    )
    def test_by_hand(self, money, spins, expected):
        base_unit, *rest = money
        records = replay(
            bytes(spins), rule="simulator", base_unit=base_unit, settings=Settings(*rest)
        )
        assert as_tuples(records) == expected
        assert as_tuples(records) == replayed_in_python(spins, "simulator", *money, None)

    def test_the_table_limit_ends_a_live_session(self):
        # Stakes 2, 8, then 15.0: its sixth 2.5 is over a corner limit of 2.
        s = Settings(100, 50, 50, "live", 2)
        records = replay(bytes([0, 0, 0]), rule="live", base_unit=1, settings=s)
        assert as_tuples(records) == [("Table Limit", 2, -10.0, 0), ("unfinished", 1, -2.0, 2)]


class TestSpins:
    SPINS = [0, 1, 36, 13, 5, 0, 0, 0, 25, 31, 2]

    @pytest.mark.parametrize(
        "make",
        [
            bytes,
            bytearray,
            lambda s: array.array("B", s),
            lambda s: np.array(s, dtype=np.uint8),
            lambda s: memoryview(bytes(s)),
        ],
        ids=["bytes", "bytearray", "array", "numpy", "memoryview"],
    )
    def test_any_buffer_of_bytes(self, make):
        s = Settings(100, 10, 50)
        assert replay(make(self.SPINS), rule="simulator", base_unit=1, settings=s) == replay(
            bytes(self.SPINS), rule="simulator", base_unit=1, settings=s
        )

    @pytest.mark.parametrize(
        "spins, message",
        [
            (bytes([1, 2, 37]), "spin 2 is 37, not a number of the wheel (0 to 36)"),
            (bytes([255]), "spin 0 is 255"),
            (array.array("i", [1, 2]), "unsigned bytes, not one of format i"),
            (np.array([1, 2], dtype=np.int8), "unsigned bytes, not one of format b"),
            ("0 1 2", "a bytes-like object is required"),
        ],
    )
    def test_refused(self, spins, message):
        with pytest.raises((PlanError, TypeError), match=re.escape(message)):
            replay(spins, rule="simulator", base_unit=1, settings=Settings(100, 10, 50))

    def test_a_non_contiguous_view_is_refused(self):
        with pytest.raises((PlanError, BufferError, TypeError, ValueError)):
            replay(
                np.zeros(10, dtype=np.uint8)[::2],
                rule="simulator",
                base_unit=1,
                settings=Settings(100, 10, 50),
            )

    @pytest.mark.parametrize(
        "money, message",
        [
            ((100, 50, 1), "before its first spin"),  # the first stake beyond the loss limit
            ((100, 0, 50), "goal"),
        ],
    )
    def test_settings_without_a_spin_are_refused(self, money, message):
        with pytest.raises(PlanError, match=message):
            replay(bytes([1, 2]), rule="simulator", base_unit=1, settings=Settings(*money))


def records_of(nets, outcome="Lost"):
    first, out = 0, []
    for net in nets:
        word = "Won" if net > 0 else outcome
        out.append(SessionRecord(word, 3, net, first))
        first += 3
    return out


SMALL = Settings(100, 10, 20)


class TestSummary:
    @pytest.mark.parametrize(
        "nets, run, run_at, worst, worst_sessions, drawdown, after",
        [
            ([10, -5, -5, 10, -20, -3], 2, 1, 23.0, (4, 5), 13.0, 5),
            ([-20, 10, 10, 10], 1, 0, 20.0, (0, 0), 20.0, 0),
            ([10, 10], 0, None, 0.0, None, 0.0, None),
            ([10, -20, -20, 10, 10, 10, 10, -5], 2, 1, 40.0, (1, 2), 30.0, 2),
        ],
    )
    def test_the_history(self, nets, run, run_at, worst, worst_sessions, drawdown, after):
        s = summarize(records_of(nets), rule="simulator", base_unit=1, settings=SMALL)
        assert (s.longest_losing_run, s.losing_run_at) == (run, run_at)
        assert (s.worst_loss, s.worst_loss_sessions) == (worst, worst_sessions)
        assert (s.drawdown, s.drawdown_after) == (drawdown, after)
        assert s.net == round(sum(nets), 2)
        assert s.sessions == len(nets)

    def test_the_unfinished_session_is_left_out(self):
        records = records_of([10, -20]) + [SessionRecord("unfinished", 2, -50.0, 6)]
        s = summarize(records, rule="simulator", base_unit=1, settings=SMALL)
        assert (s.sessions, s.net, s.spins) == (2, -10.0, 6)
        assert s.unfinished == records[-1]
        assert any("unfinished" in line for line in summary_lines(s))

    @pytest.mark.parametrize(
        "records",
        [
            [SessionRecord("yes", 1, 1.0, 0)],
            [SessionRecord("unfinished", 1, 1.0, 0), SessionRecord("Won", 1, 10.0, 1)],
        ],
    )
    def test_bad_records(self, records):
        with pytest.raises(ValueError, match="not an outcome"):
            summarize(records, rule="simulator", base_unit=1, settings=SMALL)

    @pytest.mark.parametrize(
        "rule, base_unit, money, corner",
        [("simulator", 1, (100, 10, 20), None), ("live", 0.5, (60, 30, 20), 4)],
    )
    def test_the_expected_figures_are_the_planners(self, rule, base_unit, money, corner):
        settings = Settings(*money, rule, corner)
        rng = np.random.default_rng(5)
        spins = rng.integers(0, 37, size=30_000, dtype=np.uint8)
        records = replay(spins, rule=rule, base_unit=base_unit, settings=settings)
        s = summarize(records, rule=rule, base_unit=base_unit, settings=settings)
        row = plan([base_unit], settings, method="exact").rows[0]
        e = s.expected
        assert e is not None
        assert e.p_goal == row.p_goal.value
        assert e.p_loss_limit == row.p_loss_limit.value
        table = row.p_table_limit
        assert e.p_table_limit == (table.value if table is not None else None)
        assert e.mean_spins == row.mean_spins.value
        start = round(money[0], 2)
        assert e.mean_net == pytest.approx(row.mean_final_balance.value - start, abs=1e-9)
        # The history's z-scores and p-values follow from those figures.
        n = s.sessions
        wins = s.by_outcome["Won"]
        sd = math.sqrt(n * e.p_goal * (1 - e.p_goal))
        assert e.wins_z == pytest.approx((wins - n * e.p_goal) / sd)
        assert e.net_z == pytest.approx((s.net - n * e.mean_net) / (math.sqrt(n) * e.sd_net))
        assert 0 < e.net_p_low < 1 and 0 < e.wins_p_low < 1
        # Played on fair spins: nothing stands out.
        assert abs(e.wins_z) < 4 and abs(e.net_z) < 4

    def test_unlucky_spins_are_told(self):
        # Spins that never win: every session lost.
        spins = bytes([0, 3, 6, 9] * 500)
        records = replay(spins, rule="simulator", base_unit=1, settings=SMALL)
        s = summarize(records, rule="simulator", base_unit=1, settings=SMALL)
        assert s.by_outcome["Won"] == 0 and s.expected is not None
        assert s.expected.wins_p_low < 1e-10
        assert s.longest_losing_run == s.sessions
        assert any(line.startswith("verdict: unlucky") for line in summary_lines(s))

    @pytest.mark.parametrize(
        "base_unit, settings, why",
        [
            (0.001, SMALL, "the first stake, two base units to the cent, is 0"),
            (1, Settings(100, 0, 20), "the goal (the profit that ends a session) must be positive"),
        ],
    )
    def test_settings_the_planner_refuses_still_give_the_history(self, base_unit, settings, why):
        # Sessions a practice table played under such settings: the history's
        # figures, and why there are no expected ones.
        records = records_of([0, 0, 0], "Tied")
        s = summarize(records, rule="live", base_unit=base_unit, settings=settings)
        assert (s.sessions, s.net, s.expected) == (3, 0.0, None)
        assert why in s.why_no_expected and why in summary_lines(s)[-1]

    def test_no_finished_session(self):
        s = summarize([], rule="simulator", base_unit=1, settings=SMALL)
        assert s.sessions == 0 and s.expected is None
        assert summary_lines(s)[-1] == "no expected figures: no session finished"


@pytest.mark.parametrize("p", [0.3, 0.5, 0.8])
@pytest.mark.parametrize("n, k", [(1, 1), (5, 2), (8, 3), (10, 1), (10, 10), (12, 4), (6, 7)])
def test_the_chance_of_a_run_by_counting(p, n, k):
    """P(a run of k successes in n trials) against every sequence counted."""
    total = 0.0
    for trials in itertools.product((0, 1), repeat=n):
        longest = max((len(list(g)) for v, g in itertools.groupby(trials) if v), default=0)
        if longest >= k:
            wins = sum(trials)
            total += p**wins * (1 - p) ** (n - wins)
    assert p_run_at_least(p, n, k) == pytest.approx(total, abs=1e-12)


def test_an_interrupt_stops_a_long_replay():
    """A signal's handler runs while the core replays, and its exception
    ends the replay."""
    spins = np.zeros(200_000_000, dtype=np.uint8)

    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(TIMER_SIGNAL, interrupt)
    try:
        set_timer(0.01)
        with pytest.raises(KeyboardInterrupt):
            replay_arrays(spins, rule="simulator", base_unit=1, settings=SMALL)
    finally:
        set_timer(0)
        signal.signal(TIMER_SIGNAL, previous)
