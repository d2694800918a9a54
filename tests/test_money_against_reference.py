"""Money values of every kind: the offline tools (the simulator, the
estimate and the base unit search) give what the pure-Python reference gives
(the answer or the exception, and the random generator's state) for numbers
whose operations misbehave at any step, odd values in any slot and odd
containers of candidates. Nothing may crash."""

import math
import random
from decimal import Decimal
from fractions import Fraction

import host_trace
import reference
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from support import Truthless, broken, forward_operators, outcome

import Tessaro


class Fuse:
    """Shared by the hostile numbers of one run: counts their operations; the
    `at`-th one misbehaves as `how` says, or, for "draw", draws from the
    shared random generator and goes on as usual."""

    def __init__(self, at, how):
        self.at, self.how, self.count = at, how, 0

    def blows(self):
        self.count += 1
        if self.count != self.at:
            return False
        if self.how == "draw":
            random.random()
            return False
        return True


def plain(x):
    return x.value if isinstance(x, Hostile) else x


class Hostile:
    """A number whose operations give numbers of its own kind, until its fuse
    blows: then that operation raises, gives an odd result (a str, a None, a
    comparison without a truth value, a non-bool truth) or NotImplemented."""

    __slots__ = ("value", "fuse")

    def __init__(self, value, fuse):
        self.value, self.fuse = value, fuse

    def __repr__(self):
        return f"{type(self).__name__}({self.value!r})"

    def misbehave(self, operation, other, odd):
        how = self.fuse.how
        if how == "raise":
            raise ArithmeticError(f"{operation} #{self.fuse.count} of {self!r} and {other!r}")
        return odd if how == "odd" else NotImplemented

    def __round__(self, ndigits=None):
        if self.fuse.blows():
            return self.misbehave("round", ndigits, None)
        return type(self)(round(self.value, ndigits), self.fuse)

    def __bool__(self):
        if self.fuse.blows():
            return self.misbehave("bool", None, 1)
        return bool(self.value)

    __hash__ = None


def _operation(kind, name, function):
    if kind == "forward":

        def method(self, other):
            if self.fuse.blows():
                return self.misbehave(name, other, "odd")
            return type(self)(function(self.value, plain(other)), self.fuse)
    elif kind == "reflected":

        def method(self, other):
            if self.fuse.blows():
                return self.misbehave("r" + name, other, "odd")
            return type(self)(function(plain(other), self.value), self.fuse)
    else:

        def method(self, other):
            if self.fuse.blows():
                return self.misbehave(name, other, Truthless())
            return function(self.value, plain(other))

    return method


forward_operators(Hostile, _operation)


class InPlace(Hostile):
    """A Hostile whose `+=` and `-=` change the number itself: every name
    bound to it sees the change."""

    __slots__ = ()

    def _in_place(function):
        def method(self, other):
            if self.fuse.blows():
                return self.misbehave("in place", other, "odd")
            self.value = function(self.value, plain(other))
            return self

        return method

    __iadd__ = _in_place(lambda a, b: a + b)
    __isub__ = _in_place(lambda a, b: a - b)


class IntSub(int):
    """An int subclass: the generic path on ints."""


KINDS = {
    "int": lambda x, fuse: int(round(x)),
    "float": lambda x, fuse: float(x),
    "IntSub": lambda x, fuse: IntSub(round(x)),
    "Decimal": lambda x, fuse: Decimal(repr(float(x))),
    "Fraction": lambda x, fuse: Fraction(repr(float(x))),
    "Hostile": lambda x, fuse: Hostile(x, fuse),
    "InPlace": lambda x, fuse: InPlace(x, fuse),
}
# Whole values of their own, for any slot.
ODD_VALUES = [
    math.nan,
    math.inf,
    -math.inf,
    -0.0,
    0,
    True,
    False,
    10**30,
    -(10**30),
    2**63,
    1e300,
    5e-324,
    complex(1, 0),
    "100",
    None,
    b"1",
    Decimal("NaN"),
    Decimal("1e30"),
    Decimal("-0"),
    Fraction(1, 3),
    [1],
]
HUGE = {
    i
    for i, v in enumerate(ODD_VALUES)
    if type(v) in (int, float) and math.isfinite(v) and abs(v) > 2**40
}
HOWS = ["raise", "odd", "NotImplemented", "draw"]
BASE_UNITS = [0.5, 1, 2, 2.5, 0.1, 0.03, 0.005, 7]


@st.composite
def money(draw, *, bases=BASE_UNITS, goals=st.integers(-1, 8), losses=st.integers(0, 40)):
    """A description of money settings, (kind or odd value, number) per slot
    in the order base unit, initial balance, goal, loss limit; and the fuse.
    Goal and loss limit are a few base units, so that sessions stay short."""
    base = draw(st.sampled_from(bases))
    numbers = [
        base,
        draw(st.sampled_from([100, 100.0, 55.55, 2 * base])),
        base * draw(goals),
        base * draw(losses),
    ]
    kind = draw(st.sampled_from(sorted(KINDS)))
    slots = [kind] * 4
    for _ in range(draw(st.sampled_from([0, 1, 1, 2]))):
        slot = draw(st.integers(0, 3))
        # A huge balance swallows every stake and credit (1e30 - 2.0 == 1e30),
        # and its session would never end.
        odd = [i for i, v in enumerate(ODD_VALUES) if slot != 1 or i not in HUGE]
        slots[slot] = draw(st.one_of(st.sampled_from(sorted(KINDS)), st.sampled_from(odd)))
    if slots[1] == "InPlace":
        # The balance is the initial balance itself then: both move together,
        # and only the loss limit (smaller than a level 2 stake) ends a session.
        numbers[3] = base * draw(st.integers(0, 7))
    if slots[2] in HUGE | {ODD_VALUES.index(math.inf)}:
        # No goal to reach: a loss limit of a few stakes must end the session.
        slots[3], numbers[3] = kind, min(numbers[3], base * 10)
    fuse = (draw(st.one_of(st.none(), st.integers(1, 120))), draw(st.sampled_from(HOWS)))
    return tuple(zip(slots, numbers)), fuse


def make_money(description):
    """Fresh money values, with a fresh fuse, from a description."""
    slots, fuse = description
    fuse = Fuse(*fuse)
    return [
        ODD_VALUES[slot] if isinstance(slot, int) else KINDS[slot](number, fuse)
        for slot, number in slots
    ]


def seeded(seed, call):
    """The outcome of `call` on the seeded generator, and the generator's
    state afterwards."""
    random.seed(seed)
    return outcome(call), random.getstate()


def on_both(seed, description, run):
    """`run(implementation, values)` for the module and the reference, each on
    fresh values and the same spins."""
    results = []
    for implementation in (Tessaro, reference):
        values = make_money(description)
        results.append(seeded(seed, lambda: run(implementation, values)))
    return results


@settings(max_examples=500, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(description=money(), seed=st.integers(0, 2**32), sessions=st.integers(1, 4))
def test_simulator_agrees_with_the_reference(description, seed, sessions):
    module, expected = on_both(
        seed,
        description,
        lambda implementation, values: [
            implementation.Tessaro_Simulator(*values) for _ in range(sessions)
        ],
    )
    assert module == expected


QUIETS = [True, 1, "quiet", [0], "Hostile"]


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(
    description=money(goals=st.integers(-1, 4), losses=st.integers(0, 12)),
    seed=st.integers(0, 2**32),
    quiet=st.sampled_from(QUIETS),
)
def test_estimate_agrees_with_the_reference(description, seed, quiet):
    def estimate(implementation, values):
        fuse = Fuse(*description[1])
        return implementation.Tessaro_Percentage(
            *values, Hostile(True, fuse) if quiet == "Hostile" else quiet
        )

    module, expected = on_both(seed, description, estimate)
    assert module == expected


class Offered:
    """Candidates that iterate as given but index as something else."""

    def __init__(self, items):
        self.items = items

    def __iter__(self):
        return iter(self.items)

    def __getitem__(self, index):
        return ("offered", index)


CANDIDATES = st.one_of(
    st.sampled_from([0.5, 1, 2, 2.5, 3, 4, 200, -1]),
    st.sampled_from(ODD_VALUES),
    st.tuples(st.sampled_from(sorted(KINDS)), st.sampled_from([0.5, 1, 2.5, 3])),
)


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(
    description=money(bases=[1, 2], goals=st.integers(1, 4), losses=st.integers(2, 12)),
    seed=st.integers(0, 2**32),
    candidates=st.lists(CANDIDATES, min_size=1, max_size=3),
    container=st.sampled_from([list, tuple, iter, Offered, broken]),
)
def test_search_agrees_with_the_reference(description, seed, candidates, container):
    def search(implementation, values):
        fuse = Fuse(*description[1])
        offered = [KINDS[c[0]](c[1], fuse) if isinstance(c, tuple) else c for c in candidates]
        host_trace.reset()
        host_trace.script["get_base_units"] = lambda *args: container(offered)
        return implementation.Tessaro_Optimal_Base_Unit("c", "t", "EUR", *values[1:])

    try:
        module, expected = on_both(seed, description, search)
    finally:
        host_trace.reset()
    assert module == expected
