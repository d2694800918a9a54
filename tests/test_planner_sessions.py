"""Many sessions: the convolution of one session's exact distribution
against N whole sessions played spin by spin, the bankroll's ruin against
played bankrolls, one session's figures unchanged for N = 1."""

import math
import random

import numpy as np
import planner_model
import pytest

from tessaro_planner.figures import sessions
from tessaro_planner.figures.sessions import (
    MOST_SESSIONS_PLAYED,
    FinalBalances,
    exact_many,
    many_sessions,
    measured_many,
)

Z = 3.29  # two-sided 99.9 %


def cents(value):
    return int(round(value * 100))


def one_session(rule, base_unit, initial, goal, loss, corner=None):
    exact = planner_model.exact_figures(rule, base_unit, initial, goal, loss, corner)
    finals = {}
    for balance, p in exact["final"].items():
        finals[cents(balance)] = finals.get(cents(balance), 0.0) + p
    return FinalBalances.of(cents(initial), finals), exact


# Sessions of a few spins, so that thousands of them are played in Python
# in a moment: the simulator's rule, and the live rule with a table limit.
SETTINGS = [("simulator", 5, 100, 50, 50, None), ("live", 2.5, 60, 30, 20, 4)]


def played(settings, sessions_played, replicates, seed):
    rng = random.Random(seed)
    rule, base_unit, initial, goal, loss, corner = settings
    return np.array(
        [
            [
                cents(planner_model.play_session(rule, base_unit, initial, goal, loss, corner, rng))
                for _ in range(sessions_played)
            ]
            for _ in range(replicates)
        ]
    )


def within(p, count, n):
    return abs(count / n - p) <= Z * math.sqrt(max(p * (1 - p), 1 / n) / n)


@pytest.mark.parametrize("settings", SETTINGS, ids=str)
@pytest.mark.parametrize("n, replicates", [(1, 6000), (2, 3000), (10, 600), (100, 100)])
def test_n_sessions_against_sessions_played_back_to_back(settings, n, replicates):
    one, _ = one_session(*settings)
    bankroll = 3 * cents(settings[4])
    exact = exact_many(one, n, bankroll)
    assert exact.method == "exact"
    finals = played(settings, n, replicates, seed=n)
    nets = (finals - one.start).sum(axis=1) / 100
    sd = nets.std()
    assert abs(nets.mean() - exact.mean_net.value) <= Z * sd / math.sqrt(replicates) + 1e-9
    assert within(exact.p_net_negative.value, int((nets < 0).sum()), replicates)
    # A quantile q of the exact distribution: P(net <= q) reaches its level,
    # P(net < q) does not, in the played sessions too within their spread.
    for level, q in ((0.05, exact.net_5.value), (0.01, exact.net_1.value)):
        tolerance = Z * math.sqrt(level * (1 - level) / replicates)
        assert (nets <= q + 1e-9).mean() >= level - tolerance
        assert (nets < q - 1e-9).mean() <= level + tolerance
    bankrolls = bankroll + np.cumsum(finals - one.start, axis=1)
    lost = int((bankrolls.min(axis=1) <= 0).sum())
    assert within(exact.p_ruin.value, lost, replicates)
    # Measured on the same played sessions, the intervals hold the exact figures.
    measured = measured_many(finals, one.start, bankroll)
    assert measured.method == "monte-carlo" and measured.replicates == replicates
    assert measured.p_ruin.value == lost / replicates


@pytest.mark.parametrize("settings", [*SETTINGS, ("live", 1, 100, 50, 50, None)], ids=str)
def test_one_session_is_the_single_session_figures(settings):
    one, exact = one_session(*settings)
    many = exact_many(one, 1)
    start = round(settings[2], 2)
    # The chain stops once the sessions still running weigh less than
    # 1e-13: the mean may differ by that weight times the balance.
    assert many.mean_net.value == pytest.approx(exact["mean_final_balance"] - start, abs=1e-9)
    assert set(np.round(many.net_values[many.net_probability > 0] * 100) + one.start) == set(
        one.cents
    )
    below = sum(p for balance, p in exact["final"].items() if balance < start)
    assert many.p_net_negative.value == pytest.approx(below, abs=1e-15)
    # The 5 % of worst sessions: the least final balance with 5 % at or below it.
    finals = sorted(exact["final"].items())
    cumulative = np.cumsum([p for _, p in finals])
    worst = finals[int(np.searchsorted(cumulative, 0.05 - 1e-12))][0]
    assert many.net_5.value == pytest.approx(worst - start, abs=1e-9)


def test_the_fft_is_the_plain_convolution():
    one, _ = one_session("live", 2, 100, 50, 50)
    many = exact_many(one, 12)
    net = one.cents - one.start
    step = int(np.gcd.reduce(net - net.min()))
    p = np.zeros((net.max() - net.min()) // step + 1)
    np.add.at(p, (net - net.min()) // step, one.probability)
    direct = p
    for _ in range(11):
        direct = np.convolve(direct, p)
    values = 12 * net.min() + step * np.arange(direct.size)
    nonzero = direct > 1e-300
    got = dict(zip(np.round(many.net_values * 100).astype(np.int64), many.net_probability))
    for v, q in zip(values[nonzero], direct[nonzero]):
        assert got.get(int(v), 0.0) == pytest.approx(q, abs=1e-15)
    assert many.net_probability.sum() == pytest.approx(1.0, abs=1e-12)


class TestBankroll:
    one = FinalBalances.of(10_000, {5_000: 0.6, 15_000: 0.4})  # lose 50 or win 50

    # Lost when all of it is gone: the net of the first k sessions at -R or
    # below. A bankroll smaller than the loss limit is still played on.
    @pytest.mark.parametrize(
        "bankroll, n, expected",
        [
            (0, 2, [0.6, 0.6 + 0.4 * 0.6]),  # nothing set aside: gone with a first loss
            (4_999, 3, [0.6, 0.6, 0.6 + 0.4 * 0.6 * 0.6]),  # less than one loss
            (5_000, 3, [0.6, 0.6, 0.6 + 0.4 * 0.6 * 0.6]),  # exactly one loss
            (10_000, 2, [0.0, 0.36]),  # two losses
            (10_001, 2, [0.0, 0.0]),  # a cent is left after two losses
            (15_000, 3, [0.0, 0.0, 0.216]),  # three losses
            (20_000, 3, [0.0, 0.0, 0.0]),  # three sessions cannot lose it
        ],
    )
    def test_the_rule_by_hand(self, bankroll, n, expected):
        many = exact_many(self.one, n, bankroll)
        assert many.p_ruin_by_session == pytest.approx(expected, abs=1e-12)
        assert many.p_ruin.value == pytest.approx(expected[-1], abs=1e-12)

    def test_a_session_that_cannot_lose_never_loses_it(self):
        safe = FinalBalances.of(10_000, {10_000: 0.5, 12_000: 0.5})
        assert exact_many(safe, 50, 5_000).p_ruin.value == 0.0


def test_beyond_the_exact_limits_the_figures_are_measured():
    one, _ = one_session("live", 2, 100, 50, 50)
    exact = exact_many(one, 30, 15000)
    measured = many_sessions(one, 30, 15000, max_points=1000, seed=3)
    assert measured.method == "monte-carlo" and measured.replicates >= 2000
    for name in ("mean_net", "p_net_negative", "p_ruin", "net_5", "net_1"):
        low, high = getattr(measured, name).interval
        assert low <= getattr(exact, name).value <= high, name
    with pytest.raises(ValueError, match="at least 1"):
        many_sessions(one, 0)


def n_fold_directly(p, n):
    """The n-fold convolution of p by sums of products alone (no FFT), by
    repeated squaring."""
    result, power = np.ones(1), p
    while n:
        if n & 1:
            result = np.convolve(result, power)
        n >>= 1
        if n:
            power = np.convolve(power, power)
    return result


# Nets of one session a few steps apart, so that the plain convolution of
# thousands of sessions is cheap while the window leaves out much of their
# support: even, skewed to a rare large win, and to a rare large loss.
SHAPES = {
    "even": {9_900: 0.5, 10_100: 0.5},
    "rare win": {9_900: 0.9, 10_000: 0.05, 10_700: 0.05},
    "rare loss": {9_300: 0.02, 9_900: 0.18, 10_100: 0.8},
}


@pytest.mark.parametrize("shape", SHAPES, ids=str)
@pytest.mark.parametrize("n", [3_000, 8_000])
def test_the_window_is_the_plain_convolution(shape, n, monkeypatch):
    # The window is taken whatever the size, here on supports small enough
    # for the plain convolution.
    monkeypatch.setattr(sessions, "FULL_POINTS", 0)
    one = FinalBalances.of(10_000, SHAPES[shape])
    lattice = sessions._Lattice(one)
    first, points = lattice.window(n)
    assert points < n * (lattice.p.size - 1) + 1
    direct = n_fold_directly(lattice.p, n)
    many = exact_many(one, n)
    assert many.net_probability.size == points
    # Every point of the window within 1e-14 of its probability, as every
    # point of the whole distribution by FFT is (the rounding of one
    # session's spectrum grows with its n-th power), and the weight the
    # window leaves out below any figure shown.
    assert np.abs(many.net_probability - direct[first : first + points]).max() <= 1e-14
    assert np.abs(sessions._n_fold(lattice.p, n) - direct).max() <= 1e-14
    assert direct[:first].sum() + direct[first + points :].sum() <= 1e-300
    values = (n * lattice.low + lattice.step * np.arange(direct.size)) / 100
    assert np.array_equal(many.net_values, values[first : first + points])
    for level, figure in ((0.05, many.net_5), (0.01, many.net_1)):
        cumulative = np.cumsum(direct)
        assert figure.value == values[np.searchsorted(cumulative, level - 1e-12)]
    assert many.p_net_negative.value == pytest.approx(direct[values < 0].sum(), abs=1e-11)


@pytest.mark.parametrize(
    "settings, n",
    [
        (("live", 1, 100, 50, 50, None), 7_000),
        (("live", 2, 100, 50, 50, None), 30_000),
        (("simulator", 5, 100, 50, 50, None), 45_000),
    ],
    ids=str,
)
def test_the_window_gives_the_figures_of_the_whole_distribution(settings, n, monkeypatch):
    one, _ = one_session(*settings)
    window = exact_many(one, n)
    lattice = sessions._Lattice(one)
    assert window.net_probability.size < n * (lattice.p.size - 1) + 1
    monkeypatch.setattr(sessions, "FULL_POINTS", 1 << 40)
    whole = exact_many(one, n, max_points=1 << 40)
    assert whole.net_probability.size == n * (lattice.p.size - 1) + 1
    assert window.mean_net == whole.mean_net
    assert (window.net_5, window.net_1) == (whole.net_5, whole.net_1)
    assert window.p_net_negative.value == pytest.approx(whole.p_net_negative.value, abs=1e-11)
    # The whole distribution's points outside the window are rounding alone.
    shift = round((window.net_values[0] - whole.net_values[0]) * 100) // lattice.step
    inside = whole.net_probability[shift : shift + window.net_probability.size]
    assert np.abs(inside - window.net_probability).max() <= 1e-14
    outside = np.concatenate(
        [whole.net_probability[:shift], whole.net_probability[shift + inside.size :]]
    )
    assert outside.max() <= 1e-14


def test_the_most_sessions_played_are_exact():
    one, _ = one_session("live", 1, 100, 50, 50)
    many = many_sessions(one, MOST_SESSIONS_PLAYED)
    assert many.method == "exact"
    assert many.mean_net.value == pytest.approx(
        MOST_SESSIONS_PLAYED * float(np.dot(one.probability, one.cents - one.start)) / 100,
        rel=1e-12,
    )
    assert many.net_1.value < many.net_5.value < many.mean_net.value
    assert many.net_probability.sum() == pytest.approx(1.0, abs=1e-6)
    with pytest.raises(ValueError, match="at most 1,000,000, not 1000001"):
        many_sessions(one, MOST_SESSIONS_PLAYED + 1)
