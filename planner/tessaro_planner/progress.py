"""A progress bar on the terminal, for work that takes more than a second."""

from __future__ import annotations

import sys
import time
from typing import Callable, Optional, TextIO


class ProgressBar:
    """Draws `[#####.....]  45%  label` on one line of `stream`, once the work
    has taken `delay` seconds, and clears it when closed. Off when the stream
    is not a terminal, unless `force`."""

    WIDTH = 30

    def __init__(
        self,
        stream: Optional[TextIO] = None,
        *,
        delay: float = 1.0,
        force: bool = False,
        clock: Callable[[], float] = time.monotonic,
    ) -> None:
        self.stream = stream if stream is not None else sys.stderr
        self.delay = delay
        self.clock = clock
        self.started = clock()
        self.enabled = force or (hasattr(self.stream, "isatty") and self.stream.isatty())
        self.shown = False
        self._last = ""

    def __call__(self, label: str, share: float) -> None:
        if not self.enabled or self.clock() - self.started < self.delay:
            return
        share = min(1.0, max(0.0, share))
        filled = int(share * self.WIDTH)
        line = f"[{'#' * filled}{'.' * (self.WIDTH - filled)}] {share * 100:3.0f}%  {label}"
        if line == self._last:
            return
        # Padded, so that a shorter line covers a longer one.
        self.stream.write("\r" + line.ljust(len(self._last)))
        self.stream.flush()
        self._last = line
        self.shown = True

    def close(self) -> None:
        if self.shown:
            self.stream.write("\r" + " " * len(self._last) + "\r")
            self.stream.flush()
            self.shown = False
            self._last = ""

    def __enter__(self) -> "ProgressBar":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()
