"""The best strategy on the table: the solver against every policy of tiny
settings, against the bold-play formula of even-chance bets and against
sessions played by its own policy; no strategy and not Tessaro above the
ceiling max_loss / (goal + max_loss)."""

import itertools
import math
from fractions import Fraction

import numpy as np
import pytest

from tessaro_planner import _core
from tessaro_planner.figures.optimal import BETS, _Problem, best_strategy, ceiling

Z = 3.29  # two-sided 99.9 %


def all_policies_best(n, start, caps):
    """The highest P(goal) from `start` chips over every stationary policy:
    any standard bet, any stake from one chip to all that is left."""
    actions = [
        [(b, k) for b, bet in enumerate(BETS) for k in range(1, min(i, caps[b]) + 1)]
        for i in range(1, n)
    ]
    policies = list(itertools.product(*actions))
    m = n - 1
    a = np.tile(np.eye(m), (len(policies), 1, 1))
    r = np.zeros((len(policies), m))
    for j, policy in enumerate(policies):
        for i, (b, k) in enumerate(policy, 1):
            p = BETS[b].numbers / 37
            up, down = i + BETS[b].pays * k, i - k
            if up >= n:
                r[j, i - 1] += p
            else:
                a[j, i - 1, up - 1] -= p
            if down > 0:
                a[j, i - 1, down - 1] -= 1 - p
    values = np.linalg.solve(a, r[..., None])[..., 0]
    return values[:, start - 1].max()


# (initial balance, goal, loss limit, chip, corner limit): chips from the
# loss limit to the goal 4 or 5, goal and loss limit off the chip, inside
# bets capped at one chip or unusable.
TINY = [
    (10, 1, 3, 1, None),
    (10, 2, 2, 1, None),
    (10, 3, 1, 1, None),
    (10, 2.5, 2.7, 1, None),
    (20, 1, 1.5, 0.5, None),
    (10, 2, 3, 1, 1),
    (10, 1, 3, 1, 0.5),
]


@pytest.mark.parametrize("case", TINY, ids=str)
def test_no_policy_of_tiny_settings_does_better(case):
    initial, goal, loss, chip, corner = case
    best = best_strategy(initial, goal, loss, chip, corner)
    caps = [10**9 if not b.inside or corner is None else math.floor(corner / chip) for b in BETS]
    assert best.p_goal == pytest.approx(all_policies_best(best.states, best.start, caps), abs=1e-12)
    assert best.p_goal <= ceiling(goal, loss)


def bold_play(i, n, p=18 / 37):
    """P(goal) of bold play at even chances from i of n: i/n in binary,
    each 1 a win that lands on the goal after the digits before it."""
    total, weight, x = 0.0, 1.0, Fraction(i, n)
    for _ in range(80):
        x *= 2
        if x >= 1:
            total += weight * p
            weight *= 1 - p
            x -= 1
        else:
            weight *= p
    return total


@pytest.mark.parametrize(
    "loss, goal", [(1, 1), (3, 4), (5, 2), (7, 9), (16, 16), (30, 70), (123, 45)]
)
def test_at_even_chances_the_best_is_bold_play(loss, goal):
    best = best_strategy(1000, goal, loss, 1, bets=BETS[:1])
    assert best.p_goal == pytest.approx(bold_play(loss, loss + goal), abs=1e-12)
    assert best.main_bet == "even chance"


def play_policy(best, sessions, seed):
    """Sessions played by the returned policy: P(goal), spins and the loss
    of each, in chips."""
    rng = np.random.default_rng(seed)
    n = best.states
    pays = np.array([b.pays for b in best.bets])
    numbers = np.array([b.numbers for b in best.bets])
    chips = np.full(sessions, best.start)
    spins = np.zeros(sessions, dtype=np.int64)
    live = np.ones(sessions, dtype=bool)
    while live.any():
        at = chips[live]
        bet, stake = best.bet[at], best.stake[at]
        won = rng.integers(0, 37, at.size) < numbers[bet]
        chips[live] = np.where(won, at + pays[bet] * stake, at - stake)
        spins[live] += 1
        live = (chips > 0) & (chips < n)
    return chips >= n, spins, best.start - chips


@pytest.mark.parametrize(
    "settings",
    [
        (100, 50, 50, 1, None),
        (100, 50, 50, 0.5, 3),
        (1000, 100, 500, 5, None),
        (100, 20, 80, 0.25, 1),
    ],
    ids=str,
)
def test_sessions_played_by_the_policy_agree(settings):
    best = best_strategy(*settings)
    reached, spins, loss = play_policy(best, 40_000, 7)
    n = reached.size
    p = reached.mean()
    assert abs(p - best.p_goal) < Z * math.sqrt(best.p_goal * (1 - best.p_goal) / n)
    assert abs(spins.mean() - best.mean_spins) < Z * spins.std() / math.sqrt(n)
    chip = settings[3]
    assert abs(loss.mean() * chip - best.expected_loss) < Z * loss.std() * chip / math.sqrt(n)
    # Every bet loses 1/37 of its stake on average, whatever the policy.
    assert best.expected_loss > 0


@pytest.mark.parametrize(
    "goal, loss, expected",
    [
        (50, 50, Fraction(1, 2)),
        (100, 500, Fraction(5, 6)),
        (10.006, 15, Fraction(1500, 2501)),  # the settings rounded to cents, as the session does
        (0, 50, Fraction(1)),
        (50, 0, Fraction(0)),
    ],
)
def test_the_ceiling_is_exact(goal, loss, expected):
    assert ceiling(goal, loss) == expected


@pytest.mark.parametrize(
    "base_unit, initial, goal, loss",
    [
        (1, 100, 50, 50),
        (0.5, 100, 50, 50),
        (2, 100, 50, 50),
        (5, 1000, 100, 500),
        (0.3, 50, 10, 40),
        (1, 100, 200, 50),
        (0.1, 20, 5, 5),
    ],
)
def test_nothing_passes_the_ceiling(base_unit, initial, goal, loss):
    top = float(ceiling(goal, loss))
    for rule, corner in (("simulator", None), ("live", None), ("live", 4 * base_unit)):
        p = _core.exact(rule, base_unit, initial, goal, loss, corner, 10**6, 1e9, 60.0, None).p_goal
        assert p <= top + 1e-12
    best = best_strategy(initial, goal, loss, base_unit)
    assert best.p_goal <= top
    # ... and the best comes close to it: bold play pays the house edge on
    # few spins.
    assert best.p_goal > 0.9 * top


def test_a_wide_range_is_solved_in_a_coarser_chip():
    fine = best_strategy(100, 50, 50, 0.1)
    coarse = best_strategy(100, 50, 50, 0.1, max_chips=300)
    assert coarse.chip_coarsened and coarse.chip == 0.4 and coarse.states <= 300
    assert not fine.chip_coarsened and fine.chip == 0.1
    # Larger chips leave out policies, never add any.
    assert coarse.p_goal <= fine.p_goal + 1e-12


def test_the_corner_limit_caps_the_inside_bets_only():
    free = best_strategy(100, 50, 50, 1)
    capped = best_strategy(100, 50, 50, 1, max_corner=2)
    inside = [i for i, b in enumerate(BETS) if b.inside]
    at = np.arange(1, capped.states)
    assert (capped.stake[at][np.isin(capped.bet[at], inside)] <= 2).all()
    assert capped.p_goal <= free.p_goal
    # Under a limit below one chip only the outside bets are left.
    outside = best_strategy(100, 50, 50, 1, max_corner=0.5)
    assert not np.isin(outside.bet[at], inside).any()
    assert outside.p_goal == pytest.approx(
        best_strategy(100, 50, 50, 1, bets=[b for b in BETS if not b.inside]).p_goal, abs=1e-12
    )


@pytest.mark.parametrize(
    "goal, loss, chip, p_goal",
    [
        (0, 50, 1, 1.0),  # the goal is there at the start
        (50, 0, 1, 0.0),  # nothing may be staked
        (50, 0.5, 1, 0.0),  # less than one chip may be staked
    ],
)
def test_sessions_without_a_spin(goal, loss, chip, p_goal):
    best = best_strategy(100, goal, loss, chip)
    assert (best.p_goal, best.mean_spins, best.expected_loss, best.main_bet) == (p_goal, 0, 0, None)


def test_a_chip_below_a_cent_is_refused():
    with pytest.raises(ValueError, match="at least one cent"):
        best_strategy(100, 50, 50, 0.004)


# Problems of the solver: goal 50 and loss limit 50 in chips of 2, 1, 0.1 and
# 0.02 (50 to 5,000 states), with the table's corner limit on the inside bets
# or none of them allowed, and with the even chances alone.
STEP_PROBLEMS = {
    "50 states": (50, [math.inf] * 7, BETS),
    "100 states": (100, [math.inf] * 7, BETS),
    "1,000 states": (1_000, [math.inf] * 7, BETS),
    "5,000 states": (5_000, [math.inf] * 7, BETS),
    "corner limit": (400, [math.inf, math.inf, 3, 3, 3, 3, 3], BETS),
    "no inside bet": (300, [math.inf, math.inf, 0, 0, 0, 0, 0], BETS),
    "even chances": (700, [math.inf], BETS[:1]),
}


@pytest.mark.parametrize("n, caps, bets", STEP_PROBLEMS.values(), ids=STEP_PROBLEMS)
def test_the_compiled_step_is_numpys_to_the_bit(n, caps, bets):
    problem = _Problem(n, caps, bets)
    rng = np.random.default_rng(n)
    bet, stake = problem.first_policy()
    # Along the policy iteration, then on values no policy has (ties and
    # gains at the margin included: values repeated and a hair apart).
    rounds = []
    for _ in range(50):
        v = problem.values(bet, stake)
        rounds.append(v)
        if problem.improve_by_numpy(v, bet.copy(), stake.copy()) == 0:
            break
        problem.improve_by_numpy(v, bet, stake)
    noise = rng.random(n + 1)
    rounds += [noise, np.round(noise, 2), v + 1e-13 * rng.random(n + 1), np.full(n + 1, 0.5)]
    for v in rounds:
        v[0], v[n] = 0.0, 1.0
        want_bet, want_stake = bet.copy(), stake.copy()
        got_bet, got_stake = bet.copy(), stake.copy()
        assert problem.improve(v, got_bet, got_stake) == problem.improve_by_numpy(
            v, want_bet, want_stake
        )
        assert np.array_equal(got_bet, want_bet) and np.array_equal(got_stake, want_stake)


@pytest.mark.parametrize("chip, corner", [(2, None), (1, 10), (0.1, None), (0.02, 5)], ids=str)
def test_the_compiled_step_solves_as_numpys(chip, corner, monkeypatch):
    got = best_strategy(100, 50, 50, chip, corner)
    monkeypatch.setattr(_Problem, "improve", _Problem.improve_by_numpy)
    want = best_strategy(100, 50, 50, chip, corner)
    assert got.p_goal == want.p_goal and got.mean_spins == want.mean_spins
    assert np.array_equal(got.bet, want.bet) and np.array_equal(got.stake, want.stake)


@pytest.mark.parametrize(
    "values, bet, stake, bets, error",
    [
        (
            np.zeros(5, dtype=np.float32),
            None,
            None,
            [(1, 0.5, 1)],
            "values must be a buffer of 64-bit floats",
        ),
        (
            np.zeros(5),
            np.zeros(5, dtype=np.int32),
            None,
            [(1, 0.5, 1)],
            "bet must be a buffer of 64-bit ints",
        ),
        (np.zeros(5), None, np.zeros(4, dtype=np.int64), [(1, 0.5, 1)], "of one length"),
        (np.zeros(5), None, None, [(0, 0.5, 1)], "pays 1 to 1 at least"),
        (np.zeros(5), None, None, [(1, 0.5)], r"\(pays, p, top\)"),
    ],
)
def test_the_compiled_step_refuses_what_it_cannot_read(values, bet, stake, bets, error):
    bet = np.zeros(values.size, dtype=np.int64) if bet is None else bet
    stake = np.zeros(values.size, dtype=np.int64) if stake is None else stake
    with pytest.raises((TypeError, ValueError), match=error):
        _core.improve_policy(values, bet, stake, bets, 1e-13)
