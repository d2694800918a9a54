"""Module globals are looked up at every use, in the module and then in the
builtins; errors leave the entry points unchanged, with a traceback entry."""

import builtins

import pytest

import Tessaro


class HostWithOneBaseUnit:
    @staticmethod
    def get_base_units(*args):
        return [1]


@pytest.mark.parametrize(
    "name, entry_point, args, builtin_stand_in",
    [
        ("random", "Tessaro_Simulator", (1, 100, 50, 50), __import__("random")),
        ("Tessaro_Simulator", "Tessaro_Percentage", (1, 100, 50, 50, True), lambda *a: "yes"),
        ("Spinmate", "Tessaro_Optimal_Base_Unit", (0, 0, 0, 100, 0, 50), HostWithOneBaseUnit),
    ],
)
def test_missing_global_raises_name_error_unless_a_builtin(
    module_globals, monkeypatch, name, entry_point, args, builtin_stand_in
):
    call = getattr(Tessaro, entry_point)
    delattr(module_globals, name)
    with pytest.raises(NameError) as caught:
        call(*args)
    assert str(caught.value) == f"name '{name}' is not defined"
    assert caught.traceback[-1].name == f"Tessaro.{entry_point}"
    monkeypatch.setattr(builtins, name, builtin_stand_in, raising=False)
    call(*args)


def test_replaced_random_is_used_at_the_next_spin(module_globals):
    draws = []

    class Counting:
        def randint(self, a, b):
            draws.append((a, b))
            module_globals.random = Zero()
            return 0

    class Zero:
        def randint(self, a, b):
            draws.append("zero")
            return 0

    module_globals.random = Counting()
    assert Tessaro.Tessaro_Simulator(1, 100, 50, 28) == "no"
    assert draws == [(0, 36), "zero", "zero"]


def test_host_attribute_looked_up_at_each_call(module_globals, host):
    import Spinmate

    answers = iter([[1], [7]])
    module_globals.Tessaro_Percentage = lambda *args: 1.0
    original = Spinmate.get_base_units
    try:
        Spinmate.get_base_units = lambda *args: next(answers)
        assert Tessaro.Tessaro_Optimal_Base_Unit(0, 0, 0, 100, 50, 50) == (1, 1.0)
        assert Tessaro.Tessaro_Optimal_Base_Unit(0, 0, 0, 100, 50, 50) == (7, 1.0)
    finally:
        Spinmate.get_base_units = original


def test_host_exception_is_the_same_object(host):
    failure = ConnectionError("table gone")
    host.script["get_base_units"] = failure
    with pytest.raises(ConnectionError) as caught:
        Tessaro.Tessaro_Optimal_Base_Unit(0, 0, 0, 100, 50, 50)
    assert caught.value is failure
    names = [entry.name for entry in caught.traceback]
    assert "Tessaro.Tessaro_Optimal_Base_Unit" in names


def test_round_is_the_builtin_taken_at_import(monkeypatch):
    monkeypatch.setattr(builtins, "round", lambda *args: 1 / 0)
    assert Tessaro.Tessaro_Simulator(1, 100, 0, 50) == "yes"
