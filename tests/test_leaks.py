"""No reference leaks: every entry point of both modules and of the planner's
core, on its normal path and on its error paths, leaves the interpreter's
allocated blocks as it found them once warm (see leaks.py for the method)."""

import array
import ctypes
import os
import signal
import sys

import pytest
from leaks import assert_no_leak, block_deltas
from support import ANCHOR, TIMER_SIGNAL, FakeTime, Faults, play, set_timer

import Tessaro
from tessaro_planner import _core


@pytest.mark.skipif(
    sys.getallocatedblocks() == 0,
    reason="the interpreter's allocator counts no blocks (PYTHONMALLOC=malloc)",
)
def test_the_method_sees_one_leaked_reference_per_call():
    incref = ctypes.pythonapi.Py_IncRef
    incref.argtypes = [ctypes.py_object]
    assert all(delta > 0 for delta in block_deltas(lambda: incref(object())))
    assert_no_leak(lambda: object())


class FloatKind(float):
    """Takes the generic path of the offline tools."""


SIMULATOR = (1, 100, 20, 20)


@pytest.mark.parametrize(
    "call",
    [
        lambda: Tessaro.Tessaro_Simulator(*SIMULATOR),
        lambda: Tessaro.Tessaro_Simulator(FloatKind(1), 100, 20, 20),
        lambda: Tessaro.Tessaro_Simulator(0, 100, 20, 20),
        lambda: Tessaro.Tessaro_Percentage(*SIMULATOR, True),
        lambda: Tessaro.Tessaro_Percentage(FloatKind(0.5), 100.0, 5, 10, True),
    ],
    ids=["simulator", "simulator-generic", "simulator-zero-stake", "estimate", "estimate-generic"],
)
def test_offline_tools(call):
    assert_no_leak(call)


class Stop(Exception):
    pass


def test_estimate_stopped_by_a_signal_handler():
    """An estimate that draws on the generator's taken state, stopped at one
    of its checks for signals by a handler that raises."""

    def on_alarm(signum, frame):
        raise Stop

    def stopped_estimate():
        set_timer(0.001)
        try:
            Tessaro.Tessaro_Percentage(0.01, 100, 10, 50, True)
        finally:
            set_timer(0)

    previous = signal.signal(TIMER_SIGNAL, on_alarm)
    try:
        assert_no_leak(stopped_estimate, warm_up=5)
    finally:
        signal.signal(TIMER_SIGNAL, previous)


def test_estimate_with_a_replaced_simulator(module_globals):
    answers = iter(["yes", "no", 1, True] * 10**6)
    module_globals.Tessaro_Simulator = lambda *args: next(answers)
    assert_no_leak(lambda: Tessaro.Tessaro_Percentage(*SIMULATOR, True))


def test_search(host, capsys):
    host.script["get_base_units"] = lambda *args: [1, 2.5, 1000]

    def search():
        # The wait line and the host's record pile up otherwise.
        capsys.readouterr()
        host.trace.clear()
        Tessaro.Tessaro_Optimal_Base_Unit(0, 0, 0, 100, 20, 20)

    assert_no_leak(search, warm_up=10, calls_per_round=1)


@pytest.fixture
def session(table, module_globals):
    """One whole live session (a loss, then a win that reaches the goal), its
    fakes made afresh and the host's record emptied for every call."""

    def run(live=False, **money):
        table.trace.clear()
        module_globals.time = FakeTime(table.trace)
        table.script["result_check"] = [0, 1]
        return play(live=live, **money)

    return run


@pytest.mark.parametrize("base_unit", [1, 0.001], ids=["rounds", "zero-stake"])
@pytest.mark.parametrize("live", [False, True])
def test_live_session(session, live, base_unit):
    assert_no_leak(lambda: session(live=live, base_unit=base_unit))


BINDING_ERRORS = [
    (Tessaro.Tessaro_Simulator, (1, 2, 3), {}),
    (Tessaro.Tessaro_Simulator, (1, 2, 3, 4, 5), {}),
    (Tessaro.Tessaro_Simulator, (1, 2, 3), {"speed": 4}),
    (Tessaro.Tessaro_Simulator, (1, 2, 3), {"base_unit": 4}),
    (Tessaro.Tessaro_Simulator, (), {"base_unit": 1, "initial_balance": 2, "goal": 3}),
    (Tessaro.Tessaro_Percentage, (1,), {}),
    (Tessaro.Tessaro_Percentage, (1, 2, 3, 4), {"quiet": 5, "loud": 6}),
    (Tessaro.Tessaro_Optimal_Base_Unit, tuple(range(7)), {}),
    (Tessaro.Tessaro_Optimal_Base_Unit, (1, 2, 3, 4, 5), {"table": 1}),
    (Tessaro.Tessaro_Strategy, tuple(range(10)), {}),
    (Tessaro.Tessaro_Strategy, tuple(range(10)), {"liveStats": 1, "x": 2}),
]


@pytest.mark.parametrize("function, args, kwargs", BINDING_ERRORS)
def test_binding_errors(function, args, kwargs):
    with pytest.raises(TypeError):
        function(*args, **kwargs)
    assert_no_leak(lambda: function(*args, **kwargs))


@pytest.mark.parametrize(
    "name, call",
    [
        ("random", lambda: Tessaro.Tessaro_Simulator(*SIMULATOR)),
        ("Tessaro_Simulator", lambda: Tessaro.Tessaro_Percentage(*SIMULATOR, True)),
        ("Spinmate", lambda: Tessaro.Tessaro_Optimal_Base_Unit(0, 0, 0, 100, 20, 20)),
        ("Tessaro_Percentage", lambda: Tessaro.Tessaro_Optimal_Base_Unit(0, 0, 0, 100, 20, 20)),
        ("time", lambda: play()),
        ("Spinmate", lambda: play()),
    ],
)
def test_missing_global(module_globals, host, capsys, name, call):
    host.script["get_base_units"] = lambda *args: [1]
    delattr(module_globals, name)
    with pytest.raises(NameError):
        call()

    def again():
        capsys.readouterr()
        host.trace.clear()
        call()

    assert_no_leak(again)


def test_unbound_locals(session, table, module_globals):
    class Flipping:
        def __init__(self):
            self.tests = 0

        def __bool__(self):
            self.tests += 1
            return self.tests > 1

    def unbound_live_graph():
        table.trace.clear()
        module_globals.time = FakeTime(table.trace)
        play(live=Flipping())

    def unbound_winning_list():
        table.trace.clear()
        module_globals.time = FakeTime(table.trace)
        table.script["can_I_bet"] = [False, True]
        play()

    for call in (unbound_live_graph, unbound_winning_list):
        with pytest.raises(UnboundLocalError):
            call()
        assert_no_leak(call)


@pytest.fixture
def page_with_anchor(tmp_path):
    page = tmp_path / "index.html"

    def fresh():
        page.write_text(f"a\n{ANCHOR}\nb\n")
        return str(page)

    return fresh


@pytest.mark.parametrize(
    "case",
    [
        "inserted",
        "already there",
        "missing page",
        "no anchor",
        "target not a str",
        "writing refused",
        "code not a str",
        "binding",
        "overwritten in place",
        "write fails in place",
    ],
)
def test_installer_paths(installer, page_with_anchor, capsys, monkeypatch, case):
    code = installer.code1
    calls = {
        "inserted": lambda: installer.add_code_after_line(page_with_anchor(), code, ANCHOR),
        "already there": lambda: installer.add_code_after_line(installer_page_done, code, ANCHOR),
        "missing page": lambda: installer.add_code_after_line(
            page_with_anchor() + ".x", code, ANCHOR
        ),
        "no anchor": lambda: installer.add_code_after_line(page_with_anchor(), code, "zzz"),
        "target not a str": lambda: installer.add_code_after_line(page_with_anchor(), code, 5),
        "writing refused": lambda: installer.add_code_after_line(page_with_anchor(), code, ANCHOR),
        "code not a str": lambda: installer.add_code_after_line(page_with_anchor(), 5, ANCHOR),
        "binding": lambda: installer.add_code_after_line(page_with_anchor(), code),
        "overwritten in place": lambda: installer.add_code_after_line(
            page_with_anchor(), code, ANCHOR
        ),
        "write fails in place": lambda: installer.add_code_after_line(
            page_with_anchor(), code, ANCHOR
        ),
    }
    installer_page_done = page_with_anchor()
    installer.add_code_after_line(installer_page_done, code, ANCHOR)
    names = ["index.html"]
    if case == "writing refused":
        monkeypatch.setattr(Faults, "refuse_writing", True)
    if case in ("overwritten in place", "write fails in place"):
        # A second name keeps the page from being replaced.
        os.link(installer_page_done, os.path.join(os.path.dirname(installer_page_done), "copy"))
        names.append("copy")
    if case == "write fails in place":
        # Each edit's first write fails part-way; the second, which puts the
        # old bytes back, goes through.
        real_write, writes = os.write, []

        def half_write(fd, data):
            writes.append(fd)
            if len(writes) % 2:
                real_write(fd, bytes(data)[: len(data) // 2])
                raise OSError(5, "Input/output error")
            return real_write(fd, data)

        monkeypatch.setattr(os, "write", half_write)

    def call():
        capsys.readouterr()  # printed failures pile up in the capture otherwise
        calls[case]()

    assert_no_leak(call)
    assert sorted(os.listdir(os.path.dirname(installer_page_done))) == sorted(names)


def _raise_lookup(share):
    raise LookupError("stop")


@pytest.mark.parametrize(
    "call",
    [
        lambda: _core.exact("live", 1, 100, 50, 50, 25, 10**5, 1e9, 10.0, None),
        lambda: _core.exact("simulator", 0.5, 100, 50, 50, None, 10**5, 1e9, 10.0, lambda share: 0),
        lambda: _core.exact("simulator", 0.5, 100, 50, 50, None, 100, 1e9, 10.0, None),
        lambda: _core.exact("simulator", 1, 100, 50, 3e6, None, 10**5, 1e9, 10.0, None),
        lambda: _core.exact("simulator", 0.5, 100, 50, 50, None, 10**5, 1e9, 10.0, _raise_lookup),
        lambda: _core.exact("simulator", 1, 100, 50, True, None, 10**5, 1e9, 10.0, None),
        lambda: _core.exact("house", 1, 100, 50, 50, None, 10**5, 1e9, 10.0, None),
        lambda: _core.exact("live", 1, 100, 50, 50, None, 10**5, float("nan"), 10.0, None),
        lambda: _core.exact("live", 1, 100, 50),
        lambda: _core.monte_carlo("live", [1, 2], 100, 50, 50, 25, 500, 1, 2, 1e9, None),
        lambda: _core.monte_carlo(
            "simulator", (0.5,), 100, 50, 50, None, 300, 7, 0, 1e9, lambda share: 0
        ),
        lambda: _core.monte_carlo("simulator", [0.01], 1e6, 1e5, 5e5, None, 50, 1, 2, 1e5, None),
        lambda: _core.monte_carlo("simulator", [1, 0.001], 100, 50, 50, None, 100, 1, 1, 1e9, None),
        lambda: _core.monte_carlo(
            "simulator", [1], 100, 50, 50, None, 5000, 1, 2, 1e9, _raise_lookup
        ),
        lambda: _core.monte_carlo("simulator", [], 100, 50, 50, None, 100, 1, 1, 1e9, None),
        lambda: _core.monte_carlo("simulator", [1], 100, 50, 50, None, 100, 1.5, 1, 1e9, None),
        lambda: _core.final_balances("live", 1, 100, 50, 50, 25, 500, 1, 2, 1e9, None),
        lambda: _core.final_balances("simulator", 0.01, 1e6, 1e5, 5e5, None, 50, 1, 2, 1e5, None),
        lambda: _core.final_balances(
            "simulator", 1, 100, 50, 50, None, 5000, 1, 2, 1e9, _raise_lookup
        ),
        lambda: _core.final_balances("simulator", 1, 100, 50, 50, None, 100, 1, 1, 0.0, None),
        lambda: _core.replay("simulator", 1, 100, 10, 50, None, bytes(range(37)) * 30),
        lambda: _core.replay("live", 1, 100, 10, 50, 5, bytes([1, 2, 37])),
        lambda: _core.replay("simulator", 1, 100, 10, 50, None, array.array("i", [1, 2])),
        lambda: _core.check_limits(100, 1, 10**6, 1e9, 10.0, 1e9, 2**64),
        lambda: _core.system_exact("oscar", 1, 100, 10, 30, 5, 10**5, 1e9, 10.0, lambda share: 0),
        lambda: _core.system_exact("labouchere", 1, 100, 10, 30, None, 10, 1e9, 10.0, None),
        lambda: _core.system_exact("flat", 1, 100, 10, 30, None, 10**5, 1e9, 10.0, _raise_lookup),
        lambda: _core.system_exact("house", 1, 100, 10, 30, None, 10**5, 1e9, 10.0, None),
        lambda: _core.system_monte_carlo(
            "labouchere", [1, 2], 100, 10, 30, 20, 500, 1, 2, 1e9, lambda share: 0
        ),
        lambda: _core.system_monte_carlo(
            "paroli", [1], 100, 10, 30, None, 5000, 1, 2, 1e9, _raise_lookup
        ),
        lambda: _core.system_monte_carlo(
            "dalembert", [0.01], 1e6, 1e5, 5e5, None, 50, 1, 2, 1e5, None
        ),
        lambda: _core.check_system_settings("fibonacci", [1, 0.001], 100, 10, 30, None),
    ],
    ids=[
        "exact",
        "exact-progress",
        "exact-too-many-states",
        "exact-too-wide",
        "exact-progress-raises",
        "exact-bad-money",
        "exact-bad-rule",
        "exact-bad-limit",
        "exact-binding",
        "monte-carlo",
        "monte-carlo-progress",
        "monte-carlo-spin-limit",
        "monte-carlo-stake-zero",
        "monte-carlo-progress-raises",
        "monte-carlo-no-units",
        "monte-carlo-bad-seed",
        "final-balances",
        "final-balances-spin-limit",
        "final-balances-progress-raises",
        "final-balances-bad-limit",
        "replay",
        "replay-bad-spin",
        "replay-bad-buffer",
        "check-limits-bad-seed",
        "system-exact-progress",
        "system-exact-too-many-states",
        "system-exact-progress-raises",
        "system-exact-bad-system",
        "system-monte-carlo-progress",
        "system-monte-carlo-progress-raises",
        "system-monte-carlo-spin-limit",
        "system-check-stake-zero",
    ],
)
def test_planner_core(call):
    assert_no_leak(call, warm_up=5, rounds=6, calls_per_round=2)
