"""The Tessaro planner: the figures to choose the money settings by.

For each candidate base unit, under the simulator's rule or the live
session's: the probability of reaching the goal, the expected final balance
and loss, how often the loss limit and the table limit end a session, and
how many spins a session lasts. Exact where the session's chain of states
fits in memory, else measured by Monte Carlo on the same spins for every
base unit. Run it as `python -m tessaro_planner --help`.
"""

from .plan import (
    DEFAULT_MAX_SECONDS,
    DEFAULT_MAX_SPINS,
    DEFAULT_MAX_STATES,
    DEFAULT_MAX_WORK,
    DEFAULT_SESSIONS,
    Figure,
    NotExact,
    Plan,
    PlanError,
    Row,
    Settings,
    plan,
    wilson,
)

__all__ = [
    "DEFAULT_MAX_SECONDS",
    "DEFAULT_MAX_SPINS",
    "DEFAULT_MAX_STATES",
    "DEFAULT_MAX_WORK",
    "DEFAULT_SESSIONS",
    "Figure",
    "NotExact",
    "Plan",
    "PlanError",
    "Row",
    "Settings",
    "plan",
    "wilson",
]
