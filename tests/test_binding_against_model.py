"""Every entry point binds its arguments as the binding model
(binding_model.py) says, for calls of every shape: parameters by position
and by keyword, keys of str subclasses, keys that hash or compare oddly or
raise, a dict emptied and refilled during the lookup, and the bound values
used in the order the bodies use them. Nothing may crash."""

import ctypes
import functools
import types
from contextlib import contextmanager

import binding_model
import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st
from support import outcome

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
