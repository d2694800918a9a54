"""The session simulator: stakes, credits and stop rules on scripted spins,
Python's arithmetic operation by operation, and the random generator's use."""

import random

import pytest
import reference
import traced
from hypothesis import given, settings
from hypothesis import strategies as st

import Tessaro

SQUARES_NUMBERS = {n for n in range(1, 37) if n % 3}  # the first two columns


def play(implementation, spins, *money):
    """Runs one simulated session on scripted spins: (answer or exception
    text, number of spins drawn)."""
    from conftest import ScriptedRandom

    stand_in = ScriptedRandom(spins)
    saved = implementation.random
    implementation.random = stand_in
    try:
        answer = implementation.Tessaro_Simulator(*money)
    except Exception as error:  # compared, not swallowed
        answer = f"{type(error).__name__}: {error}"
    finally:
        implementation.random = saved
    assert all(call == (0, 36) for call in stand_in.calls)
    return answer, len(stand_in.calls)


@pytest.mark.parametrize(
    "spins, money, expected",
    [
        # goal 0 or below: the loop never runs.
        ([], (1, 100, 0, 50), ("yes", 0)),
        ([], (1, 100, -5, 50), ("yes", 0)),
        # The first stake does not fit the loss limit.
        ([], (1, 100, 50, 1), ("no", 0)),
        # A first stake of zero cannot reach a positive goal: "no" without a spin.
        ([], (0, 100, 50, 50), ("no", 0)),
        ([], (0.002, 100, 50, 50), ("no", 0)),
        ([], (0.0, 100.0, 50.0, 0.0), ("no", 0)),
        # Stakes 2, 8, 18.0, then 4.0 after the level 3 loss: 28 lost, and the
        # 4.0 no longer fits a loss limit of 28 (72 < 72 + 4.0).
        ([0, 0, 0], (1, 100, 50, 28), ("no", 3)),
        ([0, 0, 0, 0], (1, 100, 50, 32), ("no", 4)),
        # A level 1 win ending exactly on the goal: 98 + 9 * 1.0.
        ([1], (1, 100, 7, 50), ("yes", 1)),
        ([1], (1, 100, 7.01, 50), ("LookupError: no more scripted spins", 2)),
        # A level 3 win with stake 18.0 credits 27.0: 72 + 27.0 = 99.0 closes the
        # cycle one unit short; the next cycle starts at stake 2 again.
        # Then 97.0 at stake 8 and 89.0, where 18.0 no longer fits.
        ([0, 0, 1, 0, 0, 0], (1, 100, 50, 28), ("no", 5)),
        # A level 2 win that does not close still climbs: 90 + 9 * 2.0 = 108.0
        # closes; 0.5 units: stakes 1.0, 4.0, 9.0.
        ([0, 13], (1, 100, 8, 50), ("yes", 2)),
        ([0, 0, 25], (0.5, 100, 50, 14), ("LookupError: no more scripted spins", 4)),
    ],
)
def test_scripted_sessions(spins, money, expected):
    assert play(Tessaro, list(spins), *money) == expected
    assert play(reference, list(spins), *money) == expected


def test_winning_numbers_at_level_3():
    # After two losses the third spin is played at level 3 with stake 18.0; a
    # win closes the cycle (99.0) and the session goes on, a loss ends it.
    winners = {r for r in range(37) if play(Tessaro, [0, 0, r], 1, 100, 50, 28)[1] == 4}
    assert winners == SQUARES_NUMBERS


@pytest.mark.parametrize("kind", [int, float])
@pytest.mark.parametrize(
    "spins",
    [
        [0, 0, 0, 1, 13, 25, 0, 3, 36, 2, 5, 0, 0, 35],
        [1, 1, 0, 14, 0, 0, 26, 0, 0, 0, 0, 0, 22, 11, 0, 29],
    ],
)
def test_arithmetic_is_pythons_operation_by_operation(kind, spins):
    money = [traced.Traced(kind(v)) for v in (1, 100, 30, 60)]
    logs = []
    for implementation in (Tessaro, reference):
        traced.log.clear()
        answer = play(implementation, list(spins), *money)
        logs.append((answer, list(traced.log)))
    assert logs[0] == logs[1]
    assert "int:" in "".join(logs[0][1]) or kind is float


money_values = st.one_of(
    st.integers(-3, 300),
    st.floats(-3, 300, allow_nan=False).map(lambda x: round(x, 3)),
    st.sampled_from([0.1, 0.2, 0.3, 1.005, 2.675, 0.015, 10**20]),
)


@settings(max_examples=300, deadline=None)
@given(
    spins=st.lists(st.integers(0, 36), max_size=80),
    money=st.tuples(money_values, money_values, money_values, money_values),
)
def test_agrees_with_the_reference(spins, money):
    assert play(Tessaro, list(spins), *money) == play(reference, list(spins), *money)


def test_seeded_runs_repeat_and_consume_the_generator_alike():
    answers = []
    for implementation in (Tessaro, Tessaro, reference):
        random.seed(2026)
        answers.append(
            [implementation.Tessaro_Simulator(1, 100, 40, 60) for _ in range(40)]
            + [random.random()]
        )
    assert answers[0] == answers[1] == answers[2]
    assert {"yes", "no"} <= set(answers[0])


@pytest.mark.parametrize(
    "args, error",
    [
        (("1", 100, 50, 50), TypeError),
        ((1, None, 50, 50), TypeError),
        ((1, 100, 50, 1j), TypeError),
    ],
)
def test_errors_propagate_unchanged(args, error):
    with pytest.raises(error) as caught:
        Tessaro.Tessaro_Simulator(*args)
    with pytest.raises(error) as expected:
        reference.Tessaro_Simulator(*args)
    assert str(caught.value) == str(expected.value)
    assert caught.traceback[-1].name == "Tessaro.Tessaro_Simulator"
