"""A table's recorded spins, read from a text file.

The forms people keep them in:
  - numbers separated by whitespace or commas, one or several per line;
  - a CSV file with a header row, the spins in one of its columns: chosen by
    name, or the one column that holds only whole numbers.
Everywhere: `#` comments (a whole line, or after the values), blank lines,
CRLF line ends and a UTF-8 byte order mark. Spins are the numbers 0 to 36 of
a single-zero wheel; a leading zero ("07") is allowed, "00" is not.

The first line with content is a header row only when one of its fields is
a name: a field with a letter that could not be a number in another notation
("0x1f", "inf", "1e3") or a spin typed with a letter for a digit that looks
alike ("1O", "l7", "O"). Any other first line is data, so that a typo there
is named rather than taken for a header and its spin lost. A file with a
control character (a NUL byte, say) in its first TEXT_CHECK bytes is not
text: it is refused as such, naming the byte's offset, before its form is
told; one further on is named where the reading comes to it.

The file is read in chunks of CHUNK bytes and only the spins are kept, one
byte each. Each chunk is checked and converted with numpy at once; only when
that finds something wrong is the chunk read again, token by token, by the
exact parser, which names the first fault with its line and column (and
which also accepts the rare forms the fast scan leaves to it, such as quoted
CSV fields). Both give the same spins.
"""

from __future__ import annotations

import os
import re
from array import array
from typing import BinaryIO, Optional

from .spin_tokens import (
    EXPECTED,
    LINE_END,
    Path,
    decode,
    exact_column,
    exact_numbers,
    fast_column,
    fast_numbers,
    not_text,
    row_fields,
    shown_token,
)

# The error of read_spins, raised by the reader and its parsers alike.
from .spin_tokens import SpinFileError as SpinFileError

CHUNK = 1 << 14
# The start of the file that is read ahead: the first line with content, to
# tell the form by, and the first SAMPLE_ROWS data rows of a CSV file, for the
# guess of its column.
LOOK_AHEAD = 1 << 16
SAMPLE_ROWS = 1000
# The start of the file that must be free of control characters to be text.
TEXT_CHECK = 1 << 14
LONG_TOKEN = 64  # longer than the part of a token that a message shows

BOM = b"\xef\xbb\xbf"
UTF16_BOMS = (b"\xff\xfe", b"\xfe\xff")
_COMMENT = re.compile(rb"#[^\n]*")
_WHOLE = re.compile(r"[0-9]+")
_LETTER = re.compile(rb"[A-Za-z]")
# Control characters that no text file holds: all but the blanks (tab, line
# ends, form feed, vertical tab), the separators 0x1c to 0x1f that the exact
# parser takes as blanks, and 0x1a, the end-of-file mark of old DOS editors.
_CONTROL = re.compile(rb"[\x00-\x08\x0e-\x19\x1b\x7f]")
# A spin typed with letters for digits that look alike: one or two
# characters, of digits and such letters. Without a digit, only the letters
# for 0 and 1 count ("O", "l"), so that one-letter names ("n", "s") stay names.
_LOOKALIKE = re.compile(r"[0-9OoDQlIi|ZzSsGbTBgq]{1,2}")
_LOOKALIKE_0_1 = re.compile(r"[OolI]{1,2}")


def read_spins(path: Path, *, column: Optional[str] = None) -> array[int]:
    """The spins of the file at `path`, in file order, as array('B') of
    numbers 0 to 36. `column` names the CSV column that holds them; without
    it, a file with a header row has them in its one numeric column. Raises
    SpinFileError."""
    if not os.fspath(path):
        raise SpinFileError(path, None, None, "cannot read the spins: no file named")
    try:
        with open(path, "rb") as file:
            return _Reader(path, file, column).read()
    except OSError as error:
        reason = error.strerror or str(error)
        raise SpinFileError(path, None, None, f"cannot read the spins: {reason}") from None


class _Reader:
    """One pass over an open file: the form is told from the first line with
    content, then the chunks are converted in order."""

    def __init__(self, path: Path, file: BinaryIO, column: Optional[str]):
        self.path, self.file, self.column = path, file, column
        self.spins: array[int] = array("B")
        self.line = 1  # the line that the next byte of input belongs to

    def read(self) -> array[int]:
        data = self.file.read(CHUNK)
        if data.startswith(UTF16_BOMS):
            raise SpinFileError(
                self.path, 1, 1, "expected UTF-8 text, found a UTF-16 byte order mark"
            )
        skipped = len(BOM) if data.startswith(BOM) else 0
        data = data[skipped:]
        while len(data) < TEXT_CHECK:
            more = self.more()
            if not more:
                break
            data += more
        control = _CONTROL.search(data, 0, TEXT_CHECK)
        if control is not None:
            at = control.start()
            raise SpinFileError(
                self.path,
                data.count(b"\n", 0, at) + 1,
                None,
                f"the file is not text: {not_text(chr(data[at]))} at byte offset {at + skipped:,}",
            )
        what = "the file is empty" if not data else "no spins, only blank or comment lines"
        data, first = self._first_content_line(data)
        if first is not None and _is_header(first):
            what = "no spins below the header row"
            self._read_csv(data, first)
        elif self.column is not None:
            shown = "no spins" if first is None else shown_token(decode(first).strip())
            raise SpinFileError(
                self.path,
                self.line,
                None,
                f"expected a header row naming the column {self.column!r}, found {shown}",
            )
        else:
            _Numbers(self).read(data)
        if not self.spins:
            raise SpinFileError(self.path, None, None, f"{what} (expected {EXPECTED})")
        return self.spins

    def more(self) -> bytes:
        return bytes(self.file.read(CHUNK))

    def _first_content_line(self, data: bytes) -> tuple[bytes, Optional[bytes]]:
        """Skips the blank and comment lines at the start; answers the data
        from the first line with content on, and that line (None if none),
        with self.line its number."""
        while True:
            end = data.find(b"\n")
            while end < 0 and len(data) < LOOK_AHEAD:
                more = self.more()
                if not more:
                    break
                data += more
                end = data.find(b"\n")
            line = data if end < 0 else data[: end + 1]  # or its first chunk
            if _COMMENT.sub(b"", line).strip():
                return data, line
            if end >= 0:
                data = data[end + 1 :]
                self.line += 1
                continue
            more = self.more()
            if not more:
                return b"", None
            if b"#" in data:  # a comment longer than a chunk: skip to its line's end
                data = more
                while b"\n" not in data:
                    data = self.more()
                    if not data:
                        return b"", None
                data = data[data.find(b"\n") :]
            else:
                data += more

    def _read_csv(self, data: bytes, header_line: bytes) -> None:
        header = row_fields(decode(_COMMENT.sub(b"", header_line)).strip("\r\n"))
        names = [name.strip() for name in header]
        data = data[len(header_line) :]
        header_number = self.line
        self.line += 1
        rows = _Rows(self, names, header_number)
        data = rows.sample(data)
        rows.choose(self.column)
        rows.read(data)


def _is_header(line: bytes) -> bool:
    """Whether the first line with content is a CSV header row: it has no
    bare whole number (a line of numbers with one bad token is data, and its
    fault is named) and one of its fields is a name (a line of mistyped
    spins or numbers in another notation is data too)."""
    text = _COMMENT.sub(b"", line)
    if not _LETTER.search(text):
        return False
    tokens = text.replace(b",", b" ").split()
    return not any(token.isdigit() for token in tokens) and any(
        _is_name(decode(token).strip("\"'")) for token in tokens
    )


def _is_name(token: str) -> bool:
    """Whether a field of a first line names a column: it has a letter, and
    it is neither a number in any notation nor a spin typed with look-alike
    letters."""
    if not any(char.isalpha() for char in token):
        return False
    if _LOOKALIKE.fullmatch(token) and (
        any(char.isdigit() for char in token) or _LOOKALIKE_0_1.fullmatch(token)
    ):
        return False
    for number in (float, lambda text: int(text, 0)):
        try:
            number(token)
        except ValueError:
            continue
        return False
    return True


class _Numbers:
    """The numbers form. A chunk ends at its last line end; a line longer
    than a chunk is cut after a space or comma, and the state of the line
    (what came last: the line's start, a number or a comma; the column it
    has reached; whether a comment runs on) carries over."""

    def __init__(self, reader: _Reader):
        self.reader = reader
        self.last = LINE_END
        self.column = 0  # characters of the current line already read
        self.in_comment = False

    def read(self, data: bytes) -> None:
        reader = self.reader
        while True:
            more = reader.more()
            at_end = not more
            data += more
            if self.in_comment:
                end = data.find(b"\n")
                if end < 0:
                    data = b""
                    if at_end:
                        break
                    continue
                data = data[end:]
                self.in_comment = False
            cut = self._cut(data, at_end)
            if cut is None:
                if at_end:
                    break
                continue
            piece, data = data[:cut], data[cut:]
            ends_line = at_end and not data or piece.endswith(b"\n")
            self._convert(piece, ends_line)
            if at_end and not data:
                break

    def _cut(self, data: bytes, at_end: bool) -> Optional[int]:
        """Where the next piece ends: at the last line end, or for a line
        longer than a chunk after its last blank or comma; None to read on."""
        if at_end:
            return len(data) if data else None
        end = data.rfind(b"\n")
        if end >= 0:
            return end + 1
        if len(data) < CHUNK:
            return None
        cut = max(data.rfind(b" "), data.rfind(b"\t"), data.rfind(b","), data.rfind(b"\r"))
        if cut >= 0:
            return cut + 1
        # A token without end so far: it is no spin once longer than the
        # start of it that a message shows.
        return len(data) if len(data) >= LONG_TOKEN else None

    def _convert(self, piece: bytes, ends_line: bool) -> None:
        reader = self.reader
        text = _COMMENT.sub(b"", piece) if b"#" in piece else piece
        if not ends_line and len(text) < len(piece):
            self.in_comment = True  # the comment goes on into the next piece
        fast = fast_numbers(text, self.last, ends_line)
        if fast is None:
            exact, self.last = exact_numbers(
                text, self.last, ends_line, reader.path, reader.line, self.column
            )
            reader.spins.extend(exact)
        else:
            values, self.last = fast
            reader.spins.frombytes(values)
        lines = piece.count(b"\n")
        if lines:
            self.column = len(decode(piece[piece.rfind(b"\n") + 1 :]))
        else:
            self.column += len(decode(piece))
        reader.line += lines


class _Rows:
    """The data rows of a CSV file with a header row."""

    def __init__(self, reader: _Reader, names: list[str], header_line: int):
        self.reader, self.names, self.header_line = reader, names, header_line
        self.index = -1
        self.sampled: list[tuple[int, list[str]]] = []
        self.complete = False  # whether the sample reached the end of the file

    def _listed(self) -> str:
        return ", ".join(repr(name) for name in self.names)

    def sample(self, data: bytes) -> bytes:
        """Reads ahead until SAMPLE_ROWS data rows (or the end) are in
        `data`, and keeps their fields for the guess of the column."""
        while data.count(b"\n") < SAMPLE_ROWS and len(data) < LOOK_AHEAD:
            more = self.reader.more()
            if not more:
                self.complete = True
                break
            data += more
        line = self.reader.line
        rows = data.split(b"\n")
        if not self.complete:
            rows.pop()  # a row that goes on
        for raw in rows[:SAMPLE_ROWS]:
            text = decode(_COMMENT.sub(b"", raw)).strip("\r")
            if text.strip():
                self.sampled.append((line, [field.strip() for field in row_fields(text)]))
            line += 1
        return data

    def choose(self, column: Optional[str]) -> None:
        path = self.reader.path
        if column is not None:
            if column not in self.names:
                raise SpinFileError(
                    path,
                    self.header_line,
                    None,
                    f"no column named {column!r} (the columns: {self._listed()})",
                )
            self.index = self.names.index(column)
            return
        if len(self.names) == 1 or not self.sampled and self.complete:
            # One column, or no rows at all (the file has no spins).
            self.index = 0
            return
        whole = [
            sum(
                1
                for _, fields in self.sampled
                if index < len(fields) and _WHOLE.fullmatch(fields[index])
            )
            for index in range(len(self.names))
        ]
        numeric = [i for i, n in enumerate(whole) if self.sampled and n == len(self.sampled)]
        # A column of whole numbers with a slip in it is as likely the spins
        # as a clean column of round numbers beside it: the guess is taken
        # only when no other column is mostly whole numbers.
        mostly = [i for i, n in enumerate(whole) if 2 * n >= len(self.sampled)]
        if len(numeric) == 1 and mostly == numeric:
            self.index = numeric[0]
            return
        if len(numeric) == 1:
            names = " and ".join(repr(self.names[i]) for i in mostly)
            raise SpinFileError(
                path,
                self.header_line,
                None,
                f"the columns {names} both look like spins; name the column of the spins "
                f"(the columns: {self._listed()})",
            )
        which = "more than one column holds" if numeric else "no column holds"
        raise SpinFileError(
            path,
            self.header_line,
            None,
            f"{which} only whole numbers; name the column of the spins "
            f"(the columns: {self._listed()})",
        )

    def read(self, data: bytes) -> None:
        reader = self.reader
        while True:
            more = reader.more()
            at_end = not more
            data += more
            end = len(data) if at_end else data.rfind(b"\n") + 1
            if end <= 0 and not at_end:
                continue  # a row longer than a chunk: read on to its end
            piece, data = data[:end], data[end:]
            text = _COMMENT.sub(b"", piece) if b"#" in piece else piece
            values = fast_column(text, len(self.names), self.index)
            if values is None:
                reader.spins.extend(self.exact(text, reader.line))
            else:
                reader.spins.frombytes(values)
            reader.line += piece.count(b"\n")
            if at_end:
                break

    def exact(self, text: bytes, line: int) -> list[int]:
        return exact_column(text, self.names, self.index, self.reader.path, line)
