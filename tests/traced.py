"""A number that writes every operation done on it to a shared log, so that two
implementations of the same arithmetic can be compared operation by operation
(operand order, in-place versus plain operators, every round and comparison,
and the int or float type of every intermediate value)."""

import operator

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


def _binary(name, function):
    def forward(self, other):
        log.append(f"{name} {_show(self)} {_show(other)}")
        return Traced(function(self.value, _plain(other)))

    def reflected(self, other):
        log.append(f"{name} {_show(other)} {_show(self)}")
        return Traced(function(_plain(other), self.value))

    def in_place(self, other):
        log.append(f"i{name} {_show(self)} {_show(other)}")
        return Traced(function(self.value, _plain(other)))

    setattr(Traced, f"__{name}__", forward)
    setattr(Traced, f"__r{name}__", reflected)
    setattr(Traced, f"__i{name}__", in_place)


def _compare(name, function):
    def compare(self, other):
        log.append(f"{name} {_show(self)} {_show(other)}")
        return function(self.value, _plain(other))

    setattr(Traced, f"__{name}__", compare)


for _name in ("add", "sub", "mul", "truediv"):
    _binary(_name, getattr(operator, _name))
for _name in ("lt", "le", "eq", "ne", "gt", "ge"):
    _compare(_name, getattr(operator, _name))
