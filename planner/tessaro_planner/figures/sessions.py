"""What many sessions cost: N sessions played back to back, each from the
same starting balance, and a bankroll set aside to refill the balance.

The net result of N sessions is the sum of N independent copies of one
session's net (final balance minus start), so its distribution is the N-fold
convolution of one session's: worked out exactly, by FFT, on the lattice of
cents that the session's final balances lie on. Over many sessions the net
lies within about 40 standard deviations of its mean but for a weight far
below the smallest double (Bernstein's inequality bounds it), so only that
window of the lattice is worked out: the convolution taken around a circle
of the window's length, on which the weight outside folds back unseen.

The bankroll: session 1 is played with a bankroll of R set aside; after each
session the bankroll takes its net (the balance is refilled from it, or its
gain goes into it), so after k sessions it holds R + the net of the k
sessions. The bankroll is lost within N sessions when all of it is gone
after one of the first N sessions: the net of the first k sessions is -R or
below for some k <= N. Worked out exactly, session by session, on the
distribution of the bankroll while it lasts.

Where the exact work is too large, or where only played sessions are known,
the figures are measured on N whole sessions played many times over, with
95 % intervals.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Optional

from .rows import EXACT, MONTE_CARLO, Z95, Figure, wilson

# numpy and scipy are imported by the functions that work with them, so that
# the commands' help and refusals do not wait for them.
if TYPE_CHECKING:
    import numpy as np

# The most points of an exact distribution of N sessions' net, and the most
# bankroll updates of the exact chance of losing the bankroll: some 100 MB
# and a few seconds at most. Beyond, the figures are measured.
DEFAULT_MAX_POINTS = 1 << 23
DEFAULT_MAX_WORK = 2e8
# Sessions played for the measured figures: about 0.3 points on a probability.
DEFAULT_MEASURED_SESSIONS = 10_000_000
LEAST_REPLICATES = 2_000
# Up to this many sessions played back to back, measured figures draw at
# least LEAST_REPLICATES runs of them, DEFAULT_MEASURED_SESSIONS sessions at
# most, and the exact figures are given where the whole distribution of the
# net fits in DEFAULT_MAX_POINTS; beyond, where measured figures draw fewer
# runs, wherever the window of the net's weight does.
MEASURED_IN_FULL = DEFAULT_MEASURED_SESSIONS // LEAST_REPLICATES
# The most sessions played back to back: the window of the live rule's net
# over a million sessions of a base unit of 1 holds some 4 M points.
MOST_SESSIONS_PLAYED = 1_000_000
# Up to this many points the whole distribution is convolved, every point
# worked out (some 50 ms at most); beyond, only the window of its weight.
FULL_POINTS = 1 << 20
# The window reaches t from the mean where Bernstein's bound on the weight
# beyond, 2 exp(-t^2 / 2 / (n var + range t / 3)), is 2 exp(-_TAIL): below
# the smallest double. Over many sessions t is 40 standard deviations.
_TAIL = 800.0


@dataclass(frozen=True)
class FinalBalances:
    """The distribution of one session's final balance, in cents."""

    start: int  # the starting balance, in cents
    cents: np.ndarray  # int64: the final balances
    # float64: their probabilities, adding up to 1 but for the weight of the
    # sessions the exact method did not follow to their end (below 1e-13).
    probability: np.ndarray

    @classmethod
    def of(cls, start: int, balances: dict[int, float]) -> "FinalBalances":
        import numpy as np

        cents = np.array(sorted(balances), dtype=np.int64)
        probability = np.array([balances[int(c)] for c in cents], dtype=np.float64)
        return cls(start, cents, probability)


def _empty() -> np.ndarray:
    import numpy as np

    return np.zeros(0)


@dataclass
class ManySessions:
    sessions_played: int
    method: str  # EXACT or MONTE_CARLO
    mean_net: Figure  # in the currency, over the N sessions
    net_5: Figure  # the 5 % quantile of the net: 95 % of the time it does better
    net_1: Figure  # the 1 % quantile
    p_net_negative: Figure
    bankroll: Optional[float] = None
    p_ruin: Optional[Figure] = None  # the bankroll lost within the N sessions
    # For the chart: P(bankroll lost within k sessions) for k = 1 .. N.
    p_ruin_by_session: Optional[list[float]] = None
    replicates: Optional[int] = None  # measured: how many times the N sessions were played
    # The distribution of the net (exact) or its histogram (measured), in
    # the currency, for the chart.
    net_values: np.ndarray = field(default_factory=_empty, repr=False)
    net_probability: np.ndarray = field(default_factory=_empty, repr=False)


class _Lattice:
    """One session's net on the lattice low + step * j, j = 0 .. len - 1."""

    def __init__(self, one: FinalBalances):
        import numpy as np

        net = one.cents - one.start
        self.low = int(net.min())
        self.step = int(np.gcd.reduce(net - self.low)) or 1
        at = (net - self.low) // self.step
        self.p = np.zeros(int(at.max()) + 1)
        np.add.at(self.p, at, one.probability)
        self.mean_cents = float(np.dot(one.probability, net))

    def window(self, n: int) -> tuple[int, int]:
        """The first lattice point of the net of n sessions' window and the
        number of points in it; the weight outside it is below 1e-340."""
        import numpy as np

        j = np.arange(self.p.size)
        weight = float(self.p.sum())
        mean = float(np.dot(self.p, j)) / weight
        var = max(float(np.dot(self.p, (j - mean) ** 2)) / weight, 0.0)
        reach = (self.p.size - 1) * _TAIL / 3
        t = reach + math.sqrt(reach * reach + 2 * _TAIL * n * var)
        first = max(0, math.floor(n * mean - t) - 1)
        last = min(n * (self.p.size - 1), math.ceil(n * mean + t) + 1)
        return first, last - first + 1


def _power(z: np.ndarray, n: int) -> np.ndarray:
    """z ** n for a whole n >= 1, by repeated squaring. numpy's complex power
    of an exponent of 100 or more calls the C runtime's cpow, which Wine 8's
    C runtime lacks (the interpreter aborts there); products alone are as
    accurate."""
    result: Optional[np.ndarray] = None
    while True:
        if n & 1:
            result = z.copy() if result is None else result * z
        n >>= 1
        if not n:
            assert result is not None
            return result
        z = z * z


def _n_fold(p: np.ndarray, n: int) -> np.ndarray:
    import numpy as np
    import scipy.fft

    if n == 1:
        return p.copy()
    length = n * (p.size - 1) + 1
    size = scipy.fft.next_fast_len(length, real=True)
    spectrum = scipy.fft.rfft(p, size)
    out = scipy.fft.irfft(_power(spectrum, n), size)[:length]
    return np.clip(out, 0.0, None)


def _n_fold_window(p: np.ndarray, n: int, first: int, points: int) -> np.ndarray:
    """Points first .. first + points - 1 of the n-fold convolution of p,
    where all but a negligible weight lies: the convolution around a circle
    of at least `points` points, on which point j holds the weight of every
    point j + k * size."""
    import numpy as np
    import scipy.fft

    size = scipy.fft.next_fast_len(points, real=True)
    if p.size > size:
        p = np.bincount(np.arange(p.size) % size, weights=p, minlength=size)
    spectrum = scipy.fft.rfft(p, size)
    circle = scipy.fft.irfft(_power(spectrum, n), size)
    del spectrum
    out = np.roll(circle, -(first % size))[:points]
    return np.clip(out, 0.0, None)


def _net_of_many(
    lattice: _Lattice, n: int, max_points: int, window_beyond: Optional[int]
) -> Optional[tuple[int, np.ndarray]]:
    """The first lattice point and the probabilities of the net of n
    sessions from there, or None when they are too many points. The whole
    distribution where it is small or the window would hold it all; else
    the window, which stands in for a whole distribution of more than
    `max_points` only beyond `window_beyond` sessions (None: never)."""
    length = n * (lattice.p.size - 1) + 1
    first, points = lattice.window(n) if length > FULL_POINTS else (0, length)
    if points >= length:
        return None if length > max_points else (0, _n_fold(lattice.p, n))
    whole_only = window_beyond is None or n <= window_beyond
    if points > max_points or (whole_only and length > max_points):
        return None
    return first, _n_fold_window(lattice.p, n, first, points)


def _quantile(values: np.ndarray, probability: np.ndarray, q: float) -> float:
    """The least value whose cumulative probability reaches q."""
    import numpy as np

    cumulative = np.cumsum(probability)
    cumulative /= cumulative[-1]
    return float(values[min(int(np.searchsorted(cumulative, q - 1e-12)), values.size - 1)])


def _ruin_work(lattice: _Lattice, n: int) -> float:
    width = n * max(-lattice.low, 0) / lattice.step + lattice.p.size
    return n * width


def _ruin_by_session(lattice: _Lattice, n: int, bankroll: int) -> list[float]:
    """P(the bankroll is all gone, R + the net at most 0, after k sessions
    or before), k = 1 .. n."""
    import numpy as np
    import scipy.signal

    worst = max(-lattice.low, 0)
    ruined = 0.0
    out = []
    base, dist = bankroll, np.ones(1)  # the bankroll: base + step * j
    for k in range(1, n + 1):
        if dist.size:
            dist = (
                np.clip(scipy.signal.fftconvolve(dist, lattice.p), 0.0, None)
                if dist.size * lattice.p.size > 4096
                else np.convolve(dist, lattice.p)
            )
            base += lattice.low
            # The bankrolls at 0 or below: j <= -base / step.
            below = min(max(0, (-base) // lattice.step + 1), dist.size)
            ruined += float(dist[:below].sum())
            dist = dist[below:]
            base += below * lattice.step
            # Only a bankroll the remaining sessions can bring to 0 matters.
            keep = ((n - k) * worst - base) // lattice.step + 1
            dist = dist[: max(keep, 0)]
        out.append(min(ruined, 1.0))
    return out


def exact_many(
    one: FinalBalances,
    sessions_played: int,
    bankroll_cents: Optional[int] = None,
    *,
    max_points: int = DEFAULT_MAX_POINTS,
    max_work: float = DEFAULT_MAX_WORK,
    window_beyond: Optional[int] = MEASURED_IN_FULL,
) -> Optional[ManySessions]:
    """The exact figures of N sessions, or None when the work is too large:
    up to `window_beyond` sessions (or whatever their number, if None),
    when the whole distribution of the net has more than `max_points`
    points; beyond, when the window of its weight has."""
    import numpy as np

    n = sessions_played
    lattice = _Lattice(one)
    if bankroll_cents is not None and _ruin_work(lattice, n) > max_work:
        return None
    net = _net_of_many(lattice, n, max_points, window_beyond)
    if net is None:
        return None
    first, pmf = net
    values = (n * lattice.low + lattice.step * (first + np.arange(pmf.size))) / 100
    result = ManySessions(
        sessions_played=n,
        method=EXACT,
        mean_net=Figure(n * lattice.mean_cents / 100),
        net_5=Figure(_quantile(values, pmf, 0.05)),
        net_1=Figure(_quantile(values, pmf, 0.01)),
        p_net_negative=Figure(min(float(pmf[values < 0].sum()), 1.0)),
        net_values=values,
        net_probability=pmf,
    )
    if bankroll_cents is not None:
        by_session = _ruin_by_session(lattice, n, bankroll_cents)
        result.bankroll = bankroll_cents / 100
        result.p_ruin = Figure(by_session[-1])
        result.p_ruin_by_session = by_session
    return result


def _quantile_interval(sorted_values: np.ndarray, q: float) -> Figure:
    """A quantile of played results, with the 95 % interval of its order
    statistics (free of any assumption on the distribution)."""
    import scipy.stats

    m = sorted_values.size
    at = min(max(math.ceil(q * m) - 1, 0), m - 1)
    low = int(scipy.stats.binom.ppf(0.025, m, q))
    high = int(scipy.stats.binom.ppf(0.975, m, q))
    return Figure(
        float(sorted_values[at]),
        float(sorted_values[max(low - 1, 0)]),
        float(sorted_values[min(high, m - 1)]),
    )


def measured_many(
    finals: np.ndarray,
    start_cents: int,
    bankroll_cents: Optional[int] = None,
) -> ManySessions:
    """The figures of N sessions measured on played ones: `finals[r, k]` is
    the final balance (cents) of session k of replicate r."""
    import numpy as np

    replicates, n = finals.shape
    nets = np.cumsum(finals.astype(np.int64) - start_cents, axis=1)
    total = nets[:, -1] / 100
    ordered = np.sort(total)
    sd = float(total.std(ddof=1)) if replicates > 1 else 0.0
    mean = float(total.mean())
    half = Z95 * sd / math.sqrt(replicates)
    negative = int((total < 0).sum())
    values, counts = np.unique(total, return_counts=True)
    result = ManySessions(
        sessions_played=n,
        method=MONTE_CARLO,
        mean_net=Figure(mean, mean - half, mean + half),
        net_5=_quantile_interval(ordered, 0.05),
        net_1=_quantile_interval(ordered, 0.01),
        p_net_negative=Figure(negative / replicates, *wilson(negative, replicates)),
        replicates=replicates,
        net_values=values,
        net_probability=counts / replicates,
    )
    if bankroll_cents is not None:
        lost = np.minimum.accumulate(bankroll_cents + nets, axis=1) <= 0
        lost_by = lost.mean(axis=0)
        count = int(round(lost_by[-1] * replicates))
        result.bankroll = bankroll_cents / 100
        result.p_ruin = Figure(count / replicates, *wilson(count, replicates))
        result.p_ruin_by_session = [float(x) for x in lost_by]
    return result


def replicates_for(sessions_played: int, budget: int = DEFAULT_MEASURED_SESSIONS) -> int:
    """How many times N sessions are played for measured figures: at least
    LEAST_REPLICATES times while that fits the budget, else as many times
    as fit, once at least."""
    if sessions_played * LEAST_REPLICATES <= budget:
        return max(LEAST_REPLICATES, budget // sessions_played)
    return max(1, budget // sessions_played)


def sample_many(one: FinalBalances, sessions_played: int, replicates: int, seed: int) -> np.ndarray:
    """N sessions played `replicates` times, each session's final balance
    drawn from the exact distribution of one."""
    import numpy as np

    rng = np.random.default_rng(seed)
    return rng.choice(
        one.cents, size=(replicates, sessions_played), p=one.probability / one.probability.sum()
    )


def many_sessions(
    one: FinalBalances,
    sessions_played: int,
    bankroll_cents: Optional[int] = None,
    *,
    seed: int = 0,
    max_points: int = DEFAULT_MAX_POINTS,
    max_work: float = DEFAULT_MAX_WORK,
) -> ManySessions:
    """Exact where it fits, else measured on sessions drawn from the exact
    distribution of one."""
    if not 1 <= sessions_played <= MOST_SESSIONS_PLAYED:
        raise ValueError(
            f"the number of sessions played must be at least 1 and at most "
            f"{MOST_SESSIONS_PLAYED:,}, not {sessions_played!r}"
        )
    exact = exact_many(
        one, sessions_played, bankroll_cents, max_points=max_points, max_work=max_work
    )
    if exact is not None:
        return exact
    finals = sample_many(one, sessions_played, replicates_for(sessions_played), seed)
    return measured_many(finals, one.start, bankroll_cents)
