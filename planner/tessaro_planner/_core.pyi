from collections.abc import Buffer
from typing import Any, Callable, Final, Literal, Optional, Sequence, Union, final

from _typeshed import structseq

_Number = Union[int, float]

# A value the core cannot work with, in the words the planner's user reads;
# `setting` names the setting at fault, None where there is none.
class Refusal(ValueError):
    setting: Optional[str]

# The answers, one struct sequence per set of figures: the figures of one
# base unit, probabilities from 0 to 1, money in the currency.
@final
class ExactFigures(
    structseq[Any],
    tuple[
        str,
        float,
        float,
        float,
        float,
        float,
        float,
        int,
        float,
        int,
        float,
        list[int],
        list[float],
    ],
):
    __match_args__: Final = (
        "method",
        "p_goal",
        "p_loss_limit",
        "p_table_limit",
        "mean_final_balance",
        "mean_loss",
        "mean_spins",
        "p95_spins",
        "unresolved",
        "states",
        "work",
        "final_cents",
        "final_probability",
    )
    @property
    def method(self) -> Literal["exact"]: ...
    @property
    def p_goal(self) -> float: ...
    @property
    def p_loss_limit(self) -> float: ...
    @property
    def p_table_limit(self) -> float: ...
    @property
    def mean_final_balance(self) -> float: ...
    @property
    def mean_loss(self) -> float: ...
    @property
    def mean_spins(self) -> float: ...
    @property
    def p95_spins(self) -> int: ...
    # The weight of the sessions still running when the computation stopped,
    # a bound on the error of every probability.
    @property
    def unresolved(self) -> float: ...
    @property
    def states(self) -> int: ...
    @property
    def work(self) -> float: ...
    # The distribution of the final balance: each balance in cents, lowest
    # first, and its probability, at the same place in both lists.
    @property
    def final_cents(self) -> list[int]: ...
    @property
    def final_probability(self) -> list[float]: ...

# The exact method gave way: on the limit of that name, or because the
# session's balances lie too far apart for its index.
@final
class NoExact(structseq[Any], tuple[str]):
    __match_args__: Final = ("reason",)
    @property
    def reason(self) -> Literal["max_states", "max_work", "max_seconds", "too_wide"]: ...

@final
class MonteCarloFigures(
    structseq[Any],
    tuple[
        str,
        float,
        float,
        float,
        float,
        float,
        float,
        int,
        int,
        int,
        int,
        int,
        float,
        float,
        Optional[int],
        Optional[int],
    ],
):
    __match_args__: Final = (
        "method",
        "p_goal",
        "p_loss_limit",
        "p_table_limit",
        "mean_final_balance",
        "mean_loss",
        "mean_spins",
        "p95_spins",
        "sessions",
        "goal_count",
        "loss_limit_count",
        "table_limit_count",
        "sd_final_balance",
        "sd_spins",
        "won_not_best",
        "best_not_won",
    )
    @property
    def method(self) -> Literal["monte-carlo"]: ...
    @property
    def p_goal(self) -> float: ...
    @property
    def p_loss_limit(self) -> float: ...
    @property
    def p_table_limit(self) -> float: ...
    @property
    def mean_final_balance(self) -> float: ...
    @property
    def mean_loss(self) -> float: ...
    @property
    def mean_spins(self) -> float: ...
    @property
    def p95_spins(self) -> int: ...
    @property
    def sessions(self) -> int: ...
    @property
    def goal_count(self) -> int: ...
    @property
    def loss_limit_count(self) -> int: ...
    @property
    def table_limit_count(self) -> int: ...
    @property
    def sd_final_balance(self) -> float: ...
    @property
    def sd_spins(self) -> float: ...
    # Against the best base unit on the same spins; None for a single one.
    @property
    def won_not_best(self) -> Optional[int]: ...
    @property
    def best_not_won(self) -> Optional[int]: ...

# A run that played every session, or one that stopped at max_spins (then
# without `best` and `figures`); `spins` and `sessions_done` count what was
# played.
@final
class MonteCarloRun(
    structseq[Any],
    tuple[bool, int, int, int, Optional[int], Optional[tuple[MonteCarloFigures, ...]]],
):
    __match_args__: Final = ("complete", "spins", "sessions_done", "threads", "best", "figures")
    @property
    def complete(self) -> bool: ...
    @property
    def spins(self) -> int: ...
    @property
    def sessions_done(self) -> int: ...
    @property
    def threads(self) -> int: ...
    @property
    def best(self) -> Optional[int]: ...
    @property
    def figures(self) -> Optional[tuple[MonteCarloFigures, ...]]: ...

# The sessions of a replay, one entry per session in each field: its outcome
# (a byte: its word's index in OUTCOME_WORDS, or the count of the words for
# the last session, unfinished when the spins ran out), and as native
# 64-bit ints the spins it played, its final balance in cents and the index
# of its first spin.
@final
class ReplayedSessions(structseq[Any], tuple[bytes, bytes, bytes, bytes]):
    __match_args__: Final = ("outcome", "spins", "final_cents", "first_spin")
    @property
    def outcome(self) -> bytes: ...
    @property
    def spins(self) -> bytes: ...
    @property
    def final_cents(self) -> bytes: ...
    @property
    def first_spin(self) -> bytes: ...

# The names of the rule's variants, as `rule` takes them, in their order.
RULES: Final[tuple[str, ...]]
# Those of them whose sessions the table's corner limit can stop ("live").
TABLE_LIMIT_RULES: Final[tuple[str, ...]]
# The words that name how a session ended, each at its code in a replay's
# outcomes ("Won", "Lost", "Table Limit", "Tied").
OUTCOME_WORDS: Final[tuple[str, str, str, str]]

# The classic systems, each as (key, name, bet) in their order: `system`
# takes the key ("flat", "martingale"...), the name is shown, the bet is
# "even money" or "dozen".
SYSTEMS: Final[tuple[tuple[str, str, str], ...]]

_Stop = Literal["loss_limit", "goal", "table_limit"]

# The first stake of a session and what the loop's tests make of it, as the
# rule computes them.
@final
class FirstStake(structseq[Any], tuple[_Number, Optional[float], Optional[float], Optional[_Stop]]):
    __match_args__: Final = ("stake", "loop_share", "word_share", "stop")
    # round(2 * base_unit, 2): an int for an int base unit.
    @property
    def stake(self) -> _Number: ...
    # round(stake / 6, 2), the share of the stake that the loop holds to the
    # table's corner limit; None under a rule without a table limit.
    @property
    def loop_share(self) -> Optional[float]: ...
    # round(stake / 2, 2), the share that the outcome word holds to it.
    @property
    def word_share(self) -> Optional[float]: ...
    # The first of the loop's tests that fails before the first round; None
    # when the first round is played.
    @property
    def stop(self) -> Optional[_Stop]: ...

# None, or Refusal naming the value at fault, its `setting` the setting.
def check_settings(
    rule: str,
    base_units: Sequence[_Number],
    initial_balance: _Number,
    goal: _Number,
    max_loss: _Number,
    max_corner: Optional[_Number],
) -> None: ...

# None, or Refusal naming the limit at fault, its `setting` the limit; a
# seed of None (a fresh one) is not checked.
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
    *,
    threads: Optional[int] = None,
) -> Union[ExactFigures, NoExact]: ...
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
) -> MonteCarloRun: ...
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
) -> ReplayedSessions: ...

# The first stake under these settings, checked as check_settings checks
# them (a Refusal naming the value at fault).
def first_stake(
    rule: str,
    base_unit: _Number,
    initial_balance: _Number,
    goal: _Number,
    max_loss: _Number,
    max_corner: Optional[_Number],
) -> FirstStake: ...

# The best strategy's improve step: the policy's bet and stake of each state
# changed in place, the number of states changed.
def improve_policy(
    values: Buffer,
    bet: Buffer,
    stake: Buffer,
    bets: Sequence[tuple[int, float, int]],
    gain: float,
) -> int: ...

# A classic system's figures at one base unit, exactly where its chain of
# states fits; `max_table` is the table's limit for its one bet (None: no
# limit).
def system_exact(
    system: str,
    base_unit: _Number,
    initial_balance: _Number,
    goal: _Number,
    max_loss: _Number,
    max_table: Optional[_Number],
    max_states: int,
    max_work: float,
    max_seconds: float,
    progress: Optional[Callable[[float], object]],
    *,
    threads: Optional[int] = None,
) -> Union[ExactFigures, NoExact]: ...

# A classic system's figures at each base unit measured on the same sessions.
def system_monte_carlo(
    system: str,
    base_units: Sequence[_Number],
    initial_balance: _Number,
    goal: _Number,
    max_loss: _Number,
    max_table: Optional[_Number],
    sessions: int,
    seed: int,
    threads: int,
    max_spins: float,
    progress: Optional[Callable[[float], object]],
) -> MonteCarloRun: ...

# None, or Refusal naming the value at fault, as the system's functions
# check it.
def check_system_settings(
    system: str,
    base_units: Sequence[_Number],
    initial_balance: _Number,
    goal: _Number,
    max_loss: _Number,
    max_table: Optional[_Number],
) -> None: ...
