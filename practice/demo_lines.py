"""The demo's lines, each fitted to the width the planner fits its table to:
$COLUMNS when set, else the terminal's when the output goes to one; no
limit into a file or a pipe."""

import sys
import textwrap


def fitted(line, width):
    """The line as lines of at most `width` columns (None: as it is), broken
    at spaces; the lines after the first indented two more than it."""
    if width is None or len(line) <= width:
        return [line]
    indent = line[: len(line) - len(line.lstrip(" "))]
    return textwrap.wrap(
        line,
        max(width, 20),
        initial_indent=indent,
        subsequent_indent=indent + "  ",
        break_on_hyphens=False,
    )


def say(line="", *, file=None, end="\n"):
    """Prints a line of the demo, fitted to the width."""
    from tessaro_planner.commands.messages import terminal_width

    for part in fitted(line, terminal_width()):
        print(part, file=file or sys.stdout, end=end)
