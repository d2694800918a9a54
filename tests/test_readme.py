"""The commands that the documentation shows with their output, run and
compared, so that what README.md (and any docs/*.md) shows is what the
commands print.

The convention, in the documents:

- A fenced block whose first line starts with "$ " shows commands and their
  output: each line starting with "$ " is a command (a line ending in a
  backslash goes on on the next), and the lines after the commands are what
  they print, standard output and standard error together, as a terminal
  shows them (no progress bar: the output is not a terminal, so lines are
  not fitted to a width either).
- An HTML comment on the line before the block says how it is compared:
  none, every line as shown and no more; `<!-- output: partial -->`, each
  shown line appears in the output, in that order, with any lines between;
  `<!-- not run: REASON -->`, not run at all (the reason says why).
- Each block runs in a new empty folder; a command may use the files that
  the commands before it in the same block made. `python` is this
  interpreter, `tools/demo` is `python practice/demo.py` (what tools/demo
  runs once its environment is built, on every platform), and a last
  `> FILE` sends the command's standard output to FILE.
- What varies from run to run is compared as any number: a time in seconds
  (`0.012 s`) and a rate (`83 million spins a second`). On Windows a
  backslash in the output reads as a slash (paths are written with the
  platform's separator).
"""

import glob
import os
import re
import shlex
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCUMENTS = [
    os.path.join(ROOT, "README.md"),
    *sorted(glob.glob(os.path.join(ROOT, "docs", "*.md"))),
]
FENCE = re.compile(r"^(```+|~~~+)")
MARK = re.compile(r"^<!--\s*(output:\s*partial|not run:\s*\S.*?)\s*-->$")
# The parts of an output that differ between runs of the same command.
VARYING = [
    (re.compile(r"\b\d[\d,]*(\.\d+)?( million)? spins a second"), "N spins a second"),
    (re.compile(r"\b\d[\d,]*(\.\d+)? s\b"), "N s"),
]
# The environment of the commands: no width (the output is a pipe), and
# both streams unbuffered, so that they interleave as on a terminal.
ENVIRONMENT = {
    **{name: value for name, value in os.environ.items() if name != "COLUMNS"},
    "PYTHONUNBUFFERED": "1",
}


class Block:
    """A block of shown commands: where it is, its commands, its output and
    how it is compared (None: exactly, "partial", or the reason it is not run)."""

    def __init__(self, document, line, commands, output, mark):
        self.document, self.line = document, line
        self.commands, self.output, self.mark = commands, output, mark

    def __repr__(self):
        return f"{os.path.relpath(self.document, ROOT)}:{self.line}"


def fenced_blocks(text):
    """(line number of the fence, the mark before it or None, its lines) of
    each fenced block of a Markdown text."""
    lines = text.splitlines()
    blocks, number = [], 0
    while number < len(lines):
        opening = FENCE.match(lines[number])
        if not opening:
            number += 1
            continue
        end = number + 1
        while end < len(lines) and not lines[end].startswith(opening.group(1)):
            end += 1
        before = next((line.strip() for line in reversed(lines[:number]) if line.strip()), "")
        mark = before if before.startswith("<!--") else None
        blocks.append((number + 1, mark, lines[number + 1 : end]))
        number = end + 1
    return blocks


def shown_commands(document):
    """The blocks of a document that show commands, each checked against
    the convention (a mark it does not know, or a mark on a block without
    commands, is an error of the document)."""
    with open(document, encoding="utf-8") as file:
        text = file.read()
    found = []
    for line, mark, lines in fenced_blocks(text):
        if mark is not None and not MARK.match(mark):
            if "output" in mark or "not run" in mark:
                raise ValueError(f"{document}:{line}: a mark not of the convention: {mark}")
            mark = None
        if not lines or not lines[0].startswith("$ "):
            if mark is not None:
                raise ValueError(f"{document}:{line}: {mark} before a block without a command")
            continue
        commands, rest = [], list(lines)
        while rest and rest[0].startswith("$ "):
            command = rest.pop(0)[2:]
            while command.endswith("\\") and rest:
                command = command[:-1] + rest.pop(0).strip()
            commands.append(command)
        how = None if mark is None else MARK.match(mark).group(1)
        how = "partial" if how is not None and how.startswith("output") else how
        found.append(Block(document, line, commands, rest, how))
    return found


BLOCKS = [block for document in DOCUMENTS for block in shown_commands(document)]


def argv(words):
    """The command of a shown command's words, as this interpreter runs it."""
    program, *arguments = words
    if program == "python":
        return [sys.executable, *arguments]
    if program == "tools/demo":
        return [sys.executable, os.path.join(ROOT, "practice", "demo.py"), *arguments]
    raise AssertionError(f"no way to run {program!r} is known: add it to argv()")


def run(command, cwd):
    """What the command prints, standard error in with standard output."""
    words = shlex.split(command)
    into = None
    if len(words) >= 2 and words[-2] == ">":
        words, into = words[:-2], words[-1]
    result = subprocess.run(
        argv(words),
        cwd=cwd,
        env=ENVIRONMENT,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE if into else subprocess.STDOUT,
        timeout=600,
    )
    assert result.returncode == 0, (command, result.stdout[-2000:], result.stderr)
    if into:
        with open(os.path.join(cwd, into), "wb") as file:
            file.write(result.stdout)
        return result.stderr.decode()
    return result.stdout.decode()


def normalised(lines):
    """The lines as they are compared: the varying parts made alike, trailing
    blanks and blank lines at the end left out."""
    out = []
    for line in lines:
        if sys.platform == "win32":
            line = line.replace("\\", "/")
        for pattern, replacement in VARYING:
            line = pattern.sub(replacement, line)
        out.append(line.rstrip())
    while out and not out[-1]:
        out.pop()
    return out


def missing_in_order(shown, printed):
    """The first shown line not found, in order, among the printed ones (None
    when every one is there)."""
    lines = iter(printed)
    for line in shown:
        if not any(line == candidate for candidate in lines):
            return line
    return None


@pytest.mark.parametrize("block", [b for b in BLOCKS if b.mark in (None, "partial")], ids=repr)
def test_a_shown_output_is_what_the_command_prints(block, tmp_path):
    printed = "".join(run(command, str(tmp_path)) for command in block.commands)
    shown, got = normalised(block.output), normalised(printed.splitlines())
    if block.mark == "partial":
        missing = missing_in_order(shown, got)
        assert missing is None, f"not printed (or not in this order): {missing!r}\n" + "\n".join(
            got
        )
    else:
        assert got == shown


def test_the_documents_show_commands_of_every_kind():
    # A parser that found no blocks would pass the test above with nothing
    # run: the README shows both kinds of comparison and both programs.
    assert {block.mark for block in BLOCKS} >= {None, "partial"}
    assert {shlex.split(c)[0] for b in BLOCKS for c in b.commands} >= {"python", "tools/demo"}


CONVENTION_CASES = [
    ("```\n$ python -V\nPython 3\n```\n", [(None, ["python -V"], ["Python 3"])]),
    (
        "<!-- output: partial -->\n\n```\n$ python -m x --a 1 \\\n    --b 2\nout\n```\n",
        [("partial", ["python -m x --a 1 --b 2"], ["out"])],
    ),
    (
        "<!-- not run: minutes of work -->\n```\n$ python -c 1 > f\n$ tools/demo\n```\n",
        [("not run: minutes of work", ["python -c 1 > f", "tools/demo"], [])],
    ),
    ("```\nplain text, no command\n```\n    $ indented, not fenced\n", []),
    ("<!-- a comment of the text -->\n```\n$ python -V\n```\n", [(None, ["python -V"], [])]),
]


@pytest.mark.parametrize("text, expected", CONVENTION_CASES)
def test_the_convention_finds_the_shown_commands(tmp_path, text, expected):
    document = tmp_path / "doc.md"
    document.write_text(text, encoding="utf-8")
    found = [(b.mark, b.commands, b.output) for b in shown_commands(str(document))]
    assert found == expected


@pytest.mark.parametrize(
    "text",
    [
        "<!-- output: parital -->\n```\n$ python -V\n```\n",
        "<!-- not run -->\n```\n$ python -V\n```\n",
        "<!-- output: partial -->\n```\nno command\n```\n",
    ],
)
def test_a_mark_out_of_the_convention_is_an_error(tmp_path, text):
    document = tmp_path / "doc.md"
    document.write_text(text, encoding="utf-8")
    with pytest.raises(ValueError, match="doc.md:"):
        shown_commands(str(document))


@pytest.mark.parametrize(
    "line, expected",
    [
        (
            "replayed in 0.012 s, 83 million spins a second: rule",
            "replayed in N s, N spins a second: rule",
        ),
        (
            "Played 2,804 sessions in 3.56 s, 14,051 spins a second",
            "Played 2,804 sessions in N s, N spins a second",
        ),
        ("(found in 0.0 s)", "(found in N s)"),
        ("1,000,000 spins, 14.7 a session", "1,000,000 spins, 14.7 a session"),
    ],
)
def test_only_times_and_rates_vary(line, expected):
    assert normalised([line]) == [expected]


@pytest.mark.parametrize(
    "shown, missing",
    [(["a", "c"], None), (["c", "a"], "a"), (["a", "a"], "a"), (["d"], "d"), ([], None)],
)
def test_a_partial_output_is_found_in_order(shown, missing):
    assert missing_in_order(shown, ["a", "b", "c"]) == missing
