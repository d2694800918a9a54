"""A progress bar on the terminal, for work that takes more than a second."""

from __future__ import annotations

import os
import shutil
import sys
import time
from typing import Callable, Optional, TextIO

# Back to the start of the line, and the line cleared from there: the way to
# redraw it whatever was there before. The Windows console of old knows no
# escape sequences; there the line is overwritten with spaces instead.
CLEAR_LINE = "\r\x1b[K" if os.name != "nt" else None


def stream_width(stream: TextIO) -> int:
    """The columns of the terminal `stream` writes to ($COLUMNS first)."""
    columns = os.environ.get("COLUMNS", "").strip()
    if columns.isdigit() and int(columns) > 0:
        return int(columns)
    try:
        columns_here = os.get_terminal_size(stream.fileno()).columns
    except (AttributeError, ValueError, OSError):
        return shutil.get_terminal_size().columns
    # A terminal that tells no size (0, as a new pseudo-terminal does) is
    # taken as the usual 80 columns.
    return columns_here if columns_here > 0 else 80


class ProgressBar:
    """Draws `[#####.....]  45%  label` on one line of `stream`, once the work
    has taken `delay` seconds, and clears it when closed. Off when the stream
    is not a terminal, unless `force`.

    The line stays narrower than the terminal, measured at every redraw (a
    line as wide as the terminal, or wider, would wrap, and the next redraw
    would start on its second row and leave the first behind): the bar
    shrinks, then goes, and the label is cut."""

    WIDTH = 30
    LEAST_BAR = 10

    def __init__(
        self,
        stream: Optional[TextIO] = None,
        *,
        delay: float = 1.0,
        force: bool = False,
        clock: Callable[[], float] = time.monotonic,
        width: Optional[Callable[[], int]] = None,
    ) -> None:
        self.stream = stream if stream is not None else sys.stderr
        self.delay = delay
        self.clock = clock
        self.width = width if width is not None else lambda: stream_width(self.stream)
        self.started = clock()
        self.enabled = force or (hasattr(self.stream, "isatty") and self.stream.isatty())
        self.shown = False
        self._last = ""

    def line(self, label: str, share: float, columns: int) -> str:
        """The line for `columns` columns: at most columns - 1 characters."""
        room = max(columns - 1, 1)
        share = min(1.0, max(0.0, share))
        percent = f"{share * 100:3.0f}%"
        # "[" bar "] " percent "  " label
        bar = min(self.WIDTH, room - len(percent) - 3 - 2 - 12)
        if bar >= self.LEAST_BAR:
            filled = int(share * bar)
            text = f"[{'#' * filled}{'.' * (bar - filled)}] {percent}  {label}"
        else:
            text = f"{percent}  {label}"
        return text if len(text) <= room else text[: max(room - 3, 0)].rstrip() + "..."[:room]

    def __call__(self, label: str, share: float) -> None:
        if not self.enabled or self.clock() - self.started < self.delay:
            return
        line = self.line(label, share, self.width())
        if line == self._last:
            return
        self._draw(line)
        self._last = line
        self.shown = True

    def _draw(self, line: str) -> None:
        if CLEAR_LINE is not None:
            self.stream.write(CLEAR_LINE + line)
        else:
            # Padded, so that a shorter line covers a longer one.
            self.stream.write("\r" + line.ljust(len(self._last)))
        self.stream.flush()

    def close(self) -> None:
        if self.shown:
            if CLEAR_LINE is not None:
                self.stream.write(CLEAR_LINE)
            else:
                self.stream.write("\r" + " " * len(self._last) + "\r")
            self.stream.flush()
            self.shown = False
            self._last = ""

    def __enter__(self) -> "ProgressBar":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()
