"""The best any betting system can do on a single-zero table.

Every standard bet returns 36/37 of its stake on average, so no way of
betting moves the expected balance up, and a session that stops at
initial + goal or at initial - max_loss reaches the goal with probability at
most max_loss / (goal + max_loss): the ceiling of every strategy.

The best strategy that plays one standard bet per spin, in whole chips, never
risking more than the loss limit allows, is found exactly as a Markov
decision problem over the balance counted in chips: the state is the number
of chips that may still be staked (0 ends the session on the loss limit,
goal + max_loss worth of chips or more on the goal), the action the bet and
its stake. Policy iteration (each policy's P(goal) from its linear system,
then every state's best bet and stake, until no state can do better) gives
the optimal P(goal) and the policy itself; the policy's mean number of spins
and expected loss come from two more linear systems.

The table's limit for one corner bet, where given, caps the stake of every
inside bet (straight up, split, street, corner, six line): it is the one
inside-bet limit the planner knows. The outside bets (dozen or column, even
chance) have no cap, as tables set their limits far higher.
"""

from __future__ import annotations

import math
import time
from dataclasses import dataclass
from fractions import Fraction
from typing import TYPE_CHECKING, Optional, Sequence, Union

from .. import _core

# numpy and scipy are imported by the functions that work with them, so that
# the commands' help and refusals do not wait for them.
if TYPE_CHECKING:
    import numpy as np
    import scipy.sparse

Number = Union[int, float]


@dataclass(frozen=True)
class Bet:
    name: str
    numbers: int  # the numbers it covers, of 37
    pays: int  # to 1
    inside: bool  # capped by the table's corner limit


# Every bet covering k numbers pays 36/k - 1 to 1.
BETS = (
    Bet("even chance", 18, 1, False),
    Bet("dozen or column", 12, 2, False),
    Bet("six line", 6, 5, True),
    Bet("corner", 4, 8, True),
    Bet("street", 3, 11, True),
    Bet("split", 2, 17, True),
    Bet("straight up", 1, 35, True),
)

# The states (balance range / chip) the solver takes at most: about 1 s on
# the widest (its work grows with the square of the states); a wider range
# is solved in a coarser chip.
DEFAULT_MAX_CHIPS = 5_000

# A state changes its bet only for a gain above this: policy iteration then
# ends, and the policy found is optimal to about this much.
_GAIN = 1e-13
_MOST_ROUNDS = 200
# A range wider than this many chips starts from the policy of a coarser one.
_COARSE = 250


def cents(value: Number) -> int:
    """A money value in whole cents, rounded to 2 places as the session
    rounds its settings."""
    return int(round(round(value, 2) * 100))


def ceiling(goal: Number, max_loss: Number) -> Fraction:
    """max_loss / (goal + max_loss) of the settings rounded to cents: no
    strategy reaches the goal more often. A goal of 0 or less is reached
    at once; a loss limit of 0 or less allows no stake."""
    g, loss = cents(goal), cents(max_loss)
    if g <= 0:
        return Fraction(1)
    if loss <= 0:
        return Fraction(0)
    return Fraction(loss, g + loss)


@dataclass
class BestStrategy:
    """The optimal policy and its figures. Balances are counted in chips
    from the lowest balance a session may reach."""

    chip: Number  # the chip the stakes are counted in
    chip_coarsened: bool  # the smallest chip gave too many states
    states: int  # chips from the loss limit to the goal
    start: int  # chips that may be staked at the start
    p_goal: float
    mean_spins: float
    expected_loss: float  # in the currency
    main_bet: Optional[str]  # the bet of most of the policy's spins
    spins_by_bet: dict[str, float]  # expected spins per session on each bet
    first_bet: Optional[str]
    first_stake: int  # chips
    seconds: float
    # The policy for 1 .. states - 1 chips left: index into BETS, stake in chips.
    bet: np.ndarray
    stake: np.ndarray
    bets: tuple[Bet, ...] = BETS

    def action(self, chips: int) -> tuple[Bet, int]:
        return self.bets[int(self.bet[chips])], int(self.stake[chips])


class _Problem:
    def __init__(self, n: int, caps: Sequence[float], bets: Sequence[Bet]):
        import numpy as np

        self.n = n  # the goal: n chips; 0 chips: the loss limit
        self.bets = tuple(bets)
        self.caps = caps
        self.p = np.array([b.numbers / 37 for b in bets])

    def successors(self, bet: np.ndarray, stake: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
        """For states 1 .. n - 1 under the policy: where a win (capped at n)
        and a loss take them."""
        import numpy as np

        i = np.arange(self.n + 1)
        pays = np.array([b.pays for b in self.bets])[bet]
        return np.minimum(i + pays * stake, self.n), i - stake

    def matrices(
        self, bet: np.ndarray, stake: np.ndarray
    ) -> tuple[scipy.sparse.csc_matrix, np.ndarray, np.ndarray]:
        """I - P over the states 1 .. n - 1, and the probability of going
        straight to the goal, to the loss limit."""
        import numpy as np
        import scipy.sparse

        n = self.n
        up, down = self.successors(bet, stake)
        p = self.p[bet]
        rows = np.arange(1, n)
        entries = [(rows, rows, np.ones(n - 1))]
        for to, weight in ((up, p), (down, 1 - p)):
            inner = (to[1:n] > 0) & (to[1:n] < n)
            entries.append((rows[inner], to[1:n][inner], -weight[1:n][inner]))
        r = np.concatenate([e[0] for e in entries]) - 1
        c = np.concatenate([e[1] for e in entries]) - 1
        v = np.concatenate([e[2] for e in entries])
        a = scipy.sparse.csc_matrix((v, (r, c)), shape=(n - 1, n - 1))
        to_goal = np.where(up[1:n] >= n, p[1:n], 0.0)
        to_zero = np.where(down[1:n] <= 0, 1 - p[1:n], 0.0)
        return a, to_goal, to_zero

    def values(self, bet: np.ndarray, stake: np.ndarray) -> np.ndarray:
        import numpy as np
        import scipy.sparse.linalg

        a, to_goal, _ = self.matrices(bet, stake)
        v = np.zeros(self.n + 1)
        v[1 : self.n] = scipy.sparse.linalg.spsolve(a, to_goal)
        v[self.n] = 1.0
        return v

    def tops(self) -> list[int]:
        """The largest stake of each bet: its cap, and no more than a win
        from 1 chip needs to reach the goal."""
        n = self.n
        return [
            int(min(n - 1, self.caps[b], -(-(n - 1) // bet_kind.pays)))
            for b, bet_kind in enumerate(self.bets)
        ]

    def improve(self, v: np.ndarray, bet: np.ndarray, stake: np.ndarray) -> int:
        """Gives each state the bet and stake of the highest P(goal) under
        `v` where it beats the present one by more than _GAIN; the number of
        states changed. No stake goes beyond what a win needs to reach the
        goal: a larger one wins the same and loses more. The compiled step:
        improve_by_numpy's work in its order, to the bit."""
        bets = [
            (bet_kind.pays, float(self.p[b]), top)
            for b, (bet_kind, top) in enumerate(zip(self.bets, self.tops()))
        ]
        return _core.improve_policy(v, bet, stake, bets, _GAIN)

    def improve_by_numpy(self, v: np.ndarray, bet: np.ndarray, stake: np.ndarray) -> int:
        """The improve step over all states at once for each bet and stake."""
        import numpy as np

        n = self.n
        best = v.copy()
        changed = np.zeros(n + 1, dtype=bool)
        padded = np.concatenate([v, np.ones(37)])
        for b, (bet_kind, top) in enumerate(zip(self.bets, self.tops())):
            m, p = bet_kind.pays, self.p[b]
            for k in range(1, top + 1):
                lo, hi = k, min(n - 1, n - m * (k - 1) - 1)
                if hi < lo:
                    break
                q = p * padded[lo + m * k : hi + m * k + 1] + (1 - p) * v[lo - k : hi - k + 1]
                better = q > best[lo : hi + 1] + _GAIN
                if better.any():
                    at = np.nonzero(better)[0] + lo
                    best[at] = q[better]
                    bet[at] = b
                    stake[at] = k
                    changed[at] = True
        return int(changed.sum())

    def first_policy(self) -> tuple[np.ndarray, np.ndarray]:
        """A policy to start from: on a wide range the optimal one of the
        range in a few hundred larger chips, spread out; else the boldest
        stake of the first bet allowed."""
        import numpy as np

        n = self.n
        i = np.arange(n + 1)
        bet = np.zeros(n + 1, dtype=np.int64)
        stake = np.zeros(n + 1, dtype=np.int64)
        for b in reversed(range(len(self.bets))):
            cap = min(self.caps[b], n)
            if cap >= 1:
                bet[:] = b
                stake[:] = np.clip(np.minimum(i, -(-(n - i) // self.bets[b].pays)), 1, cap)
        factor = max(n // _COARSE, 1)
        coarse_caps = [math.floor(c / factor) if math.isfinite(c) else c for c in self.caps]
        if factor >= 2 and max(coarse_caps) >= 1:
            coarse = _Problem(n // factor, coarse_caps, self.bets)
            _, coarse_bet, coarse_stake = coarse.solve()
            at = np.clip(np.rint(i / factor).astype(np.int64), 1, coarse.n - 1)
            bet[:] = coarse_bet[at]
            caps = np.array([min(c, n) for c in self.caps])[bet]
            stake[:] = np.clip(coarse_stake[at] * factor, 1, np.minimum(np.maximum(i, 1), caps))
        stake[0] = stake[n] = 0
        return bet, stake

    def solve(self) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
        bet, stake = self.first_policy()
        for _ in range(_MOST_ROUNDS):
            v = self.values(bet, stake)
            if self.improve(v, bet, stake) == 0:
                return v, bet, stake
        raise RuntimeError("policy iteration did not settle")  # pragma: no cover


def best_strategy(
    initial_balance: Number,
    goal: Number,
    max_loss: Number,
    chip: Number,
    max_corner: Optional[Number] = None,
    *,
    max_chips: int = DEFAULT_MAX_CHIPS,
    bets: Sequence[Bet] = BETS,
) -> BestStrategy:
    """The best P(goal) of any policy staking whole multiples of `chip` on
    the standard bets, and that policy. When the range from the loss limit
    to the goal holds more than `max_chips` chips, it is solved in the least
    multiple of the chip that fits (a policy in larger chips is one of the
    policies in smaller ones, so its P(goal) is still reached)."""
    started = time.perf_counter()
    chip_cents = cents(chip)
    if chip_cents <= 0:
        raise ValueError(f"the chip must be at least one cent, not {chip!r}")
    g, loss = cents(goal), cents(max_loss)
    chip_cents, n_loss, n_goal, coarsened = _chips(chip_cents, g, loss, max_chips)
    chip_value: Number = chip_cents // 100 if chip_cents % 100 == 0 else chip_cents / 100
    n = n_loss + n_goal
    caps = _caps(bets, max_corner, chip_cents)
    if g <= 0 or n_loss == 0 or all(c < 1 for c in caps):
        # Reached before any bet, or no bet to stake: no policy.
        p_goal = 1.0 if g <= 0 else 0.0
        return _no_policy(chip_value, coarsened, n, n_loss, p_goal, started, bets)
    problem = _Problem(n, caps, bets)
    v, bet, stake = problem.solve()
    mean_spins, final, by_bet = _policy_figures(problem, bet, stake, n_loss)
    main = max(by_bet, key=lambda name: by_bet[name]) if by_bet else None
    return BestStrategy(
        chip=chip_value,
        chip_coarsened=coarsened,
        states=n,
        start=n_loss,
        p_goal=float(v[n_loss]),
        mean_spins=mean_spins,
        expected_loss=float(-final * chip_cents / 100),
        main_bet=main,
        spins_by_bet=by_bet,
        first_bet=bets[int(bet[n_loss])].name,
        first_stake=int(stake[n_loss]),
        seconds=time.perf_counter() - started,
        bet=bet,
        stake=stake,
        bets=tuple(bets),
    )


def _no_policy(
    chip: Number,
    coarsened: bool,
    n: int,
    n_loss: int,
    p_goal: float,
    started: float,
    bets: Sequence[Bet],
) -> BestStrategy:
    """The figures where no bet is played: no spins, no loss, no policy."""
    import numpy as np

    empty = np.zeros(0, dtype=np.int64)
    return BestStrategy(
        chip,
        coarsened,
        n,
        n_loss,
        p_goal,
        0.0,
        0.0,
        None,
        {},
        None,
        0,
        time.perf_counter() - started,
        empty,
        empty,
        tuple(bets),
    )


def _chips(chip_cents: int, g: int, loss: int, max_chips: int) -> tuple[int, int, int, bool]:
    """The chip in cents that the range from the loss limit (`loss` cents) to
    the goal (`g` cents) is solved in: `chip_cents`, or its least multiple
    that gives no more than `max_chips` chips; the chips to the loss limit
    and to the goal; and whether the chip was coarsened."""
    n_loss, n_goal = max(loss, 0) // chip_cents, max(-(-g // chip_cents), 0)
    if n_loss + n_goal <= max_chips:
        return chip_cents, n_loss, n_goal, False
    factor = -(-(max(loss, 0) + max(g, 0)) // (chip_cents * max_chips))
    while True:
        n_loss = max(loss, 0) // (chip_cents * factor)
        n_goal = max(-(-g // (chip_cents * factor)), 0)
        if n_loss + n_goal <= max_chips:
            break
        factor += 1
    return chip_cents * factor, n_loss, n_goal, True


def _caps(bets: Sequence[Bet], max_corner: Optional[Number], chip_cents: int) -> list[float]:
    """The most chips each bet may stake: the table's corner limit caps the
    inside bets."""
    return [
        math.inf
        if not b.inside or max_corner is None or max_corner == math.inf
        else max(0, math.floor(cents(max_corner) / chip_cents))
        for b in bets
    ]


def _policy_figures(
    problem: _Problem, bet: np.ndarray, stake: np.ndarray, n_loss: int
) -> tuple[float, float, dict[str, float]]:
    """From the start, `n_loss` chips above the loss limit, under the policy:
    the mean number of spins, the mean final balance in chips above the
    start, and the expected spins on each bet."""
    import numpy as np
    import scipy.sparse.linalg

    n = problem.n
    a, _, to_zero = problem.matrices(bet, stake)
    lu = scipy.sparse.linalg.splu(a)
    spins = lu.solve(np.ones(n - 1))
    # The final balance, in chips above the start: a loss ends n_loss chips
    # down, a win past the goal where it lands.
    up, _ = problem.successors(bet, stake)
    pays = np.array([b.pays for b in problem.bets])[bet]
    p = problem.p[bet]
    landing = np.arange(n + 1) + pays * stake - n_loss
    ends = (np.where(up >= n, p * landing, 0.0) + _full(to_zero, n) * -n_loss)[1:n]
    final = lu.solve(ends)
    visits = lu.solve(_unit(n - 1, n_loss - 1), trans="T")
    by_bet: dict[str, float] = {}
    for b, kind in enumerate(problem.bets):
        share = float(visits[bet[1:n] == b].sum())
        if share > 0:
            by_bet[kind.name] = share
    return float(spins[n_loss - 1]), float(final[n_loss - 1]), by_bet


def _full(to_zero: np.ndarray, n: int) -> np.ndarray:
    import numpy as np

    full = np.zeros(n + 1)
    full[1:n] = to_zero
    return full


def _unit(size: int, at: int) -> np.ndarray:
    import numpy as np

    e = np.zeros(size)
    e[at] = 1.0
    return e
