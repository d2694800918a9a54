"""Hostile input: every entry point binds its arguments as the binding model
says, the offline tools give what the pure-Python reference gives for money
values of every kind (the answer or the exception, and the random generator's
state), and a live session meets odd host answers with the exception Python
gives. Nothing may crash."""

import ctypes
import functools
import math
import random
import types
from contextlib import contextmanager
from decimal import Decimal
from fractions import Fraction

import binding_model
import host_trace
import pytest
import reference
from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st
from support import forward_operators, play, ready_table

import Tessaro

SIGNATURES = binding_model.SIGNATURES


@contextmanager
def replaced(module, **names):
    """Module globals replaced for the block, put back afterwards."""
    saved = {name: getattr(module, name) for name in names}
    vars(module).update(names)
    try:
        yield
    finally:
        vars(module).update(saved)


def outcome(call):
    """What a call gives: its value, or the type and text of its exception."""
    try:
        return call()
    except Exception as error:  # compared, not swallowed
        return type(error), str(error)


# --- Argument binding -------------------------------------------------------


class Reached(BaseException):
    """The body got as far as the test lets it (not an Exception, so that
    nothing on the way takes it for the call's own error)."""


seen = []  # the tags of the bound values, in the order the bodies use them


class Probe:
    """A bound value: each use the bodies make of it first records its tag."""

    def __init__(self, tag):
        self.tag = tag

    def _used(self, *other):
        seen.append(self.tag)
        return self

    __round__ = __rmul__ = _used

    def __bool__(self):
        seen.append(self.tag)
        return True

    def __sub__(self, other):
        seen.extend([self.tag, other.tag])
        raise Reached


class Candidate:
    """The one base unit offered: it fits every money value it meets."""

    def __le__(self, other):
        seen.append(other.tag)
        return True


def stop(*args):
    seen.extend(a.tag for a in args if isinstance(a, Probe))
    raise Reached


def recording(answer):
    def operation(*args):
        seen.extend(a.tag for a in args)
        return answer

    return operation


# Where each body stops, and the parameters it has used by then, in order.
STOPS = {
    "Tessaro_Simulator": (
        {},
        [
            "initial_balance",
            "max_loss",
            "goal",
            "base_unit",
            "base_unit",
            "initial_balance",
            "max_loss",
        ],
    ),
    "Tessaro_Percentage": (
        {"Tessaro_Simulator": stop},
        ["quiet", "base_unit", "initial_balance", "goal", "max_loss"],
    ),
    "Tessaro_Optimal_Base_Unit": (
        {
            "Spinmate": types.SimpleNamespace(get_base_units=recording([Candidate()])),
            "Tessaro_Percentage": stop,
        },
        [
            "casino",
            "table",
            "currency",
            "goal",
            "initial_balance",
            "max_loss",
            "initial_balance",
            "goal",
            "max_loss",
        ],
    ),
    "Tessaro_Strategy": (
        {
            "time": types.SimpleNamespace(time=lambda: 0.0),
            "Spinmate": types.SimpleNamespace(max_bets=recording((0, 0, 0, 0)), is_light=stop),
        },
        [
            "initial_balance",
            "max_loss",
            "goal",
            "casino",
            "table",
            "base_unit",
            "base_unit",
            "casino",
            "table",
        ],
    ),
}


class SubKey(str):
    """A str subclass: found by a lookup of its text like the str itself."""


class OtherHash(str):
    """Hashes apart from its text: no lookup finds it."""

    def __hash__(self):
        return hash(str.__str__(self) + "\0")


class Unequal(str):
    """Hashes as its text but equals nothing: no lookup finds it."""

    __hash__ = str.__hash__

    def __eq__(self, other):
        return False


class RaisingKey(str):
    """Its comparison in a lookup raises."""

    __hash__ = str.__hash__

    def __eq__(self, other):
        raise LookupError(f"key {str.__str__(self)!r} compared")


class ClearingKey(str):
    """Its comparison in a lookup empties the dict it is in (dropping the
    only references to the values found so far), and refills it with a new
    value for every parameter name when `refill` is set."""

    __hash__ = str.__hash__
    target, refill, params, value = None, False, (), None

    def __eq__(self, other):
        self.target.clear()
        if self.refill:
            self.target.update({p: self.value(f"r{p}") for p in self.params})
        return False


class Pretender:
    """Not a str, yet hashes as a parameter's name and equals anything: the
    lookup of that name finds it."""

    def __init__(self, text):
        self.text = text

    def __hash__(self):
        return hash(self.text)

    def __eq__(self, other):
        return True


EXTRA_NAMES = ["speed", "", "a\0b", "\u00e9t\u00e9", "x" * 300]
KEY_KINDS = [
    SubKey,
    OtherHash,
    Unequal,
    RaisingKey,
    "clearing",
    "refilling",
    "int",
    "none",
    "bytes",
    "pretender",
]


def make_key(kind, text, params, value):
    if kind == "str":
        return text
    if kind in ("clearing", "refilling"):
        key = ClearingKey(text)
        key.refill, key.params, key.value = kind == "refilling", params, value
        return key
    if kind == "int":
        return 7
    if kind == "none":
        return None
    if kind == "bytes":
        return text.encode()  # hashes as the str of its text
    if kind == "pretender":
        return Pretender(text)
    return kind(text)


@st.composite
def calls(draw):
    """(entry point, positional count, keyword entries, huge, route)."""
    name = draw(st.sampled_from(sorted(SIGNATURES)))
    params = SIGNATURES[name]
    n = len(params)
    positional = draw(
        st.one_of(st.just(n), st.integers(0, n), st.integers(0, n + 2), st.just(1000))
    )
    names = st.sampled_from(params + tuple(EXTRA_NAMES))
    if draw(st.booleans()):  # mostly right: the rest by keyword, in some order
        texts = draw(st.permutations(params[positional:])) + draw(st.lists(names, max_size=1))
    else:
        texts = draw(st.lists(names, max_size=n))
    # Plain str keys, but for one or two of other kinds.
    kinds = ["str"] * len(texts)
    if texts:
        for _ in range(draw(st.sampled_from([0, 0, 1, 2]))):
            kinds[draw(st.integers(0, len(texts) - 1))] = draw(st.sampled_from(KEY_KINDS))
    entries, keyed = [], set()
    for kind, text in zip(kinds, texts):
        mark = {"int": "\1int", "none": "\1none"}.get(kind, text)
        if mark not in keyed:  # one key per text: keys never meet while the dict is made
            keyed.add(mark)
            entries.append((kind, text))
    huge = draw(st.sampled_from([None, None, None, "front", "back"]))
    route = draw(st.sampled_from(["positional", "call", "partial", "C"]))
    if route == "positional":
        entries, huge = [], None
    return name, positional, entries, huge, route


def make_call(spec, value):
    """Fresh arguments of `spec`: (positional tuple, keyword dict or None)."""
    name, positional, entries, huge, route = spec
    params = SIGNATURES[name]
    args = tuple(value(f"p{i}") for i in range(positional))
    if route == "positional":
        return args, None
    pairs = [
        (make_key(kind, text, params, value), value(f"k{j}"))
        for j, (kind, text) in enumerate(entries)
    ]
    filler = [(f"h{i}", value(f"h{i}")) for i in range(1000)] if huge else []
    kwargs = dict(filler + pairs if huge == "front" else pairs + filler)
    for key in kwargs:
        if isinstance(key, ClearingKey):
            key.target = kwargs
    return args, kwargs


PyObject_Call = ctypes.PYFUNCTYPE(
    ctypes.py_object, ctypes.py_object, ctypes.py_object, ctypes.py_object
)(("PyObject_Call", ctypes.pythonapi))


def invoke(function, route, args, kwargs):
    """A call by one route, and the keywords that the function receives, for
    the model: a Python call site and partial hand on a copy of the dict, the
    C API the dict itself. None of them checks the keys: only the way to a
    function with vectorcall does, and the entry points have none."""
    if route == "positional":
        return lambda: function(*args), None
    if route == "call":
        return lambda: function(*args, **kwargs), dict(kwargs)
    if route == "partial":
        return functools.partial(function, *args, **kwargs), dict(kwargs) or None
    return lambda: PyObject_Call(function, args, kwargs), kwargs  # the C API, the dict itself


def tag_of(value):
    return value.tag if isinstance(value, Probe) else value


def page_of(file_path, code_to_add, target_line):
    """A page for add_code_after_line where each argument shows where it
    went; and the page as the edit leaves it."""
    before = f"a\n{target_line}\nb\n{code_to_add}\n{file_path}\n"
    return before, f"a\n{target_line}{code_to_add}b\n{code_to_add}\n{file_path}\n"


def expected_binding(spec, value):
    name, _, _, _, route = spec
    args, kwargs = make_call(spec, value)
    _, received = invoke(lambda *a, **k: None, route, args, kwargs)
    try:
        bound = dict(zip(SIGNATURES[name], binding_model.bind(name, args, received)))
    except Exception as error:
        return type(error), str(error)
    if name == "add_code_after_line":
        return bound
    return [tag_of(bound[p]) for p in STOPS[name][1]]


def module_binding(spec, value, module, expected):
    name, _, _, _, route = spec
    args, kwargs = make_call(spec, value)
    call, _ = invoke(getattr(module, name), route, args, kwargs)
    if name == "add_code_after_line":
        if isinstance(expected, dict):
            with open(expected["file_path"], "w") as page:
                page.write(page_of(**expected)[0])
        result = outcome(call)
        if isinstance(expected, dict) and result is None:
            with open(expected["file_path"]) as page:
                return page.read()
        return result
    seen.clear()
    with replaced(Tessaro, **STOPS[name][0]):
        try:
            return outcome(call)
        except Reached:
            return list(seen)


@pytest.fixture(scope="module")
def pages(tmp_path_factory):
    return tmp_path_factory.mktemp("pages")


@settings(max_examples=400, deadline=None)
@given(spec=calls())
# A non-str key reaches the binding through a call site's ** as through the C API.
@example(
    spec=("Tessaro_Simulator", 2, [("str", "goal"), ("str", "max_loss"), ("int", "")], None, "call")
)
# ... and binds when it hashes as the name and equals it.
@example(spec=("Tessaro_Percentage", 4, [("pretender", "quiet")], None, "partial"))
# The dict emptied and refilled during a lookup: the values found before it
# are left with no reference but the binding's own.
@example(
    spec=(
        "Tessaro_Optimal_Base_Unit",
        0,
        [
            ("str", "casino"),
            ("str", "table"),
            ("str", "currency"),
            ("refilling", "initial_balance"),
        ],
        None,
        "C",
    )
)
@example(
    spec=(
        "add_code_after_line",
        1,
        [("str", "code_to_add"), (SubKey, "target_line")],
        "back",
        "call",
    )
)
# A left-over key names a parameter by its text, whatever its own __eq__ says.
@example(spec=("Tessaro_Simulator", 4, [(Unequal, "goal")], None, "call"))
@example(spec=("Tessaro_Percentage", 4, [("str", "quiet"), (RaisingKey, "base_unit")], None, "C"))
def test_binding_follows_the_model(installer, pages, spec):
    if spec[0] == "add_code_after_line":

        def value(tag):
            return str(pages / f"page-{tag}")

        module = installer
    else:
        value, module = Probe, Tessaro
    expected = expected_binding(spec, value)
    got = module_binding(spec, value, module, expected)
    if isinstance(expected, dict):
        expected = page_of(**expected)[1]
    assert got == expected


# --- Money values of every kind against the reference -----------------------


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


class Truthless:
    """A comparison result whose truth test raises."""

    def __bool__(self):
        raise ValueError("no truth value")

    def __repr__(self):  # the same test id in every process
        return "Truthless()"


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


def broken(items):
    """The items, then an error."""
    yield from items
    raise RuntimeError("broke after the items")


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


# --- A live session and odd host answers --------------------------------------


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
