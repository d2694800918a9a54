"""Argument binding of the four entry points: every parameter required, by
position or by keyword, and the TypeError messages of a wrong call."""

import binding_model
import pytest

import Tessaro

# The entry points of Tessaro; the installer's binding has tests of its own.
SIGNATURES = {
    name: params
    for name, params in binding_model.SIGNATURES.items()
    if name != "add_code_after_line"
}


class Reached(Exception):
    """Raised by a Probe: the body got the bound values."""


class Probe:
    """A value whose first use inside a body raises Reached(self)."""

    def _reached(self, *args):
        raise Reached(self)

    __round__ = __bool__ = __le__ = __ge__ = __lt__ = __eq__ = __mul__ = __rmul__ = _reached
    __hash__ = object.__hash__


@pytest.fixture
def reached_on_first_use(host):
    for name in ("max_bets", "is_light", "get_base_units"):
        host.script[name] = Reached(None)


def count_message(name, given):
    n = len(SIGNATURES[name])
    return f"{name}() takes exactly {n} positional arguments ({given} given)"


def cases():
    """(entry point, positional count, keyword names, extra keywords, expected
    message or None when the body is reached)."""
    for name, params in SIGNATURES.items():
        n = len(params)
        yield name, n, [], None, None
        yield name, n - 1, [], None, count_message(name, n - 1)
        yield name, n + 1, [], None, count_message(name, n + 1)
        yield name, 0, [], None, count_message(name, 0)
        yield name, 0, params, None, None
        yield name, n - 1, params[-1:], None, None
        yield name, n, [], {}, None
        yield name, n + 1, [], {}, count_message(name, n + 1)
        # The first missing parameter stops the binding at its position.
        yield name, n - 2, params[-1:], None, count_message(name, n - 2)
        yield name, 1, params[3:], None, count_message(name, 1)
        # ... and is reported before an unexpected keyword.
        yield name, n - 2, params[-1:], {"speed": 2}, count_message(name, n - 2)
        yield (
            name,
            n,
            [],
            {params[0]: 2},
            (f"{name}() got multiple values for keyword argument '{params[0]}'"),
        )
        yield name, n, [], {"speed": 2}, f"{name}() got an unexpected keyword argument 'speed'"
        yield (
            name,
            n - 1,
            params[-1:],
            {"extra": 1},
            (f"{name}() got an unexpected keyword argument 'extra'"),
        )
        # Keywords are examined in the dict's order: the first offender is named.
        yield (
            name,
            n - 1,
            params[-1:],
            {"zz": 1, params[0]: 1},
            (f"{name}() got an unexpected keyword argument 'zz'"),
        )
        yield (
            name,
            n - 1,
            params[-1:],
            {params[1]: 1, "zz": 1},
            (f"{name}() got multiple values for keyword argument '{params[1]}'"),
        )


@pytest.mark.usefixtures("reached_on_first_use")
@pytest.mark.parametrize("name, positional, by_keyword, extra, message", list(cases()))
def test_binding(name, positional, by_keyword, extra, message):
    params = SIGNATURES[name]
    values = {p: Probe() for p in params}
    args = [values[p] for p in params[:positional]] + [Probe()] * max(0, positional - len(params))
    kwargs = {p: values[p] for p in by_keyword}
    if extra is not None:
        kwargs.update(extra)
    call = getattr(Tessaro, name)
    if message is None:
        with pytest.raises(Reached) as caught:
            call(*args, **kwargs) if (kwargs or extra is not None) else call(*args)
        if caught.value.args[0] is not None:
            # The body got the caller's own objects, not converted ones.
            assert any(caught.value.args[0] is v for v in values.values())
    else:
        with pytest.raises(TypeError) as caught:
            call(*args, **kwargs) if (kwargs or extra is not None) else call(*args)
        assert str(caught.value) == message


@pytest.mark.parametrize("name", SIGNATURES)
def test_non_str_keyword_is_named(name):
    n = len(SIGNATURES[name])
    call = getattr(Tessaro, name)
    with pytest.raises(TypeError) as caught:
        call.__call__(*[Probe()] * n, **{1: 2})
    assert str(caught.value) == f"{name}() keywords must be strings"
