"""The native path of the offline tools gives exactly what the generic path
gives: the same answers and the random generator in the same state, for money
values of every kind, and it follows any change to the random module."""

import math
import random
import struct
import types

import pytest
from conftest import run_python
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st
from support import native_test_binary, run_native_cases

import Tessaro


class IntSub(int):
    """An int subclass: money values of this kind take the generic path."""


class FloatSub(float):
    """A float subclass: money values of this kind take the generic path."""


def generic(value):
    if isinstance(value, bool):
        return value
    if isinstance(value, int):
        return IntSub(value)
    if isinstance(value, float):
        return FloatSub(value)
    return value


def sessions(money, count, seed):
    """Answers of `count` sessions on the seeded generator, and its state after."""
    random.seed(seed)
    answers = []
    for _ in range(count):
        try:
            answers.append(Tessaro.Tessaro_Simulator(*money))
        except Exception as error:  # compared, not swallowed
            answers.append(f"{type(error).__name__}: {error}")
    return answers, random.getstate()


SPECIAL = [0, -0.0, 0.0, math.nan, math.inf, -math.inf, 2**53, 2**53 + 1, 10**20, -1, True]
base_units = st.one_of(
    st.sampled_from([1, 2, 5, 0.1, 0.3, 0.01, 2.675, 0.015, 0.125, 0.005, 1.005, 1e-3, 3, 25]),
    st.integers(1, 2**40),
    st.floats(1e-3, 1e12, allow_nan=False),
)


def ratios(most):
    return st.one_of(st.integers(-20, most), st.floats(-20, most, allow_nan=False))


@st.composite
def money_settings(draw, most=300):
    """(base unit, initial balance, goal, max loss): the balance, goal and loss
    limit within `most` base units, so that sessions stay short, each int or
    float, and now and then a special value."""
    base = draw(base_units)
    values = [base]
    for _ in range(3):
        ratio = draw(ratios(most))
        value = base * ratio
        if draw(st.booleans()) and not isinstance(value, int):
            value = round(value, draw(st.integers(0, 4)))
        values.append(value)
    if draw(st.integers(0, 9)) == 0:
        slot = draw(st.integers(0, 3))
        special = draw(st.sampled_from(SPECIAL))
        # A loss limit far beyond the goal lets a session run for very long
        # (an infinite one until its stakes overflow).
        assume(not (slot == 3 and abs(special) > 2**40))
        values[slot] = special
        # The other values were drawn against the base unit that a special one
        # replaces here (True among them, which counts as 1): the session stays
        # short only while they stay within a few hundred of the new one.
        if slot == 0 and 0 < special < math.inf:
            assume(all(abs(v) <= most * special for v in values[1:]))
    # A base unit that is not positive makes a loss add to the balance: such
    # a session runs until it has gained its goal, billions of spins for a
    # goal far beyond the base unit.
    assume(values[0] > 0 or abs(values[2]) < 10**4)
    return tuple(values)


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(money=money_settings(), seed=st.integers(0, 2**32))
def test_native_and_generic_agree(money, seed):
    native = sessions(money, 8, seed)
    assert native == sessions(tuple(generic(v) for v in money), 8, seed)


@pytest.mark.parametrize(
    "money",
    [
        (1, 100, 50, 50),
        (0.5, 100, 50, 50),
        (1, 1000, 100, 500),
        (0.1, 100, 20, 80),
        (0.01, 100, 10, 50),
        (2, 100.0, 30, 40.5),
        (1, 2**34, 10, 50),
        (2**33, 2**34, 2**32, 2**33),
    ],
)
def test_estimates_agree(money):
    results = []
    for values in (money, tuple(generic(v) for v in money)):
        random.seed(7)
        results.append((Tessaro.Tessaro_Percentage(*values, True), random.getstate()))
    assert results[0] == results[1]


def estimate(money, seed):
    """The estimate (or its error) on the seeded generator, and its state after."""
    random.seed(seed)
    try:
        answer = Tessaro.Tessaro_Percentage(*money, True)
    except Exception as error:  # compared, not swallowed
        answer = f"{type(error).__name__}: {error}"
    return answer, random.getstate()


@settings(max_examples=80, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(money=money_settings(most=60), seed=st.integers(0, 2**32))
def test_native_and_generic_estimates_agree(money, seed):
    """The estimate's thousand sessions, walked on the generator's taken state,
    answer as the generic path's do, and leave the generator where they do."""
    assert estimate(money, seed) == estimate(tuple(generic(v) for v in money), seed)


def test_native_draws_are_randints_draws(module_globals):
    """The spins drawn natively are the ones randint itself draws."""
    money = (0.1, 100, 20, 80)
    native = sessions(money, 30, 11)
    module_globals.random = types.SimpleNamespace(randint=random.randint)
    assert sessions(money, 30, 11) == native


class Counting:
    """A wrapper that counts its calls and passes them on."""

    def __init__(self, function):
        self.function, self.calls = function, 0

    def __call__(self, *args):
        self.calls += 1
        return self.function(*args)


def replace_randrange(monkeypatch):
    wrapper = Counting(random.Random.randrange)
    monkeypatch.setattr(random.Random, "randrange", lambda self, *a: wrapper(self, *a))
    return wrapper


def replace_randbelow(monkeypatch):
    wrapper = Counting(random.Random._randbelow)
    monkeypatch.setattr(random.Random, "_randbelow", lambda self, n: wrapper(self, n))
    return wrapper


def shadow_getrandbits(monkeypatch):
    wrapper = Counting(random._inst.getrandbits)
    monkeypatch.setattr(random._inst, "getrandbits", wrapper, raising=False)
    return wrapper


def replace_module_randint(monkeypatch):
    wrapper = Counting(random.randint)
    monkeypatch.setattr(random, "randint", wrapper)
    return wrapper


def subclass_generator(monkeypatch):
    class Mine(random.Random):
        def getrandbits(self, k):
            wrapper.calls += 1
            return super().getrandbits(k)

    wrapper = types.SimpleNamespace(calls=0)
    stand_in = types.ModuleType("random")
    stand_in.randint = Mine(3).randint
    monkeypatch.setattr(Tessaro, "random", stand_in)
    return wrapper


@pytest.mark.parametrize(
    "change",
    [
        replace_randrange,
        replace_randbelow,
        shadow_getrandbits,
        replace_module_randint,
        subclass_generator,
    ],
)
def test_a_changed_random_module_is_followed(monkeypatch, change):
    wrapper = change(monkeypatch)
    random.seed(5)
    Tessaro.Tessaro_Percentage(1, 100, 20, 50, True)
    assert wrapper.calls > 1000


def test_round2_matches_the_interpreters_round(tmp_path):
    """The native round2 against the built-in round on values the interpreter
    rounds itself: exact ties and their neighbours, money values and random
    doubles. The C++ unit test binary reads them."""
    native_test_binary()
    rng = random.Random(12)
    pack, unpack = struct.Struct("<d").pack, struct.Struct("<Q").unpack
    lines = []
    for _ in range(400_000):
        k = rng.getrandbits(rng.randrange(1, 44)) | 1
        tie = (-k if rng.random() < 0.5 else k) / 8
        cents = rng.randrange(10 ** rng.randrange(1, 15)) / 100
        bits = rng.getrandbits(64) & ~(0x7FF << 52) | ((1023 - 50 + rng.randrange(100)) << 52)
        for x in (
            tie,
            math.nextafter(tie, math.inf),
            math.nextafter(tie, -math.inf),
            cents,
            cents + 0.005,
            struct.unpack("<d", struct.pack("<Q", bits))[0],
        ):
            lines.append(f"{unpack(pack(x))[0]:016x} {unpack(pack(round(x, 2)))[0]:016x}\n")
    cases = tmp_path / "round2_cases.txt"
    cases.write_text("".join(lines))
    run_native_cases("Round2.MatchesTheInterpretersRound", "TESSARO_ROUND2_CASES", cases)


INTERRUPTED = """
    import random, signal, sys, time
    sys.path[:0] = [{standin!r}, {tests!r}]
    import Tessaro
    from support import TIMER_SIGNAL, set_timer
    {handler}
    signal.signal(TIMER_SIGNAL, on_alarm)
    set_timer(0.2)
    random.seed(1)
    started = time.perf_counter()
    try:
        Tessaro.Tessaro_Optimal_Base_Unit(0, 0, 0, 10**6, 10**6, 10**6)
    except KeyboardInterrupt:
        print("interrupted", round(time.perf_counter() - started, 1) < 1.5)
    random.random()
"""


def test_ctrl_c_stops_a_long_search():
    from conftest import HERE, STANDIN

    handler = """
    Tessaro.Spinmate = type("Host", (), {"get_base_units": staticmethod(lambda *a: [0.01] * 5)})
    def on_alarm(signum, frame):
        raise KeyboardInterrupt
    """
    result = run_python(INTERRUPTED.format(standin=STANDIN, tests=HERE, handler=handler))
    assert result.stdout.splitlines()[-1:] == ["interrupted True"], result.stderr


def test_a_signal_handler_that_replaces_random_takes_effect():
    from conftest import HERE, STANDIN

    handler = """
    Tessaro.Spinmate = type("Host", (), {"get_base_units": staticmethod(lambda *a: [0.01])})
    calls = []
    def counting(a, b):
        calls.append(1)
        if len(calls) == 100:
            raise KeyboardInterrupt
        return random.randint(a, b)
    def on_alarm(signum, frame):
        Tessaro.random = type(sys)("stand_in")
        Tessaro.random.randint = counting
    """
    result = run_python(INTERRUPTED.format(standin=STANDIN, tests=HERE, handler=handler))
    assert result.stdout.splitlines()[-1:] == ["interrupted True"], result.stderr
