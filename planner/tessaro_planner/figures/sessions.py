"""What many sessions cost: N sessions played back to back, each from the
same starting balance, and a bankroll set aside to refill the balance.

The net result of N sessions is the sum of N independent copies of one
session's net (final balance minus start), so its distribution is the N-fold
convolution of one session's: worked out exactly, by FFT, on the lattice of
cents that the session's final balances lie on.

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
# The most sessions played back to back: measured figures draw at least
# LEAST_REPLICATES runs of them, DEFAULT_MEASURED_SESSIONS sessions at most.
MOST_SESSIONS_PLAYED = DEFAULT_MEASURED_SESSIONS // LEAST_REPLICATES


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
) -> Optional[ManySessions]:
    """The exact figures of N sessions, or None when the work is too large."""
    import numpy as np

    n = sessions_played
    lattice = _Lattice(one)
    if n * (lattice.p.size - 1) + 1 > max_points:
        return None
    if bankroll_cents is not None and _ruin_work(lattice, n) > max_work:
        return None
    pmf = _n_fold(lattice.p, n)
    values = (n * lattice.low + lattice.step * np.arange(pmf.size)) / 100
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
    """How many times N sessions are played for measured figures."""
    return max(LEAST_REPLICATES, budget // sessions_played)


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
