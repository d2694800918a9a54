"""What the commands write, written whole: standard output in one write that
Ctrl-C does not cut short, and a file never left half-written under the
name the user gave."""

from __future__ import annotations

import os
import secrets
import signal
import stat
import sys
import threading
from contextlib import contextmanager
from typing import IO, Iterator, NoReturn, Optional


@contextmanager
def interrupt_held() -> Iterator[None]:
    """Ctrl-C held back while the block runs, so that what it writes is
    written whole: a first Ctrl-C is raised as KeyboardInterrupt once the
    block is done; a second one, the user insisting (a write blocked on a
    reader that reads nothing), at once. Only where Ctrl-C raises
    KeyboardInterrupt, in the main thread, is anything changed."""
    if (
        threading.current_thread() is not threading.main_thread()
        or signal.getsignal(signal.SIGINT) is not signal.default_int_handler
    ):
        yield
        return
    pressed: list[int] = []

    def hold(signum: int, frame: object) -> None:
        if pressed:
            raise KeyboardInterrupt
        pressed.append(signum)

    previous = signal.signal(signal.SIGINT, hold)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)
    if pressed:
        raise KeyboardInterrupt


# The characters of one write to standard output: at most 4 KiB in UTF-8,
# within the buffer of the stream's bytes (8 KiB). A larger write goes past
# that buffer, and one that a signal interrupts part way through a pipe
# returns short, which the text layer does not notice: the rest is lost.
CHUNK = 1024


def emit(text: str) -> None:
    """`text` on standard output, whole (interrupt_held), in writes that
    the stream's buffer takes in full."""
    with interrupt_held():
        for start in range(0, len(text), CHUNK):
            sys.stdout.write(text[start : start + CHUNK])
        sys.stdout.flush()


class PathError(OSError):
    """A path that a file cannot be written to, found before the work."""


def check_path(path: str, what: str) -> None:
    """Refuses, before any work, a path that `what` ("the chart") could not
    be written to: none, a folder, in a folder that does not exist, a file
    or a folder that refuses writing. What cannot be foreseen (a full disk)
    is told when the file is written."""

    def refuse(why: str) -> NoReturn:
        raise PathError(f"cannot write {what} to {path!r}: {why}")

    if path == "":
        refuse("no file named")
    if path.endswith(("/", os.sep)) or os.path.isdir(path):
        refuse("a folder")
    target = os.path.realpath(path)
    folder = os.path.dirname(target)
    if not os.path.isdir(folder):
        refuse(f"no folder {os.path.dirname(path) or folder!r}")
    if os.path.exists(target):
        if not os.access(target, os.W_OK):
            refuse("the file refuses writing")
        return
    # Nothing there yet: a file made and taken away again is the proof.
    try:
        file, temporary = _new_file(target)
    except OSError as error:
        refuse(reason(error))
    file.close()
    os.remove(temporary)


def reason(error: OSError) -> str:
    """What the system said of a refused file, without the path it quotes:
    "Permission denied", "No space left on device"."""
    return error.strerror or str(error)


def save(path: str, text: str) -> None:
    """Writes `text` to `path` (UTF-8, the platform's line ends) so that no
    half-written file is ever left under that name: into a new file in the
    same folder, renamed over `path` once whole; the new file is taken away
    again when the writing fails or is interrupted. A symbolic link is
    followed: the file it points to is replaced, the link kept. Where the
    renaming would lose something of the file there (it is not a plain
    file, such as /dev/null, or it has other links, or its owner or group
    cannot be carried over), or the folder takes no new file, the file is
    written in place instead, with Ctrl-C held back until it is done."""
    target = os.path.realpath(path)
    try:
        old: Optional[os.stat_result] = os.stat(target)
    except FileNotFoundError:
        old = None
    if old is not None and not (stat.S_ISREG(old.st_mode) and old.st_nlink == 1):
        _write_in_place(target, text)
    elif not _replace(target, text, old):
        _write_in_place(target, text)


def _new_file(target: str) -> tuple[IO[str], str]:
    """A new file beside `target`, open for writing text, and its path: a
    hidden name of its own that no other file has. Its mode is a new
    file's (0666 less the umask)."""
    folder, name = os.path.split(target)
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0)
    while True:
        temporary = os.path.join(folder, f".{name}.{secrets.token_hex(4)}.tmp")
        try:
            fd = os.open(temporary, flags, 0o666)
        except FileExistsError:
            continue
        return os.fdopen(fd, "w", encoding="utf-8"), temporary


def _replace(target: str, text: str, old: Optional[os.stat_result]) -> bool:
    """`text` in a new file renamed over `target`, with the mode, owner and
    group of the file there (`old`) if any; False, having left nothing,
    where the folder takes no new file or the owner or group cannot be
    given to it."""
    try:
        file, temporary = _new_file(target)
    except PermissionError:
        return False
    try:
        with file:
            if old is not None and not _carried_over(file.fileno(), old):
                file.close()
                os.remove(temporary)
                return False
            file.write(text)
        os.replace(temporary, target)
    except BaseException:
        try:
            os.remove(temporary)
        except OSError:
            pass
        raise
    return True


def _carried_over(fd: int, old: os.stat_result) -> bool:
    """Gives the new file `fd` the old one's mode, owner and group (on
    POSIX; Windows has no such owner); False when the owner or group cannot
    be given."""
    if not hasattr(os, "fchown"):
        return True
    new = os.fstat(fd)
    if (new.st_uid, new.st_gid) != (old.st_uid, old.st_gid):
        try:
            os.fchown(fd, old.st_uid, old.st_gid)
        except OSError:
            return False
    os.fchmod(fd, stat.S_IMODE(old.st_mode))
    return True


def _write_in_place(target: str, text: str) -> None:
    with interrupt_held(), open(target, "w", encoding="utf-8") as f:
        f.write(text)
