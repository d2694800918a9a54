"""The estimate draws its spins from a native copy of the interpreter's
Mersenne Twister, on the generator's state taken and put back: the same
numbers and states as the interpreter's own generator, from any state
(index near the regeneration of its 624 words included), gauss_next kept, and
the state back in the generator whenever Python code runs, signal handlers
that draw from `random` among it. The draws that are not on a taken state call
the generator's C getrandbits straight and read its result in place, by the
reads of capi/interpreter_internals.hpp, which these tests prove in use."""

import random
import signal
import types

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from support import TIMER_SIGNAL, native_test_binary, run_native_cases, set_timer

import Tessaro

WORDS = 624


def state_line(generator):
    words = generator.getstate()[1]
    return " ".join(f"{w:x}" for w in words[:WORDS]) + f" {words[WORDS]}"


def generator_at(seed, index):
    """A generator seeded with `seed`, its words regenerated once, at `index`."""
    generator = random.Random(seed)
    generator.getrandbits(32)
    version, words, gauss_next = generator.getstate()
    generator.setstate((version, words[:WORDS] + (index,), gauss_next))
    return generator


def test_native_generator_draws_what_the_interpreter_draws(tmp_path):
    """Words (getrandbits(32)) and spins (randint(0, 36)) from many seeds,
    indices and lengths, with the state after each; the C++ unit test binary
    draws them natively and compares."""
    native_test_binary()
    rng = random.Random(18)
    lines = []
    for case in range(240):
        index = rng.choice([0, 1, 2, 300, 620, 621, 622, 623, 624, rng.randrange(WORDS + 1)])
        count = rng.choice([0, 1, 2, 5, 623, 624, 625, 1500, rng.randrange(3000)])
        generator = generator_at(rng.getrandbits(rng.choice([8, 32, 64, 200])), index)
        kind = "ws"[case % 2]
        before = state_line(generator)
        if kind == "w":
            numbers = [generator.getrandbits(32) for _ in range(count)]
        else:
            numbers = [generator.randint(0, 36) for _ in range(count)]
        lines.append(f"{kind} {count}\n{before}\n{' '.join(f'{n:x}' for n in numbers)}\n")
        lines.append(state_line(generator) + "\n")
    cases = tmp_path / "mt19937_cases.txt"
    cases.write_text("".join(lines))
    run_native_cases("Mt19937.DrawsWhatTheInterpreterDraws", "TESSARO_MT19937_CASES", cases)


class FloatKind(float):
    """Takes the generic path: spins drawn one at a time by the generator."""


SHORT_SESSIONS = [(1, 100, 5, 10), (0.5, 20, 3, 6), (2, 50, 10, 4), (0.1, 10, 1, 2)]


def estimate_from(state, money):
    random.setstate(state)
    return Tessaro.Tessaro_Percentage(*money, True), random.getstate()


@settings(max_examples=40, deadline=None)
@given(
    seed=st.integers(0, 2**64),
    index=st.one_of(st.integers(WORDS - 4, WORDS), st.integers(0, WORDS)),
    gauss_next=st.one_of(st.none(), st.floats(-3, 3)),
    money=st.sampled_from(SHORT_SESSIONS),
)
def test_estimates_from_any_state_agree(seed, index, gauss_next, money):
    """From a state at any index of its words, with or without a pending
    gauss value, the native estimate answers as the generic one and leaves
    the generator in the same state, gauss_next as it was."""
    version, words, _ = generator_at(seed, index).getstate()
    state = (version, words, gauss_next)
    native = estimate_from(state, money)
    assert native == estimate_from(state, (FloatKind(money[0]),) + money[1:])
    assert native[1][2] == gauss_next


def test_a_single_session_and_an_estimate_draw_alike():
    """The simulator alone draws spin by spin from the generator, the
    estimate on its taken state: the same spins either way."""
    money = (1, 100, 20, 20)
    random.seed(31)
    answers = [Tessaro.Tessaro_Simulator(*money) for _ in range(1000)]
    by_sessions = (round(100 * answers.count("yes") / 1000, 2), random.getstate())
    random.seed(31)
    assert (Tessaro.Tessaro_Percentage(*money, True), random.getstate()) == by_sessions


@pytest.fixture
def alarm():
    """Installs a handler of the timer's signal (support.set_timer); the
    previous one is put back, and the timer stopped, afterwards."""
    previous = signal.getsignal(TIMER_SIGNAL)
    try:
        yield lambda handler: signal.signal(TIMER_SIGNAL, handler)
    finally:
        set_timer(0)
        signal.signal(TIMER_SIGNAL, previous)


def positions(seed, states):
    """The number of words drawn since random.seed(seed) at each state, in
    order: the states of one run, whose words are regenerated as it goes."""
    walker = random.Random(seed)
    regenerations, found = 0, []
    for state in states:
        words = state[1]
        if regenerations == 0 and words[WORDS] == WORDS and words == walker.getstate()[1]:
            found.append(0)
            continue
        while walker.getstate()[1][:WORDS] != words[:WORDS]:
            walker.getrandbits(32 * WORDS)  # exactly the next 624 words
            regenerations += 1
            assert regenerations < 10**5, "a state that the run never reached"
        found.append((regenerations - 1) * WORDS + words[WORDS])
    return found


def test_python_code_in_an_estimate_finds_the_generators_true_state(alarm, module_globals):
    """Estimates run while a signal handler, every few hundred microseconds,
    draws from `random` and replaces the simulator for one session by one
    that draws too, then plays the module's own session. Each records the
    state it found the generator in and the words it drew. Replayed
    afterwards with a randint that draws in Python and makes those draws at
    the positions they were made at, the answers and the final state are the
    same: every piece of Python code found the generator's true state (no
    word drawn twice), and its draws stayed in the sequence (no word lost).
    Some of the handler's runs must have come in the middle of an estimate,
    at its checks for signals."""
    money, seed = (0.01, 100, 10, 50), 2026  # about 300,000 spins an estimate
    own = Tessaro.Tessaro_Simulator
    visits, busy = [], []

    def visit():
        busy.append(True)
        state = random.getstate()
        visits.append((state, [random.getrandbits(32) for _ in range(3)]))
        busy.clear()

    def stand_in(*args):
        Tessaro.Tessaro_Simulator = own
        visit()
        return own(*args)

    def on_alarm(signum, frame):
        # An alarm that comes while a visit runs does nothing.
        if not busy:
            visit()
            Tessaro.Tessaro_Simulator = stand_in

    alarm(on_alarm)
    random.seed(seed)
    set_timer(0.0002, 0.0002)
    # Three estimates, and more (up to 30) until the handler has run in the
    # middle of one, after its first spin (the generator no longer where the
    # estimate found it): on a loaded machine, or with a coarse timer, the
    # signal may come only between estimates, and be handled at the first
    # spin's check.
    answers, during = [], False
    while len(answers) < 3 or (not during and len(answers) < 30):
        before, start = len(visits), random.getstate()
        answers.append(Tessaro.Tessaro_Percentage(*money, True))
        during = during or any(state != start for state, _ in visits[before:])
    set_timer(0)
    # A signal still pending is ignored from here, as it is in the replay.
    alarm(signal.SIG_IGN)
    Tessaro.Tessaro_Simulator = own
    final = random.getstate()

    pending = list(zip(positions(seed, [state for state, _ in visits]), (d for _, d in visits)))
    drawn, inside, spins_drawn = 0, 0, 0

    def replayed_visits():
        nonlocal drawn
        while pending and pending[0][0] == drawn:
            _, words = pending.pop(0)
            assert [random.getrandbits(32) for _ in range(3)] == words
            drawn += 3
        assert not pending or pending[0][0] > drawn, "Python code ran in the middle of a spin"

    def randint(a, b):
        nonlocal drawn, inside, spins_drawn
        before = len(pending)
        replayed_visits()
        inside += spins_drawn > 0 and len(pending) < before
        spins_drawn += 1
        while True:
            drawn += 1
            bits = random.getrandbits(6)
            if bits <= b:
                return bits

    module_globals.random = types.SimpleNamespace(randint=randint)
    random.seed(seed)
    replayed = []
    for _ in answers:
        spins_drawn = 0
        replayed.append(Tessaro.Tessaro_Percentage(*money, True))
    replayed_visits()
    assert not pending
    assert (replayed, random.getstate()) == (answers, final)
    assert inside > 0


class OwnState(random.Random):
    """Its own getstate and setstate, which the estimate must not call."""

    def getstate(self):
        raise AssertionError("the subclass's getstate was called")

    def setstate(self, state):
        raise AssertionError("the subclass's setstate was called")


class OwnRandom(random.Random):
    """Its own random(), without its own getrandbits: randint then draws
    through random(), and every spin is drawn in Python."""

    def random(self):
        return super().random()


class Slotted(random.Random):
    __slots__ = ("extra",)


@pytest.mark.parametrize("kind", [OwnState, OwnRandom, Slotted])
def test_subclassed_generators_are_drawn_through_the_c_type(kind, module_globals):
    """Generators of subclasses: the estimate takes their state with the C
    type's own getstate and setstate, or draws through their own methods, and
    draws what the generic path draws."""
    results = []
    for money in ((0.5, 100, 20, 30), (FloatKind(0.5), 100, 20, 30)):
        generator = kind(4)
        # A module, as `random` is: the estimate's own draws need one.
        module_globals.random = types.ModuleType("random")
        module_globals.random.randint = generator.randint
        answer = Tessaro.Tessaro_Percentage(*money, True)
        results.append((answer, random.Random.getstate(generator)))
    assert results[0] == results[1]
