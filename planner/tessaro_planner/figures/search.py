"""How often the Host application's own base-unit search picks each base unit.

`Tessaro_Optimal_Base_Unit` estimates every candidate that is not larger
than the goal, the initial balance and the loss limit from 1000 simulated
sessions of its own, and returns the first candidate with the highest
estimate; a candidate the filter rejects counts as an estimate of 0.0. The
number of those sessions that reach the goal is binomial, each candidate's
independent of the others', so the chance of each pick follows from every
candidate's P(goal) under the simulator's rule: candidate i is picked with
k successes when every earlier candidate has fewer and every later one at
most k.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import TYPE_CHECKING, Sequence

from ..settings.amounts import Number

if TYPE_CHECKING:
    import numpy as np

# The sessions of one estimate.
SEARCH_SESSIONS = 1000


def passes_filter(
    base_unit: Number, initial_balance: Number, goal: Number, max_loss: Number
) -> bool:
    """The search's filter: a candidate not larger than the goal, the initial
    balance and the loss limit is estimated; the others count as 0.0."""
    return base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss


def pick_probabilities(
    p_goal: Sequence[float], estimated: Sequence[bool], sessions: int = SEARCH_SESSIONS
) -> np.ndarray:
    """The probability that the search returns each candidate, given each
    one's P(goal) under the rule of the simulated sessions and whether it
    passes the filter."""
    # numpy and scipy are imported for the work only, so that a command's
    # help and refusals do not wait for them.
    import numpy as np
    import scipy.stats

    if len(p_goal) != len(estimated) or not p_goal:
        raise ValueError("one P(goal) and one filter result per candidate, at least one")
    k = np.arange(sessions + 1)
    p = np.clip(np.asarray(p_goal, dtype=np.float64), 0.0, 1.0)
    pmf = np.asarray(scipy.stats.binom.pmf(k[None, :], sessions, p[:, None]), dtype=np.float64)
    # A rejected candidate: an estimate of 0.0, as if no session had reached the goal.
    pmf[~np.asarray(estimated, dtype=bool)] = np.eye(1, sessions + 1)[0]
    at_most = np.cumsum(pmf, axis=1)
    below = at_most - pmf
    m = p.size
    # Earlier candidates all below k, later ones all at most k.
    earlier = np.ones((m, sessions + 1))
    later = np.ones((m, sessions + 1))
    for i in range(1, m):
        earlier[i] = earlier[i - 1] * below[i - 1]
        later[m - 1 - i] = later[m - i] * at_most[m - i]
    picks = (pmf * earlier * later).sum(axis=1)
    return picks / picks.sum()


@dataclass
class SearchChoice:
    """The search judged by one rule, trusted under another."""

    judged_by: str  # the rule of the search's simulated sessions
    played_by: str  # the rule of the session then played
    pick: list[float]  # the probability of each candidate being returned
    p_goal_trusting: float  # P(goal) of the session played with the returned base unit
    best: int  # the candidate with the highest P(goal) under the rule played
    p_goal_best: float


def search_choice(
    judged: Sequence[float],
    played: Sequence[float],
    estimated: Sequence[bool],
    judged_by: str,
    played_by: str,
) -> SearchChoice:
    """`judged`: each candidate's P(goal) under the search's rule; `played`:
    under the rule of the session the user then plays."""
    import numpy as np

    pick = pick_probabilities(judged, estimated)
    best = max(range(len(played)), key=lambda i: (played[i], -i))
    return SearchChoice(
        judged_by=judged_by,
        played_by=played_by,
        pick=[float(x) for x in pick],
        p_goal_trusting=float(np.dot(pick, played)),
        best=best,
        p_goal_best=float(played[best]),
    )
