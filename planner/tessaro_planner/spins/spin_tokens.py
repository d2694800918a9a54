"""A spin file's text converted to spins, a piece at a time: the fast scans
with numpy, which give up on anything unusual, and the exact parsers, token
by token, which name the first fault with its line and column (SpinFileError).
Both give the same spins."""

from __future__ import annotations

import csv
import os
import re
from typing import Optional, TypeAlias

import numpy as np
import numpy.typing as npt

Path: TypeAlias = "str | os.PathLike[str]"
Spins: TypeAlias = npt.NDArray[np.uint8]

SHOWN = 20  # the characters of a bad token that a message shows
EXPECTED = "a number from 0 to 36"
DOUBLE_ZERO = (
    "found 00, the double zero of a double-zero table; this table is single-zero "
    "(numbers 0 to 36) and Tessaro's odds differ on a double-zero wheel"
)

_ITEM = re.compile(r"[^\s,]+|,")
_SPIN = re.compile(r"[0-9]{1,2}")
# What makes a token not text once decoded: a control character, or the
# replacement of a byte that is not UTF-8.
_NOT_TEXT = re.compile("[\x00-\x08\x0e-\x19\x1b\x7f\ufffd]")

# Event codes of the fast scan of numbers: a number, a comma, a line end.
NUMBER, COMMA, LINE_END = 1, 2, 3


class SpinFileError(ValueError):
    """A spin file that cannot be read, or a fault in it: `path` the file,
    `line` and `column` (1-based; `column` None where the fault is a whole
    line's, both None where the file cannot be read at all) and a one-line
    message naming them and what was expected."""

    def __init__(self, path: Path, line: Optional[int], column: Optional[int], what: str):
        self.path, self.line, self.column = path, line, column
        where = str(path) or "''"  # an empty name shown as one
        if line is not None:
            where += f", line {line}"
            if column is not None:
                where += f", column {column}"
        super().__init__(f"{where}: {what}")


def shown_token(text: str) -> str:
    return repr(text if len(text) <= SHOWN else text[:SHOWN] + "...")


def _spin(token: str) -> Optional[int]:
    """The spin that `token` names, or None."""
    if _SPIN.fullmatch(token) and token != "00" and int(token) <= 36:
        return int(token)
    return None


def _refused(token: str) -> tuple[int, str]:
    """What is wrong with a token that is not a spin, and where in the
    token (0 its start, further on for a character that is not text)."""
    if token == "00":
        return 0, DOUBLE_ZERO
    odd = _NOT_TEXT.search(token)
    if odd is not None:
        return odd.start(), f"the file is not text here: {not_text(odd.group())}"
    return 0, f"expected {EXPECTED}, found {shown_token(token)}"


def not_text(char: str) -> str:
    """What a character that text does not hold is, for a message."""
    if char == "\ufffd":
        return "a byte that is not UTF-8"
    return f"the control character 0x{ord(char):02x}"


def decode(raw: bytes) -> str:
    return raw.decode("utf-8", "replace")


def counted(n: int, thing: str) -> str:
    return f"{n:,} {thing}" if n == 1 else f"{n:,} {thing}s"


def row_fields(text: str) -> list[str]:
    """The fields of one CSV row; a carriage return counts as a blank."""
    return next(csv.reader([text.replace("\r", " ")]), [])


def fast_numbers(text: bytes, last: int, ends_line: bool) -> Optional[tuple[Spins, int]]:
    """The spins of a piece of the numbers form (comments removed), checked
    and converted with numpy, with the last event (number, comma or line
    end) for the next piece; None where anything is wrong or unusual."""
    buf = np.frombuffer(text, np.uint8)
    n = buf.size
    digit = (buf >= 48) & (buf <= 57)
    line_end = buf == 10
    comma = buf == 44
    blank = (buf == 32) | (buf == 9) | (buf == 13)
    if not (digit | line_end | comma | blank).all():
        return None
    edges = np.diff(digit.view(np.int8), prepend=np.int8(0), append=np.int8(0))
    starts = np.flatnonzero(edges == 1)
    lengths = np.flatnonzero(edges == -1) - starts
    if starts.size and lengths.max() > 2:
        return None
    first = buf[starts] - 48
    second = buf[np.minimum(starts + 1, n - 1)] - 48
    two = lengths == 2
    values = np.where(two, first * 10 + second, first).astype(np.uint8)
    if (two & (first == 0) & (second == 0)).any() or (values > 36).any():
        return None
    code = np.zeros(n + 2, np.int8)
    code[0] = last
    code[1:-1][line_end] = LINE_END
    code[1:-1][comma] = COMMA
    code[starts + 1] = NUMBER
    if ends_line:
        code[-1] = LINE_END
    events = code[code != 0]
    before, after = events[:-1], events[1:]
    if ((before == COMMA) & (after != NUMBER)).any() or (
        (after == COMMA) & (before != NUMBER)
    ).any():
        return None
    return values, (LINE_END if ends_line else int(events[-1]))


def exact_numbers(
    text: bytes, last: int, ends_line: bool, path: Path, line: int, column: int
) -> tuple[list[int], int]:
    """The spins of a piece of the numbers form, token by token, with the
    last event for the next piece; raises SpinFileError at the first fault.
    `line` and `column` are where the piece starts (the characters of its
    line before it)."""
    values = []
    lines = decode(text).split("\n")
    for index, row in enumerate(lines):
        last_row = index == len(lines) - 1
        if index:
            line, column, last = line + 1, 0, LINE_END
        for item in _ITEM.finditer(row):
            token, at = item.group(), column + item.start() + 1
            if token == ",":
                if last != NUMBER:
                    raise SpinFileError(path, line, at, f"expected {EXPECTED}, found ','")
                last = COMMA
                continue
            spin = _spin(token)
            if spin is None:
                offset, what = _refused(token)
                raise SpinFileError(path, line, at + offset, what)
            values.append(spin)
            last = NUMBER
        if last == COMMA and (ends_line or not last_row):
            at = column + len(row.rstrip()) + 1
            raise SpinFileError(
                path, line, at, f"expected {EXPECTED} after the comma, found the end of the line"
            )
    if ends_line:
        last = LINE_END
    return values, last


def fast_column(text: bytes, width: int, index: int) -> Optional[Spins]:
    """The spins in column `index` of CSV rows of `width` fields (comments
    removed, whole lines), checked and converted with numpy; None where
    anything is wrong or unusual (quotes, say)."""
    if b'"' in text:
        return None
    buf = np.frombuffer(text, np.uint8)
    n = buf.size
    line_end = np.flatnonzero(buf == 10)
    ends = np.append(line_end, n) if not text.endswith(b"\n") else line_end
    starts = np.concatenate(([0], line_end[: ends.size - 1] + 1))
    content = ~((buf == 32) | (buf == 9) | (buf == 13) | (buf == 10))
    counted = np.concatenate(([0], np.cumsum(content, dtype=np.int32)))
    rows = counted[ends] > counted[starts]
    starts, ends = starts[rows], ends[rows]
    commas = np.flatnonzero(buf == 44)
    first_comma = np.searchsorted(commas, starts)
    if ((np.searchsorted(commas, ends) - first_comma) != width - 1).any():
        return None
    a = starts if index == 0 else commas[first_comma + index - 1] + 1
    b = ends if index == width - 1 else commas[first_comma + index]
    inside = counted[b] - counted[a]
    if ((inside < 1) | (inside > 2)).any():
        return None
    places = np.flatnonzero(content)
    p = places[counted[a]]
    q = places[np.minimum(counted[a] + 1, places.size - 1)]
    two = inside == 2
    first = buf[p] - 48
    second = buf[q] - 48
    if (first > 9).any() or (two & ((q != p + 1) | (second > 9))).any():
        return None
    values = np.where(two, first * 10 + second, first).astype(np.uint8)
    if (two & (first == 0) & (second == 0)).any() or (values > 36).any():
        return None
    return values


def exact_column(text: bytes, names: list[str], index: int, path: Path, line: int) -> list[int]:
    """The spins in column `index` of CSV rows, row by row; raises
    SpinFileError at the first fault. `line` is the number of the first row."""
    values = []
    name = names[index]
    for row in decode(text).split("\n"):
        row = row.rstrip("\r")
        if row.strip():
            fields = row_fields(row)
            if len(fields) != len(names):
                raise SpinFileError(
                    path,
                    line,
                    None,
                    f"expected {counted(len(names), 'field')} as in the header row, "
                    f"found {len(fields)}",
                )
            token = fields[index].strip()
            spin = _spin(token)
            if spin is None:
                offset, what = _refused(token)
                at = _field_column(row, index) + offset
                raise SpinFileError(path, line, at, f"{what} in column {name!r}")
            values.append(spin)
        line += 1
    return values


def _field_column(row: str, index: int) -> int:
    """The column where field `index` of `row` starts (past its leading
    blanks), counting commas outside quotes."""
    quoted, at = False, 0
    for at, char in enumerate(row):
        if index == 0:
            break
        if char == '"':
            quoted = not quoted
        elif char == "," and not quoted:
            index -= 1
    else:
        at = len(row)
    if index:
        return len(row) + 1
    rest = row[at:]
    return at + len(rest) - len(rest.lstrip()) + 1
