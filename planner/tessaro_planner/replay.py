"""python -m tessaro_planner.replay: the replay's command line
(commands/replay.py).

    python -m tessaro_planner.replay FILE --initial-balance 100 --goal 50 \\
        --max-loss 50 --base-unit 1

Imported, the replay's functions by the names the package gives them:
replay() plays the rule back to back on a table's recorded spins, a
SessionRecord per session (spins/replay.py); summarize() and
summary_lines() sum up such a history of sessions, however they were played
(spins/history.py, views/history_report.py).
"""

from __future__ import annotations

import sys

if __name__ == "__main__":
    # As the command, the command line takes over before the replay's own
    # modules load: the work loads them (numpy, scipy) once the options are
    # read, so that --help and a refusal come at once; a Ctrl-C while the
    # command line's modules load is told as any other.
    try:
        from .commands.messages import run_command
        from .commands.replay import main
    except KeyboardInterrupt:
        sys.stderr.write("tessaro_planner.replay: interrupted\n")
        raise SystemExit(130) from None
    run_command(main)

# The replay's imports come after the command's start above.
from .spins.history import summarize
from .spins.replay import SessionRecord, replay
from .views.history_report import summary_lines

__all__ = ["SessionRecord", "replay", "summarize", "summary_lines"]
