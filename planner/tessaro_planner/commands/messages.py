"""What the command lines tell on standard error and how they end: one line
a refusal, notes fitted to the terminal, Ctrl-C and a closed pipe told as
a shell expects; and the width their output is fitted to."""

from __future__ import annotations

import errno
import os
import shutil
import sys
import textwrap
from typing import Any, Callable, NoReturn, Optional

# The planner's command's name in its messages, the default of every one.
PROG = "tessaro_planner"


def message_width(stream: Optional[Any] = None) -> Optional[int]:
    """The width a message on `stream` (standard error by default) is fitted
    to: $COLUMNS when set, else the terminal's when the stream is one; None
    (one line, however long) into a file or a pipe."""
    columns = os.environ.get("COLUMNS", "").strip()
    if columns.isdigit() and int(columns) > 0:
        return int(columns)
    stream = sys.stderr if stream is None else stream
    try:
        if stream is not None and stream.isatty():
            size = os.get_terminal_size(stream.fileno()).columns
            return size if size > 0 else 80
    except (AttributeError, ValueError, OSError):
        pass
    return None


def fitted(text: str, width: Optional[int]) -> str:
    """A message of one line broken between words to fit `width`, each line
    after the first indented (a word longer than the line, such as a path,
    stays whole); as it is when the width is None."""
    if width is None:
        return text
    lines = textwrap.wrap(
        text,
        max(width - 1, 20),
        subsequent_indent="  ",
        break_long_words=False,
        break_on_hyphens=False,
    )
    return "\n".join(lines) or text


def say(text: str, prog: str = PROG, *, fit: bool = False) -> None:
    """`prog: text` on standard error: one line, as a refusal always is (a
    script or a user's eye finds it whole), or, with `fit` (a note), fitted
    to the width."""
    line = f"{prog}: {text}"
    print(fitted(line, message_width()) if fit else line, file=sys.stderr)


def run_command(main: Callable[[], int], *, prog: Optional[str] = None) -> NoReturn:
    """Exits with the status of `main`. Ctrl-C, wherever it comes (while
    the options are read, during the work, while the output is written),
    ends it with one line, "`prog`: interrupted", and status 130; `prog` is
    by default the PROG of main's module, else this command's. A reader that
    stops early (`| head`) ends the output quietly, with status 1, rather
    than with a traceback."""
    name = prog or getattr(sys.modules.get(main.__module__), "PROG", PROG)
    try:
        status = main()
        sys.stdout.flush()
    except KeyboardInterrupt:
        print(f"{name}: interrupted", file=sys.stderr)
        status = 130
    except OSError as error:
        # Windows' C runtime tells a write to a closed pipe as EINVAL, not
        # EPIPE (CPython issue 79935).
        closed = isinstance(error, BrokenPipeError) or (
            os.name == "nt" and error.errno == errno.EINVAL
        )
        if not closed:
            raise
        # Nothing more reaches the reader; the interpreter's own flush at
        # exit must not fail again on the closed pipe.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        status = 1
    sys.exit(status)


def terminal_width() -> Optional[int]:
    """The width the table is fitted to: $COLUMNS when set, else the
    terminal's when the output goes to one; None (no limit) into a file or a
    pipe."""
    out = sys.stdout
    if os.environ.get("COLUMNS", "").strip().isdigit() or (out is not None and out.isatty()):
        return shutil.get_terminal_size().columns
    return None
