# The Tessaro roulette strategy: a live session through the Host application,
# and the offline tools that help choose its money settings.
from types import ModuleType
from typing import Any, Callable

def Tessaro_Strategy(
    casino: Any,
    table: Any,
    currency: Any,
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    number: Any,
    to_addr: Any,
    version: Any,
    liveStats: object,
) -> None: ...
def Tessaro_Simulator(
    base_unit: float, initial_balance: float, goal: float, max_loss: float
) -> str: ...
def Tessaro_Percentage(
    base_unit: float, initial_balance: float, goal: float, max_loss: float, quiet: object
) -> float: ...
def Tessaro_Optimal_Base_Unit(
    casino: Any, table: Any, currency: Any, initial_balance: float, goal: float, max_loss: float
) -> tuple[Any, float]: ...

# doctest's table of further tests: names mapped to docstrings, functions,
# classes or modules. The module binds it to an empty dict.
__test__: dict[str, str | Callable[..., object] | type | ModuleType]
