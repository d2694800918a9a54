"""The goal probability estimate and the optimal base unit search."""

import pytest
import reference

import Tessaro

WAIT_ESTIMATE = "Please wait while calculating the probability ...\n"
WAIT_SEARCH = "Please wait while calculating the optimal base unit ...\n"


class Truth:
    """A `quiet` value that counts its truth tests."""

    def __init__(self, value):
        self.value, self.tests = value, 0

    def __bool__(self):
        self.tests += 1
        return self.value


def simulator_answering(answers, calls):
    """A stand-in for Tessaro_Simulator: records its arguments, answers in turn."""
    answers = iter(answers)

    def simulator(*args, **kwargs):
        calls.append((args, kwargs))
        return next(answers)

    return simulator


@pytest.mark.parametrize("yes_count, expected", [(0, 0.0), (537, 53.7), (500, 50.0), (1000, 100.0)])
def test_estimate_counts_yes_out_of_1000(module_globals, capsys, yes_count, expected):
    calls = []
    module_globals.Tessaro_Simulator = simulator_answering(
        ["yes"] * yes_count + ["no"] * (1000 - yes_count), calls
    )
    quiet = Truth(False)
    money = (1, 100.0, object(), -7)
    result = Tessaro.Tessaro_Percentage(*money, quiet)
    assert type(result) is float and result == expected
    assert calls == [(money, {})] * 1000
    assert quiet.tests == 1
    assert capsys.readouterr().out == WAIT_ESTIMATE


@pytest.mark.parametrize("answer", ["Yes", "yes ", True, 1, b"yes", None])
def test_only_the_str_yes_counts(module_globals, answer):
    module_globals.Tessaro_Simulator = lambda *args: answer
    assert Tessaro.Tessaro_Percentage(1, 100, 50, 50, True) == 0.0


def test_estimate_adds_what_the_comparison_gives(module_globals):
    class Two:
        def __eq__(self, other):
            return 2

    module_globals.Tessaro_Simulator = lambda *args: Two()
    assert Tessaro.Tessaro_Percentage(1, 100, 50, 50, 1) == 200.0


def test_quiet_estimate_prints_nothing(capsys):
    quiet = Truth(True)
    Tessaro.Tessaro_Percentage(1, 100, 0, 50, quiet)
    assert quiet.tests == 1
    assert capsys.readouterr().out == ""


def test_replaced_simulator_is_used_from_the_next_repetition(module_globals):
    calls = []

    def replacing(*args):
        calls.append("first")
        module_globals.Tessaro_Simulator = lambda *a: calls.append("second") or "yes"
        return "no"

    module_globals.Tessaro_Simulator = replacing
    assert Tessaro.Tessaro_Percentage(1, 100, 50, 50, True) == 99.9
    assert calls == ["first"] + ["second"] * 999


def test_error_in_the_last_session_propagates(module_globals):
    failure = KeyError("session 1000")
    answers = ["yes"] * 999

    def simulator(*args):
        if answers:
            return answers.pop()
        raise failure

    module_globals.Tessaro_Simulator = simulator
    with pytest.raises(KeyError) as caught:
        Tessaro.Tessaro_Percentage(1, 100, 50, 50, True)
    assert caught.value is failure
    assert caught.traceback[-2].name == "Tessaro.Tessaro_Percentage"


def test_estimate_matches_the_reference_on_the_same_spins():
    import random

    results = []
    for implementation in (Tessaro, reference):
        random.seed(99)
        results.append(
            (
                implementation.Tessaro_Percentage(1, 100, 50, 100, True),
                implementation.Tessaro_Percentage(0.5, 80.0, 20, 40.0, True),
                random.random(),
            )
        )
    assert results[0] == results[1]


def fixed_estimates(table, calls):
    """A Tessaro_Percentage stand-in answering from {base unit: estimate}."""

    def estimate(*args):
        calls.append(args)
        return table[args[0]]

    return estimate


@pytest.mark.parametrize(
    "candidates, estimates, expected, estimated",
    [
        # The best estimate wins; of equal best, the first in the host's order.
        ([1, 2, 5], {1: 40.0, 2: 61.5, 5: 61.5}, (2, 61.5), [1, 2, 5]),
        # Equal to goal, initial balance and loss limit passes (<=); larger is 0.0.
        ([50, 51, 2.5], {50: 10.0, 2.5: 30.0}, (2.5, 30.0), [50, 2.5]),
        # Every candidate rejected: the first one, with 0.0.
        ([400, 300], {}, (400, 0.0), []),
        # Every estimate 0.0: the first one even if the filter rejected it.
        ((999, 1), {1: 0.0}, (999, 0.0), [1]),
    ],
)
def test_search(module_globals, host, capsys, candidates, estimates, expected, estimated):
    calls = []
    host.script["get_base_units"] = [candidates]
    module_globals.Tessaro_Percentage = fixed_estimates(estimates, calls)
    result = Tessaro.Tessaro_Optimal_Base_Unit("casino", "table", "EUR", 100, 50, 50)
    assert result == expected and type(result[0]) is type(expected[0])
    assert result[0] is candidates[candidates.index(expected[0])]
    assert calls == [(c, 100, 50, 50, True) for c in estimated]
    assert host.trace == ["get_base_units('casino', 'table', 'EUR')"]
    assert capsys.readouterr().out == WAIT_SEARCH


def test_search_filter_order_and_rejections(module_globals, host):
    log = []

    class Money:
        def __init__(self, name, fits):
            self.name, self.fits = name, fits

        def __ge__(self, candidate):  # candidate <= money falls back here
            log.append(self.name)
            return self.fits

    host.script["get_base_units"] = [[1]]
    module_globals.Tessaro_Percentage = lambda *args: 5.0
    goal, balance = Money("goal", True), Money("initial_balance", True)
    assert Tessaro.Tessaro_Optimal_Base_Unit(0, 0, 0, balance, goal, Money("max_loss", False)) == (
        1,
        0.0,
    )
    assert log == ["goal", "initial_balance", "max_loss"]


def test_empty_candidate_list_raises_after_the_wait_line(module_globals, host, capsys):
    host.script["get_base_units"] = [[]]
    with pytest.raises(ValueError, match="empty"):
        Tessaro.Tessaro_Optimal_Base_Unit(0, 0, 0, 100, 50, 50)
    assert capsys.readouterr().out == WAIT_SEARCH


def test_unsubscriptable_candidates_fail_after_the_estimates(module_globals, host):
    calls = []
    host.script["get_base_units"] = lambda *args: iter([1, 2])
    module_globals.Tessaro_Percentage = fixed_estimates({1: 1.0, 2: 2.0}, calls)
    with pytest.raises(TypeError, match="not subscriptable"):
        Tessaro.Tessaro_Optimal_Base_Unit(0, 0, 0, 100, 50, 50)
    assert len(calls) == 2


def test_search_runs_real_estimates(host):
    host.script["get_base_units"] = [[1, 2.5, 1000]]
    base_unit, percentage = Tessaro.Tessaro_Optimal_Base_Unit(0, 0, 0, 100, 50, 100)
    assert base_unit in (1, 2.5) and 0.0 < percentage < 100.0
