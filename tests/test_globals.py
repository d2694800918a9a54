"""Module globals are looked up at every use, in the module and then in the
builtins; errors leave the entry points unchanged, with a traceback entry."""

import builtins
import random
import signal
import threading
import types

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


OWN_SIMULATOR = Tessaro.Tessaro_Simulator
ESTIMATE = (0.5, 100, 10, 20)


class Recording:
    """A simulator that answers "yes" and counts its calls."""

    def __init__(self):
        self.calls = 0

    def __call__(self, *args):
        self.calls += 1
        return "yes"


def estimate_with_state(seed=3):
    random.seed(seed)
    return Tessaro.Tessaro_Percentage(*ESTIMATE, True), random.getstate()


@pytest.mark.parametrize(
    "bindings",
    [
        ("own", "other", "own"),
        ("own", "own", "other", "other", "own"),
        ("own", "builtin", "own"),
        ("other", "own", "builtin", "other"),
    ],
)
def test_simulator_rebound_between_estimates_is_used_at_once(module_globals, monkeypatch, bindings):
    # Each estimate with the module's own simulator gives the answer and the
    # random state of the same sessions called one by one through Python.
    module_globals.Tessaro_Simulator = lambda *args: OWN_SIMULATOR(*args)
    expected = estimate_with_state()
    for binding in bindings:
        recording = Recording()
        monkeypatch.delattr(builtins, "Tessaro_Simulator", raising=False)
        if binding == "own":
            module_globals.Tessaro_Simulator = OWN_SIMULATOR
        elif binding == "other":
            module_globals.Tessaro_Simulator = recording
        else:
            del module_globals.Tessaro_Simulator
            monkeypatch.setattr(builtins, "Tessaro_Simulator", recording, raising=False)
        result = estimate_with_state()
        if binding == "own":
            assert result == expected
        else:
            assert (result[0], recording.calls) == (100.0, 1000)


def session_of_spin(spin):
    """The session (from 0) of the estimate in which its `spin`-th spin is
    drawn, the spins drawn by random.randint from the seeded generator."""
    drawn = 0

    def randint(a, b):
        nonlocal drawn
        drawn += 1
        return random.randint(a, b)

    Tessaro.random = types.SimpleNamespace(randint=randint)
    random.seed(3)
    session = 0
    while True:
        OWN_SIMULATOR(*ESTIMATE[:4])
        if drawn >= spin:
            return session
        session += 1


@pytest.mark.parametrize("spin", [1, 2, 57, 1500])
@pytest.mark.parametrize("name", ["Tessaro_Simulator", "random"])
def test_global_rebound_by_another_thread_during_an_estimate_is_used_at_once(
    module_globals, name, spin
):
    # The estimate's randint rebinds a global from another thread at its
    # `spin`-th draw. A new simulator is used from the next session on, a new
    # random from the next spin on.
    session = session_of_spin(spin)
    drawn, recording, zeros = 0, Recording(), []

    def rebind():
        if name == "random":
            setattr(Tessaro, name, types.SimpleNamespace(randint=lambda a, b: zeros.append(0) or 0))
        else:
            setattr(Tessaro, name, recording)

    def randint(a, b):
        nonlocal drawn
        drawn += 1
        if drawn == spin:
            other = threading.Thread(target=rebind)
            other.start()
            other.join()
        return random.randint(a, b)

    module_globals.random = types.SimpleNamespace(randint=randint)
    random.seed(3)
    Tessaro.Tessaro_Percentage(*ESTIMATE, True)
    if name == "random":
        # The first randint is not called again once the second is bound.
        assert drawn == spin and zeros
    else:
        assert recording.calls == 999 - session


@pytest.mark.skipif(not hasattr(signal, "setitimer"), reason="interval timers are POSIX's")
@pytest.mark.parametrize("money", [(0.01, 100, 10, 50), (0.1, 100, 20, 80), (1, 100, 50, 50)])
def test_simulator_swapped_by_a_signal_handler_during_an_estimate_changes_no_figure(
    module_globals, money
):
    # A handler run at the estimate's checks for signals (and anywhere in
    # Python code) swaps between the module's own simulator and a Python
    # function that calls it: the sessions, the answer and the random state
    # stay those of the Python function alone.
    def through_python(*args):
        return OWN_SIMULATOR(*args)

    def swap(signum, frame):
        own = Tessaro.Tessaro_Simulator is OWN_SIMULATOR
        module_globals.Tessaro_Simulator = through_python if own else OWN_SIMULATOR

    module_globals.Tessaro_Simulator = through_python
    random.seed(11)
    expected = (Tessaro.Tessaro_Percentage(*money, True), random.getstate())
    previous = signal.signal(signal.SIGALRM, swap)
    try:
        for _ in range(5):
            module_globals.Tessaro_Simulator = OWN_SIMULATOR
            random.seed(11)
            signal.setitimer(signal.ITIMER_REAL, 2e-4, 2e-4)
            result = (Tessaro.Tessaro_Percentage(*money, True), random.getstate())
            signal.setitimer(signal.ITIMER_REAL, 0)
            assert result == expected
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
