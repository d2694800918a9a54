from collections.abc import Buffer
from typing import Callable, Literal, Optional, Sequence, TypedDict, Union

_Number = Union[int, float]

# The answers, as types of the stub only (hence private: the module has no
# such names). The figures of one base unit: probabilities from 0 to 1,
# money in the currency.
class _ExactFigures(TypedDict):
    method: Literal["exact"]
    p_goal: float
    p_loss_limit: float
    p_table_limit: float
    mean_final_balance: float
    mean_loss: float
    mean_spins: float
    p95_spins: int
    unresolved: float
    states: int
    work: float
    # The distribution of the final balance: each balance in cents, lowest
    # first, and its probability, at the same place in both lists.
    final_cents: list[int]
    final_probability: list[float]

# The exact method gave way: `reason` says why.
class _NoExactFigures(TypedDict):
    method: None
    reason: str

class _MonteCarloFigures(TypedDict):
    method: Literal["monte-carlo"]
    p_goal: float
    p_loss_limit: float
    p_table_limit: float
    mean_final_balance: float
    mean_loss: float
    mean_spins: float
    p95_spins: int
    sessions: int
    goal_count: int
    loss_limit_count: int
    table_limit_count: int
    sd_final_balance: float
    sd_spins: float
    # Against the best base unit on the same spins; None for a single one.
    won_not_best: Optional[int]
    best_not_won: Optional[int]

# A run that played every session, and one that stopped at max_spins (then
# without figures); `spins` and `sessions_done` count what was played.
class _MonteCarloResult(TypedDict):
    complete: Literal[True]
    spins: int
    sessions_done: int
    threads: int
    best: int
    figures: list[_MonteCarloFigures]

class _MonteCarloStopped(TypedDict):
    complete: Literal[False]
    spins: int
    sessions_done: int
    threads: int
    best: None
    figures: None

# None, or ValueError naming the value at fault, with the attribute `setting`
# naming the setting.
def check_settings(
    rule: str,
    base_units: Sequence[_Number],
    initial_balance: _Number,
    goal: _Number,
    max_loss: _Number,
    max_corner: Optional[_Number],
) -> None: ...

# None, or ValueError naming the limit at fault, with the attribute `setting`;
# a seed of None (a fresh one) is not checked.
def check_limits(
    sessions: int,
    threads: int,
    max_states: int,
    max_work: _Number,
    max_seconds: _Number,
    max_spins: _Number,
    seed: Optional[int],
) -> None: ...
def exact(
    rule: str,
    base_unit: _Number,
    initial_balance: _Number,
    goal: _Number,
    max_loss: _Number,
    max_corner: Optional[_Number],
    max_states: int,
    max_work: float,
    max_seconds: float,
    progress: Optional[Callable[[float], object]],
) -> Union[_ExactFigures, _NoExactFigures]: ...
def monte_carlo(
    rule: str,
    base_units: Sequence[_Number],
    initial_balance: _Number,
    goal: _Number,
    max_loss: _Number,
    max_corner: Optional[_Number],
    sessions: int,
    seed: int,
    threads: int,
    max_spins: float,
    progress: Optional[Callable[[float], object]],
) -> Union[_MonteCarloResult, _MonteCarloStopped]: ...
def final_balances(
    rule: str,
    base_unit: _Number,
    initial_balance: _Number,
    goal: _Number,
    max_loss: _Number,
    max_corner: Optional[_Number],
    sessions: int,
    seed: int,
    threads: int,
    max_spins: float,
    progress: Optional[Callable[[float], object]],
) -> Optional[bytes]: ...
def replay(
    rule: str,
    base_unit: _Number,
    initial_balance: _Number,
    goal: _Number,
    max_loss: _Number,
    max_corner: Optional[_Number],
    spins: Buffer,
) -> tuple[bytes, bytes, bytes, bytes]: ...
