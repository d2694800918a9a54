"""A number that writes every operation done on it to a shared log, so that two
implementations of the same arithmetic can be compared operation by operation
(operand order, in-place versus plain operators, every round and comparison,
and the int or float type of every intermediate value)."""

from support import forward_operators

log = []


def _plain(x):
    return x.value if isinstance(x, Traced) else x


def _show(x):
    return f"{type(_plain(x)).__name__}:{_plain(x)!r}"


class Traced:
    __slots__ = ("value",)

    def __init__(self, value):
        self.value = value

    def __repr__(self):
        return f"Traced({self.value!r})"

    def __round__(self, ndigits=None):
        log.append(f"round {_show(self)} {ndigits!r}")
        return Traced(round(self.value, ndigits))

    def __bool__(self):
        log.append(f"bool {_show(self)}")
        return bool(self.value)

    __hash__ = None


def _operation(kind, name, function):
    if kind == "reflected":

        def method(self, other):
            log.append(f"{name} {_show(other)} {_show(self)}")
            return Traced(function(_plain(other), self.value))
    elif kind == "compare":

        def method(self, other):
            log.append(f"{name} {_show(self)} {_show(other)}")
            return function(self.value, _plain(other))
    else:
        prefix = "i" if kind == "in place" else ""

        def method(self, other):
            log.append(f"{prefix}{name} {_show(self)} {_show(other)}")
            return Traced(function(self.value, _plain(other)))

    return method


forward_operators(Traced, _operation, in_place=True)
