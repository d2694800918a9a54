"""The commands that the documentation shows with their output, run and
compared, so that what README.md and the pages of docs/ show is what the
commands print; and every link between them followed, so that none leads
nowhere.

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

A link (`[text](target)`, an image's too, or a reference `[name]: target`)
outside code is relative: to a file or folder of the repository, from the
document's folder, or to a heading's anchor (`#anchor`, `page.md#anchor`),
spelt as GitHub makes it from the heading's text. Links with a scheme
(`https:`, `mailto:`) leave the repository and are not followed.
"""

import glob
import os
import re
import shlex
import subprocess
import sys
from urllib.parse import unquote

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


HEADING = re.compile(r"^#{1,6}[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$")
INLINE_LINK = re.compile(
    r"\[((?:[^\[\]]|\[[^\[\]]*\])*)\]\(\s*(<[^>]*>|[^()\s]*)(?:\s+\"[^\"]*\")?\s*\)"
)
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def text_lines(text):
    """(line number, line) of the lines of a Markdown text outside fenced
    blocks, with their code spans blanked (a link in code is code)."""
    inside = None
    for number, line in enumerate(text.splitlines(), 1):
        fence = FENCE.match(line)
        if inside is None and fence:
            inside = fence.group(1)
        elif inside is not None:
            if line.startswith(inside):
                inside = None
        else:
            yield number, CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)


def anchor(heading):
    """The anchor GitHub gives a heading: its text as shown (code marks and
    links' targets gone), in lower case, without punctuation but hyphens and
    underscores, each space a hyphen."""
    shown = INLINE_LINK.sub(lambda m: m.group(1), heading).replace("`", "")
    return re.sub(r"[^\w\- ]", "", shown.lower()).replace(" ", "-")


def anchors(text):
    """Every anchor of a Markdown text's headings; a repeated one numbered
    from 1 in order (`a`, `a-1`, `a-2`), as GitHub numbers them."""
    found, seen = set(), {}
    for _, line in text_lines(text):
        heading = HEADING.match(line)
        if not heading:
            continue
        base = anchor(heading.group(1))
        name = base if base not in seen else f"{base}-{seen[base]}"
        seen[base] = seen.get(base, 0) + 1
        found.add(name)
    return found


def links(text):
    """(line number, target) of every link of a Markdown text, a link's text
    going on over line ends as a paragraph's does."""
    lines = list(text_lines(text))
    for number, line in lines:
        reference = REFERENCE.match(line)
        if reference:
            yield number, reference.group(1).strip("<>")
    # Consecutive lines, as a paragraph, and the number of the first.
    runs, previous = [], None
    for number, line in lines:
        if REFERENCE.match(line) or not line.strip():
            previous = None
            continue
        if previous is not None and number == previous + 1:
            runs[-1][1].append(line)
        else:
            runs.append((number, [line]))
        previous = number
    for first, run in runs:
        joined = "\n".join(run)
        for link in INLINE_LINK.finditer(joined):
            yield first + joined.count("\n", 0, link.start()), link.group(2).strip("<>")


def broken_links(document, root=ROOT):
    """'line: target (why)' for each link of a document that does not
    resolve inside the folder root."""
    with open(document, encoding="utf-8") as file:
        text = file.read()
    broken = []
    for number, target in sorted(links(text), key=lambda link: link[0]):
        if SCHEME.match(target):
            continue
        path, _, fragment = target.partition("#")
        path = unquote(path)
        if not path:
            destination = document
        elif path.startswith("/"):
            destination = os.path.join(root, path.lstrip("/"))
        else:
            destination = os.path.join(os.path.dirname(document), path)
        destination = os.path.normpath(destination)
        inside = os.path.commonpath([os.path.abspath(root), os.path.abspath(destination)])
        if not target:
            why = "no target"
        elif inside != os.path.abspath(root):
            why = "outside the repository"
        elif not os.path.exists(destination):
            why = "no such file"
        elif fragment and not destination.endswith(".md"):
            why = "an anchor in a file that is not Markdown"
        elif fragment:
            with open(destination, encoding="utf-8") as file:
                why = None if fragment in anchors(file.read()) else "no such heading"
        else:
            why = None
        if why:
            broken.append(f"{number}: {target or '[...]()'} ({why})")
    return broken


@pytest.mark.parametrize("document", DOCUMENTS, ids=lambda d: os.path.relpath(d, ROOT))
def test_every_link_resolves(document):
    assert broken_links(document) == []


def test_every_page_is_linked_from_the_readme():
    # A page that the front door does not name is a page nobody finds.
    with open(DOCUMENTS[0], encoding="utf-8") as file:
        linked = {
            os.path.normpath(os.path.join(ROOT, unquote(target.partition("#")[0])))
            for _, target in links(file.read())
        }
    pages = DOCUMENTS[1:]
    assert pages, "no page in docs/"
    assert [os.path.relpath(p, ROOT) for p in pages if p not in linked] == []


@pytest.mark.parametrize(
    "heading, expected",
    [
        ("Layout", "layout"),
        ("The planner's limits", "the-planners-limits"),
        (
            "Beside the best any strategy can do, over many sessions",
            "beside-the-best-any-strategy-can-do-over-many-sessions",
        ),
        ("What is tested, and what is not", "what-is-tested-and-what-is-not"),
        ("`--spins` and `max_loss`", "--spins-and-max_loss"),
        ("See [the planner](planner.md#x) (2)", "see-the-planner-2"),
        ("Ünïcode 3.12 — fine", "ünïcode-312--fine"),
    ],
)
def test_an_anchor_is_spelt_as_github_spells_it(heading, expected):
    assert anchor(heading) == expected


LINK_CASES = [
    ("[a](other.md) [b](other.md#part-two) [c](#top)", []),
    ("[a](sub/) ![image](sub/picture.svg)", []),
    ("[a](missing.md)", ["1: missing.md (no such file)"]),
    ("[a](other.md#part-three)", ["1: other.md#part-three (no such heading)"]),
    ("[a](other.md#not-a-heading)", ["1: other.md#not-a-heading (no such heading)"]),
    ("[a](#part-two)", ["1: #part-two (no such heading)"]),
    ("[a](other.md#part-two-1) [b](#top-1)", ["1: other.md#part-two-1 (no such heading)"]),
    ("[a](../outside.md)", ["1: ../outside.md (outside the repository)"]),
    ("[a](sub/picture.svg#x)", ["1: sub/picture.svg#x (an anchor in a file that is not Markdown)"]),
    ("[a]()", ["1: [...]() (no target)"]),
    ("x\n[ref]: missing.md\n", ["2: missing.md (no such file)"]),
    ("[a](<other.md#part-two> \"title\") [b](other%2Emd)", []),
    ("[a](https://docs.example/x) [b](mailto:a@b.example)", []),
    (
        "a [link that goes\non](missing.md) and\n[one more](#top-2)",
        ["1: missing.md (no such file)", "3: #top-2 (no such heading)"],
    ),
    (
        "`[a](missing.md)`\n```\n[b](missing.md)\n```\n[c](missing.md)",
        ["5: missing.md (no such file)"],
    ),
]


@pytest.mark.parametrize("text, expected", LINK_CASES)
def test_a_link_that_leads_nowhere_is_found(tmp_path, text, expected):
    root = tmp_path / "repo"
    (root / "sub").mkdir(parents=True)
    (root / "sub" / "picture.svg").write_text("<svg/>")
    (root / "other.md").write_text("# Other\n\n## Part two\n\n```\n# not a heading\n```\n")
    document = root / "doc.md"
    document.write_text(f"{text}\n\n# Top\n\n## Top\n")
    assert broken_links(str(document), root=str(root)) == expected
