"""python -m tessaro_planner: the planner's command line (commands/plan.py)."""

import sys

try:
    from .commands.messages import run_command
    from .commands.plan import main
except KeyboardInterrupt:
    # Ctrl-C while the command's modules load, before run_command listens.
    sys.stderr.write("tessaro_planner: interrupted\n")
    sys.exit(130)

run_command(main)
