from typing import Any, Callable, Optional, Sequence, Union

_Number = Union[int, float]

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
) -> dict[str, Any]: ...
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
) -> dict[str, Any]: ...
