"""Faults injected into every call the module makes to the outside: each host
operation of the live session and the search, and `time.sleep`, `time.time`,
`random.choice`, `random.randint` and `datetime.now`, made to raise at their
first call and at a later one. The very exception object reaches the caller
with the entry point in its traceback, nothing the fault-free run would have
done after the failing call happens (no more clicks, no report, no mail), and
nothing leaks."""

import datetime as real_datetime
import random as real_random

import pytest
from leaks import assert_no_leak
from support import play

import Tessaro


class Injected(Exception):
    pass


class Outside:
    """The module's outside world for one run: the recording host plus
    `time`, `random` and `datetime` stand-ins that write to the same record.
    `fail(name, nth)` makes the nth call of `name` raise `self.failure`."""

    def __init__(self, host, module_globals):
        self.host, self.globals = host, module_globals
        self.failing, self.counts = None, {}

    def reset(self, answers):
        # A fresh exception each run: one raised again would pile up the
        # tracebacks of all its raises.
        self.failure = Injected("injected")
        self.host.trace.clear()
        self.counts = {}
        self.clock = iter([1000.0, 1059.9])
        self.host.script.clear()
        for name, answer in answers.items():
            self.host.script[name] = self._hooked_host(name, answer)
        g = self.globals
        g.time = type(
            "time",
            (),
            {
                "sleep": staticmethod(lambda s: self._own("sleep", s)),
                "time": staticmethod(lambda: self._own("time", None)),
            },
        )
        g.random = type(
            "random",
            (),
            {
                "choice": staticmethod(lambda options: self._own("choice", options)),
                "randint": staticmethod(lambda a, b: self._own("randint", (a, b))),
            },
        )
        g.datetime = type("datetime", (), {"now": staticmethod(lambda: self._own("now", None))})

    def fail(self, name, nth):
        self.failing = (name, nth)

    def _raise_if_due(self, name):
        self.counts[name] = self.counts.get(name, 0) + 1
        if self.failing == (name, self.counts[name]):
            raise self.failure

    def _hooked_host(self, name, answer):
        def hooked(*args, **kwargs):  # the host's record already holds the call
            self._raise_if_due(name)
            return answer(*args, **kwargs) if callable(answer) else answer

        return hooked

    def _own(self, name, argument):
        self.host.trace.append(f"{name}({argument!r})")
        self._raise_if_due(name)
        if name == "choice":
            return argument[0]
        if name == "time":
            return next(self.clock)
        if name == "now":
            return real_datetime.datetime(2026, 3, 5, 23, 59, 59)
        if name == "randint":
            return real_random.randint(*argument)
        return None


# A live session that makes every call at least once: the table not ready at
# first, the live window, a loss at level 1, a level 2 pass with the repeat
# and double buttons, a win that reaches the goal, the report and the mail.
LIVE_HOST = {
    "max_bets": (1, 2, 3, 100),
    "is_light": None,
    "mute": None,
    "speak_message": None,
    "can_I_bet": True,
    "find_best_combination": lambda c, t, cur, amount, v: {amount: 1},
    "click_at_base_unit": None,
    "click_on_square": None,
    "click_at_repeat": None,
    "click_at_double": None,
    "bet_time_closed": True,
    "result_check": None,
    "format_time": lambda seconds: f"{seconds}s",
    "save_balance": None,
    "save_data": None,
    "send_email": None,
    "LiveGraph": None,
    "update_graph": None,
    "keep_alive": None,
    "run": None,
}


def live_answers():
    lights, spins = iter([True, False]), iter([0, 1])
    return {
        **LIVE_HOST,
        "is_light": lambda c, t: next(lights),
        "result_check": lambda c, t, which: next(spins),
    }


def live_session(base_unit=1):
    return Tessaro.Tessaro_Strategy("c", "t", "EUR", base_unit, 100, 5, 50, None, "to@x", "v", True)


def zero_stake_session():
    """A first stake of zero: no round, straight from the set-up to the end."""
    return live_session(base_unit=0.001)


SEARCH_HOST = {"get_base_units": [1, 2.5, 1000]}


def search():
    return Tessaro.Tessaro_Optimal_Base_Unit("c", "t", "EUR", 100, 5, 10)


# Each run: the entry point it calls, the host's answers and the call.
RUNS = {
    "live session": ("Tessaro.Tessaro_Strategy", live_answers, live_session),
    "zero stake": ("Tessaro.Tessaro_Strategy", live_answers, zero_stake_session),
    "search": ("Tessaro.Tessaro_Optimal_Base_Unit", lambda: SEARCH_HOST, search),
    "estimate": (
        "Tessaro.Tessaro_Percentage",
        dict,
        lambda: Tessaro.Tessaro_Percentage(1, 100, 5, 10, True),
    ),
    "simulator": (
        "Tessaro.Tessaro_Simulator",
        dict,
        lambda: Tessaro.Tessaro_Simulator(1, 100, 50, 50),
    ),
}


def fault_free(outside, name):
    """The record of a run without faults, and how often each name was called."""
    _, answers, run = RUNS[name]
    real_random.seed(7)
    outside.fail(None, 0)
    outside.reset(answers())
    run()
    return list(outside.host.trace), dict(outside.counts)


def cases():
    # Which calls each run makes, and how often, as the fault-free runs show
    # them (checked in test_every_call_is_covered).
    calls = {
        "live session": {
            **dict.fromkeys(LIVE_HOST, 1),
            "is_light": 2,
            "speak_message": 2,
            "can_I_bet": 4,
            "find_best_combination": 2,
            "click_at_base_unit": 4,
            "click_on_square": 4,
            "bet_time_closed": 2,
            "result_check": 2,
            "save_balance": 2,
            "update_graph": 3,
            "keep_alive": 3,
            "sleep": 9,
            "time": 2,
            "choice": 7,
            "now": 1,
        },
        "zero stake": {
            "max_bets": 1,
            "is_light": 2,
            "mute": 1,
            "speak_message": 2,
            "sleep": 1,
            "LiveGraph": 1,
            "update_graph": 2,
            "keep_alive": 2,
            "time": 2,
            "format_time": 1,
            "now": 1,
            "save_balance": 2,
            "save_data": 1,
            "send_email": 1,
            "run": 1,
        },
        "search": {"get_base_units": 1, "randint": 2787},
        "estimate": {"randint": 1787},
        "simulator": {"randint": 32},
    }
    for run, counts in calls.items():
        for name, count in counts.items():
            for nth in sorted({1, max(1, count // 2), count}):
                yield run, name, nth


CASES = list(cases())


@pytest.fixture
def outside(host, module_globals, capsys):
    yield Outside(host, module_globals)
    capsys.readouterr()


@pytest.mark.parametrize("run", RUNS)
def test_every_call_is_covered(outside, run):
    trace, counts = fault_free(outside, run)
    expected = {name for r, name, nth in CASES if r == run}
    assert set(counts) == expected
    assert all(nth <= counts[name] for r, name, nth in CASES if r == run)


@pytest.mark.parametrize("run_name, name, nth", CASES)
def test_a_fault_stops_everything_after_it(outside, capsys, run_name, name, nth):
    expected, _ = fault_free(outside, run_name)
    entry, answers, run = RUNS[run_name]

    def faulty_run():
        capsys.readouterr()
        real_random.seed(7)
        outside.fail(name, nth)
        outside.reset(answers())
        run()

    with pytest.raises(Injected) as caught:
        faulty_run()
    assert caught.value is outside.failure
    assert any(item.name == entry for item in caught.traceback)
    trace = outside.host.trace
    assert trace == expected[: len(trace)]
    assert trace[-1].startswith(name + "(")
    assert outside.counts[name] == nth
    assert_no_leak(faulty_run, warm_up=10, rounds=5, calls_per_round=2)


@pytest.mark.parametrize(
    "operation, nth",
    [
        ("is_light", 1),
        ("click_on_square", 2),
        ("result_check", 1),
        ("save_data", 1),
    ],
)
def test_failure_stops_everything_after_it(table, operation, nth):
    failure = RuntimeError(f"{operation} failed")
    calls = []
    previous = table.script.get(operation)

    def failing(*args):
        calls.append(args)
        if len(calls) == nth:
            raise failure
        return previous(*args) if callable(previous) else (previous or [None])[0]

    table.script["result_check"] = table.script.get("result_check", [0])
    table.script[operation] = failing
    with pytest.raises(RuntimeError) as caught:
        play(live=True)
    assert caught.value is failure
    assert table.trace[-1].startswith(operation + "(")
    assert any(entry.name == "Tessaro.Tessaro_Strategy" for entry in caught.traceback)
