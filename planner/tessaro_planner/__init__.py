"""The Tessaro planner: the figures to choose the money settings by.

For each candidate base unit, under the simulator's rule or the live
session's: the probability of reaching the goal, the expected final balance
and loss, how often the loss limit and the table limit end a session, and
how many spins a session lasts. Exact where the session's chain of states
fits in memory, else measured by Monte Carlo on the same spins for every
base unit. Run it as `python -m tessaro_planner --help`.
"""

import sys

try:
    from .figures.plan import (
        DEFAULT_MAX_SECONDS,
        DEFAULT_MAX_SPINS,
        DEFAULT_MAX_STATES,
        DEFAULT_MAX_WORK,
        DEFAULT_SESSIONS,
        NotExact,
        plan,
    )
    from .figures.rows import Figure, Plan, Row, wilson
    from .settings.rules import PlanError, Settings
except KeyboardInterrupt:
    # Ctrl-C while `python -m tessaro_planner` (or one of its commands, such
    # as tessaro_planner.replay) is still importing this package, before the
    # command can listen: its one line and status, as the command gives
    # them. The interpreter names the module of -m as argv[0] only once the
    # package is imported; until then argv[0] is "-m". Imported any other
    # way, the package lets the interrupt through.
    if sys.argv[:1] != ["-m"]:
        raise
    _args = sys.orig_argv
    _at = _args.index("-m") if "-m" in _args else -1
    _command = _args[_at + 1] if 0 <= _at < len(_args) - 1 else __name__
    sys.stderr.write(f"{_command}: interrupted\n")
    raise SystemExit(130) from None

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
