"""The command lines' parser and the types of their values: a bad option
told in one line, naming it; --help fitted to the terminal."""

from __future__ import annotations

import argparse
import math
import re
from decimal import Decimal, InvalidOperation
from typing import Any, NoReturn, Optional, Sequence


def count(text: str) -> int:
    try:
        value = int(text.replace("_", ""))
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1: {text!r}")
    return value


def limit(text: str) -> float:
    """A positive, finite number."""
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not (math.isfinite(value) and value > 0):
        raise argparse.ArgumentTypeError(f"must be a positive finite number: {text!r}")
    return value


def decimal(text: str) -> Decimal:
    try:
        value = Decimal(text)
    except InvalidOperation:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not value.is_finite():
        raise argparse.ArgumentTypeError(f"not a finite number: {text!r}")
    return value


def _filled(parts: Sequence[str], first: str, indent: int, width: int) -> list[str]:
    """`parts` laid out on lines of `width` after `first` (a beginning, or
    only the indent of the first line), the lines after the first indented
    by `indent` columns."""
    lines = [first]
    for part in parts:
        line = lines[-1]
        joined = line + part if not line.strip() else f"{line} {part}"
        if len(joined) <= width or not line.strip():
            lines[-1] = joined
        else:
            lines.append(" " * indent + part)
    return lines


def _usage_pieces(parts: Sequence[str], room: int) -> tuple[list[str], bool]:
    """argparse's parts of a usage, a part wider than `room` broken after
    the bars of its alternatives, then, if need be, between its words; and
    whether any was broken between its words."""
    pieces: list[str] = []
    broken = False
    for part in parts:
        for alternative in [part] if len(part) <= room else re.split(r"(?<=\|) ", part):
            if len(alternative) <= room:
                pieces.append(alternative)
            else:
                pieces.extend(alternative.split(" "))
                broken = True
    return pieces, broken


class HelpFormatter(argparse.HelpFormatter):
    """--help fitted to the terminal (argparse's width, two columns short of
    it): the description filled; the usage broken between its words where
    argparse would keep a group of alternatives whole past the edge; each
    example of the epilog (its lines indented by two spaces) broken onto
    lines continued by a backslash, as a shell takes it."""

    def _format_usage(
        self,
        usage: Optional[str],
        actions: Any,
        groups: Any,
        prefix: Optional[str],
    ) -> str:
        text = super()._format_usage(usage, actions, groups, prefix)
        width = self._width
        if all(len(line) <= width for line in text.splitlines()):
            return text
        lead = "usage: " if prefix is None else prefix
        words = " ".join(text.split()).removeprefix(lead.strip()).strip()
        words = words.removeprefix(self._prog).strip()
        # argparse's own parts: bracketed and parenthesised groups whole.
        parts = re.findall(r"\(.*?\)+(?=\s|$)|\[.*?\]+(?=\s|$)|\S+", words)
        # And a required option with its value: "--goal AMOUNT".
        for i in range(len(parts) - 1, 0, -1):
            if parts[i - 1].startswith("-") and not parts[i].startswith(("-", "[", "(")):
                parts[i - 1 : i + 1] = [f"{parts[i - 1]} {parts[i]}"]
        # Beside the command's name, as argparse has it, where each piece
        # fits there; else from the start of the line.
        indent = len(lead) + len(self._prog) + 1
        pieces, broken = _usage_pieces(parts, width - indent)
        if broken:
            indent = len(lead)
            pieces, broken = _usage_pieces(parts, width - indent)
        return "\n".join(_filled(pieces, lead + self._prog, indent, width)) + "\n\n"

    def _fill_text(self, text: str, width: int, indent: str) -> str:
        if not text.startswith(("example:", "examples:")):
            return super()._fill_text(text, width, indent)
        lines = []
        for line in text.splitlines():
            if not line.startswith("  "):
                lines.append(line)
                continue
            # A shell line: its words, each line but the last ending in " \".
            shell = _filled(line.split(), "  ", 6, width - 2)
            lines.extend(part + " \\" for part in shell[:-1])
            lines.append(shell[-1])
        return "\n".join(indent + line for line in lines)


class Parser(argparse.ArgumentParser):
    """Tells a bad option in one line, naming it, with exit status 2 (fitted
    to the terminal's width, where there is one). A negative number in any
    notation ("-1e9", "-inf") is an option's value, so that its option
    refuses it by name rather than as a missing value. --help fits the
    terminal (HelpFormatter) unless another formatter is asked for."""

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        kwargs.setdefault("formatter_class", HelpFormatter)
        super().__init__(*args, **kwargs)
        self._negative_number_matcher = re.compile(r"^-(\d|\.\d|inf|nan)", re.IGNORECASE)

    def error(self, message: str) -> NoReturn:
        line = f"{self.prog.removeprefix('python -m ')}: {message}"
        self.exit(2, line + "\n")  # one line, whatever the width
