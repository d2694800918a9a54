"""The practice table's files on disk: each written whole or not at all.

A file is written under a temporary name in its own folder and renamed over
the old one, so that a reader (a browser reloading a chart) or a Ctrl-C never
meets half of it; the rename is the only moment it changes. A row added to a
CSV file is added whole. Every file gets the mode that any new file of the
user's gets (0666 less the umask, as open() creates one); a symbolic link is
followed and the file it names is replaced.
"""

import contextlib
import os
import signal
import threading
import uuid


@contextlib.contextmanager
def uninterrupted():
    """Holds a Ctrl-C off until the block is done, then delivers it: a write
    under way ends first. Elsewhere than on the main thread (where no
    signal handler can be set) the block just runs."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    held = []
    try:
        previous = signal.signal(signal.SIGINT, lambda number, frame: held.append(number))
    except ValueError:  # no signals in this interpreter
        yield
        return
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)
        if held:
            if callable(previous):
                previous(signal.SIGINT, None)
            elif previous == signal.SIG_DFL:
                signal.raise_signal(signal.SIGINT)


def _new_file(folder, name):
    """A new file beside `name` in `folder`, created with the usual mode:
    (its path, an open binary file)."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0)
    while True:
        temp = os.path.join(folder, f".{name}.{uuid.uuid4().hex[:12]}.tmp")
        try:
            return temp, os.fdopen(os.open(temp, flags, 0o666), "wb")
        except FileExistsError:
            continue


def write_whole(path, content, *, encoding="utf-8"):
    """Writes `content` (str, or bytes as they are) to `path` whole: into a
    new file in the same folder, then renamed over `path`."""
    data = content.encode(encoding) if isinstance(content, str) else content
    target = os.path.realpath(path)
    with uninterrupted():
        temp, out = _new_file(os.path.dirname(target), os.path.basename(target))
        try:
            with out:
                out.write(data)
            os.replace(temp, target)
        except BaseException:
            with contextlib.suppress(OSError):
                os.unlink(temp)
            raise
    return path


def append_whole(path, text, *, encoding="utf-8"):
    """Adds `text` at the end of `path` (made when there is none), all of it
    or, should the write fail, as much as the system took."""
    with uninterrupted(), open(path, "a", newline="", encoding=encoding) as file:
        file.write(text)
