"""A live session meets odd host answers (the bet limit, the table's
breakdown of chips and the spin result as numbers of odd kinds and
containers of odd shapes, a live flag whose truth changes, bets refused and
then open again) with the exception Python gives, and a spin wins as
Python's `in` says. Nothing may crash."""

import math
import types
from decimal import Decimal
from fractions import Fraction

import host_trace
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from support import Truthless, broken, outcome, play, ready_table


@pytest.fixture
def session(module_globals):
    """`session(**script)` readies a fresh scripted table, as in the live
    session tests, for each example: bets always open and closing, one chip of
    the amount asked for, a corner limit of 100 and a first spin of 1."""

    def start(**script):
        host_trace.reset()
        return ready_table(host_trace, module_globals, **{"result_check": [1], **script})

    yield start
    host_trace.reset()


def session_end(table, call):
    """The exception of a session, or the tail of its summary row; a session
    that raised has made no report."""
    result = outcome(call)
    reported = [line for line in table.trace if line.startswith("save_data")]
    if result is not None:
        assert reported == []
        return result
    return reported[0].split("'Tessaro', ")[1].removesuffix("])")


class Compares:
    """A value whose comparisons give `answer` (raise it, if an exception)."""

    def __init__(self, answer):
        self.answer = answer

    def _compare(self, other):
        if isinstance(self.answer, Exception):
            raise self.answer
        return self.answer

    __eq__ = __ne__ = __lt__ = __le__ = __gt__ = __ge__ = _compare
    __hash__ = object.__hash__

    def __repr__(self):
        return f"Compares({self.answer!r})"


class Index:
    """An int only through `__index__` (which may raise)."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        if isinstance(self.value, Exception):
            raise self.value
        return self.value

    def __repr__(self):
        return f"Index({self.value!r})"


ODD_NUMBERS = [
    None,
    "1",
    b"\x01",
    1.0,
    True,
    False,
    0,
    37,
    -1,
    10**100,
    math.nan,
    math.inf,
    Decimal(1),
    Fraction(4),
    complex(2, 0),
    Index(1),
    Compares(True),
    Compares(False),
    Compares(NotImplemented),
    Compares(Truthless()),
    Compares(KeyError("compared")),
    Compares(None),
    [1],
]
CORNER_LIMITS = st.sampled_from([100, 0.33, 0.34, 1.0, 0.99] + ODD_NUMBERS)


def max_bets_in_python(answer):
    """What a session with a stake of 2 makes of this `max_bets` answer: it
    plays its one winning round if a sixth of the stake is within the corner
    limit, else ends at once, at the table limit if half the stake is over it."""
    max_corner = answer[3]
    if round(2 / 6, 2) <= max_corner:
        return "1, 100, 5, 107.0, 'Won', '59s'"
    word = "Table Limit" if round(2 / 2, 2) > max_corner else "Tied"
    return f"1, 100, 5, 100, '{word}', '59s'"


# The session's fixture readies a fresh table for every example.
FRESH_TABLE = settings(deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])


@settings(FRESH_TABLE, max_examples=120)
@given(
    answer=st.one_of(
        st.lists(CORNER_LIMITS, max_size=5),
        st.lists(CORNER_LIMITS, max_size=5).map(tuple),
        st.dictionaries(st.integers(2, 4), CORNER_LIMITS, max_size=2),
        st.sampled_from(
            [
                5,
                None,
                2.5,
                "1234",
                b"\x01\x02\x03\x04",
                range(5),
                set(),
                object(),
                Index(3),
                Compares(True),
            ]
        ),
    )
)
def test_odd_max_bets(session, answer):
    table = session(max_bets=[answer])
    assert session_end(table, lambda: play(goal=5)) == outcome(lambda: max_bets_in_python(answer))


class Breakdown:
    """A chip breakdown whose `items()` yields the given pairs (the same pair
    objects at every call, as a dict's items do)."""

    def __init__(self, pairs):
        self.pairs = pairs

    def items(self):
        return iter(self.pairs)


PAIR_FORMS = {
    "tuple": tuple,
    "list": list,
    "iter": lambda items: iter(list(items)),
    "broken": broken,
    "int": lambda items: 5,
    "None": lambda items: None,
    "str": lambda items: "12",
    "dict": lambda items: dict.fromkeys(["chip", "count"]),
}
BREAKDOWNS = {
    "pairs": lambda pairs: Breakdown(pairs),
    "dict": lambda pairs: dict(p for p in pairs if type(p) is tuple and len(p) == 2),
    "no items": lambda pairs: object(),
    "items not callable": lambda pairs: types.SimpleNamespace(items=5),
    "items not iterable": lambda pairs: types.SimpleNamespace(items=lambda: 5),
}
CHIPS_AND_COUNTS = st.sampled_from(
    [
        1,
        0.5,
        5,
        "chip",
        None,
        0,
        2,
        -1,
        True,
        2.0,
        "2",
        Decimal(2),
        Index(2),
        Index(ValueError("no index")),
    ]
)


def unpacked(pair):
    """`chip, count = pair`, with the messages of a pair of the wrong size."""
    try:
        chip, count = pair
    except ValueError as error:
        text = str(error)
        if not text.startswith("not enough values to unpack"):
            raise
        found = int(text.rstrip(")").split("got ")[1])
        raise ValueError(
            f"need more than {found} value{'' if found == 1 else 's'} to unpack"
        ) from None
    return chip, count


def placement_in_python(breakdown):
    """The host calls that put the breakdown of the level 1 stake on the
    squares 1 and 7, in order, as far as they go; and the exception that
    stopped them, if any."""
    calls = []
    try:
        for square in (1, 7):
            for pair in breakdown.items():
                chip, count = unpacked(pair)
                calls.append(f"click_at_base_unit({CT}, 'EUR', {chip!r}, 100, 100, 'v')")
                for _ in range(count):
                    calls += [f"click_on_square({CT}, {square})", "sleep(0.01)"]
    except Exception as error:
        return calls, (type(error), str(error))
    return calls, "1, 100, 5, 107.0, 'Won', '59s'"


CT = "'c', 't'"
PLACEMENT = ("click_at_base_unit", "click_on_square", "sleep(0.01)")


@settings(FRESH_TABLE, max_examples=150)
@given(
    form=st.one_of(st.just("pairs"), st.sampled_from(sorted(BREAKDOWNS))),
    pairs=st.lists(
        st.tuples(st.sampled_from(sorted(PAIR_FORMS)), st.lists(CHIPS_AND_COUNTS, max_size=3)),
        max_size=3,
    ),
)
def test_odd_breakdowns(session, form, pairs):
    def breakdown():
        return BREAKDOWNS[form]([PAIR_FORMS[f](items) for f, items in pairs])

    table = session(find_best_combination=lambda *args: breakdown())
    end = session_end(table, lambda: play(goal=5))
    placed = [line for line in table.trace if line.startswith(PLACEMENT)]
    assert (placed, end) == placement_in_python(breakdown())


@pytest.mark.parametrize("answer", ODD_NUMBERS, ids=repr)
def test_odd_spin_results(session, answer):
    # The first spin is the odd answer: a win at level 1 reaches the goal at
    # once (98 + 9.0), a loss climbs to level 2, where the next spin, 1, wins
    # (90 + 18.0).
    table = session(result_check=[answer, 1])

    def in_python():
        won = answer in [1, 2, 4, 5, 7, 8, 10, 11]
        return f"1, 100, 5, {107.0 if won else 108.0}, 'Won', '59s'"

    assert session_end(table, lambda: play(goal=5)) == outcome(in_python)


@pytest.mark.parametrize("answer", [5, 5.0, True])
def test_a_spin_wins_by_python_in(table, answer):
    table.script["result_check"] = [answer]
    play(goal=7)
    assert "107.0, 'Won'" in table.trace[-2]


@pytest.mark.parametrize(
    "pairs, error, message",
    [
        ([(1,)], ValueError, "need more than 1 value to unpack"),
        ([()], ValueError, "need more than 0 values to unpack"),
        ([(1, 2, 3)], ValueError, "too many values to unpack (expected 2)"),
        ([iter([1, 2, 3])], ValueError, "too many values to unpack (expected 2)"),
        ([(1, 1.0)], TypeError, "'float' object cannot be interpreted as an integer"),
    ],
)
def test_bad_breakdowns(table, pairs, error, message):
    class Breakdown:
        def items(self):
            return iter(pairs)

    table.script["find_best_combination"] = lambda *args: Breakdown()
    with pytest.raises(error) as caught:
        play()
    assert str(caught.value) == message
    assert not any(line.startswith("save_data") for line in table.trace)


def test_unbound_live_graph(table):
    class Flipping:
        tests = 0

        def __bool__(self):
            Flipping.tests += 1
            return Flipping.tests > 1

    with pytest.raises(UnboundLocalError) as caught:
        play(live=Flipping())
    assert str(caught.value) == "local variable 'live_graph' referenced before assignment"


def test_unbound_winning_list(table):
    # Bets refused in the first pass, open again when the spin is read.
    table.script["can_I_bet"] = [False, True]
    with pytest.raises(UnboundLocalError) as caught:
        play()
    assert str(caught.value) == (
        "local variable 'winning_results_on_level_1' referenced before assignment"
    )
