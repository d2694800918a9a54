"""The Host application's base-unit search: the predicted chance of each pick
against every outcome of tiny estimates enumerated, and against real calls of
`Tessaro_Optimal_Base_Unit` on the practice table's base units."""

import itertools
import math
import random

import pytest
import scipy.stats
from support import load_practice

import Tessaro
from tessaro_planner import _core
from tessaro_planner.figures.search import passes_filter, pick_probabilities, search_choice

Z = 3.29  # two-sided 99.9 %


def enumerated(p_goal, estimated, sessions):
    """The pick of every combination of success counts, weighted."""
    picks = [0.0] * len(p_goal)
    ranges = [range(sessions + 1) if ok else [0] for ok in estimated]
    for counts in itertools.product(*ranges):
        weight = math.prod(
            scipy.stats.binom.pmf(k, sessions, p) if ok else 1.0
            for k, p, ok in zip(counts, p_goal, estimated)
        )
        picks[counts.index(max(counts))] += weight
    return picks


@pytest.mark.parametrize(
    "p_goal, estimated",
    [
        ([0.3, 0.5, 0.4], [True, True, True]),
        ([0.5, 0.5, 0.5], [True, True, True]),  # equal: ties go to the first
        ([0.2, 0.9, 0.0], [False, True, True]),  # a rejected candidate counts as 0.0
        ([0.0, 0.7, 0.1, 1.0], [True, False, True, False]),
        ([0.0, 0.0], [False, True]),  # nothing estimated above 0: the first
    ],
)
def test_pick_probabilities_against_every_outcome(p_goal, estimated):
    assert pick_probabilities(p_goal, estimated, sessions=4) == pytest.approx(
        enumerated(p_goal, estimated, 4), abs=1e-12
    )


@pytest.mark.parametrize(
    "unit, initial, goal, loss, passes",
    [
        (50, 100, 50, 80, True),
        (50.01, 100, 50, 80, False),  # the goal; equality passes
        (40, 40, 50, 80, True),
        (41, 40, 50, 80, False),  # the initial balance
        (30, 100, 50, 30, True),
        (30.5, 100, 50, 30, False),  # the loss limit
    ],
)
def test_the_filter_of_the_search(unit, initial, goal, loss, passes):
    assert passes_filter(unit, initial, goal, loss) is passes


def test_real_searches_on_the_practice_table_pick_as_predicted(module_globals, capsys):
    spinmate = load_practice("Spinmate")
    practice_table = load_practice("practice_table")
    table = practice_table.open_table()
    module_globals.Spinmate = spinmate
    units = list(table.config.base_units)
    # Short sessions (goal 10, loss limit 20) keep the calls quick, and leave
    # four base units each a fair chance of being picked.
    settings = (100, 10, 20)
    judged = [
        _core.exact("simulator", u, *settings, None, 10**6, 1e9, 60.0, None).p_goal for u in units
    ]
    estimated = [passes_filter(u, *settings) for u in units]
    predicted = pick_probabilities(judged, estimated)
    assert sum(p > 0.02 for p in predicted) >= 4  # a telling spread of picks
    random.seed(16)
    calls = 2000
    picked = [0] * len(units)
    for _ in range(calls):
        unit, _ = Tessaro.Tessaro_Optimal_Base_Unit(
            "Practice Casino", "Practice Roulette", "EUR", *settings
        )
        picked[units.index(unit)] += 1
    capsys.readouterr()
    for p, count in zip(predicted, picked):
        assert abs(count / calls - p) <= Z * math.sqrt(max(p * (1 - p), 1 / calls) / calls)
    # Trusting the search under the live rule gives less than its best
    # base unit, which it misses about two times in five.
    played = [_core.exact("live", u, *settings, None, 10**6, 1e9, 60.0, None).p_goal for u in units]
    choice = search_choice(judged, played, estimated, "simulator", "live")
    assert choice.p_goal_trusting < choice.p_goal_best
    assert 0.5 < choice.pick[choice.best] < 0.7
