"""Reading a table's recorded spins: the forms of spin files, the faults named
with their line and column, chunk boundaries anywhere, the numpy scan against
the exact parser, and memory bounded by the spins."""

import errno
import os
import random
import tracemalloc
from array import array

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from tessaro_planner.spins import spin_file, spin_tokens
from tessaro_planner.spins.spin_file import BOM, SpinFileError, read_spins

DOUBLE_ZERO = (
    "found 00, the double zero of a double-zero table; this table is single-zero "
    "(numbers 0 to 36) and Tessaro's odds differ on a double-zero wheel"
)

GOOD = [
    ("one per line", b"17\n0\n36\n", {}, [17, 0, 36]),
    ("no last line end", b"17\n0\n36", {}, [17, 0, 36]),
    ("several per line", b"17 0  36\n\t5 6\n", {}, [17, 0, 36, 5, 6]),
    ("commas", b"17,0, 36\n5 ,6\n", {}, [17, 0, 36, 5, 6]),
    ("whole-line and trailing comments", b"# table 4\n17 # first\n  # more\n3#x\n", {}, [17, 3]),
    ("blank lines", b"\n\n17\n\n \n3\n\n", {}, [17, 3]),
    ("CRLF", b"17\r\n3, 4\r\n", {}, [17, 3, 4]),
    ("byte order mark", b"\xef\xbb\xbf17\n3\n", {}, [17, 3]),
    ("leading zeros", b"07 0 09\n", {}, [7, 0, 9]),
    ("CSV, the one numeric column", b"time,number,dealer\n12:00,17,Ann\n12:01,3,Bo\n", {}, [17, 3]),
    ("CSV, column by name", b"spin,number\n1,17\n2,3\n", {"column": "number"}, [17, 3]),
    ("CSV, one column", b"number\n17\n3\n", {}, [17, 3]),
    ("CSV, spaces, comments", b"# export\nt, n\n\na , 17 # x\nb,3\r\n", {}, [17, 3]),
    ("CSV, quoted fields", b'"t","n"\n"a, b","17"\nc,3\n', {}, [17, 3]),
    ("CSV, byte order mark and CRLF", b"\xef\xbb\xbfn,t\r\n17,x\r\n3,y\r\n", {}, [17, 3]),
]


@pytest.fixture
def write(tmp_path):
    def write(content, name="spins.txt"):
        path = tmp_path / name
        path.write_bytes(content)
        return str(path)

    return write


@pytest.mark.parametrize("form, content, options, spins", GOOD, ids=[case[0] for case in GOOD])
def test_each_form_gives_its_spins_in_order(write, form, content, options, spins):
    read = read_spins(write(content), **options)
    assert type(read) is array and read.typecode == "B"
    assert list(read) == spins


E = "expected a number from 0 to 36"
BAD = [
    ("a word", b"17\n3 x 5\n", {}, 2, 3, f"{E}, found 'x'"),
    ("37", b"17\n37\n", {}, 2, 1, f"{E}, found '37'"),
    ("a negative number", b"-1\n", {}, 1, 1, f"{E}, found '-1'"),
    ("a decimal", b"17\n3.0\n", {}, 2, 1, f"{E}, found '3.0'"),
    ("three digits", b"017\n", {}, 1, 1, f"{E}, found '017'"),
    ("double zero", b"17\n 00\n", {}, 2, 2, DOUBLE_ZERO),
    ("two commas", b"1,,2\n", {}, 1, 3, f"{E}, found ','"),
    ("a leading comma", b"3\n ,2\n", {}, 2, 2, f"{E}, found ','"),
    ("a trailing comma", b"1, 2 ,\n", {}, 1, 7, f"{E} after the comma, found the end of the line"),
    ("a long token", b"1 " + b"9" * 30, {}, 1, 3, f"{E}, found '{'9' * 20}...'"),
    ("a column after a comment", b"# a\n\n1 2 3 x\n", {}, 3, 7, f"{E}, found 'x'"),
    ("not UTF-8", b"17\n\xff\n", {}, 2, 1, "the file is not text here: a byte that is not UTF-8"),
    (
        "not UTF-8 inside a token",
        b"17 3\xc3x\n",
        {},
        1,
        5,
        "the file is not text here: a byte that is not UTF-8",
    ),
    ("only a hexadecimal number", b"0x1f\n", {}, 1, 1, f"{E}, found '0x1f'"),
    ("only infinity", b"inf", {}, 1, 1, f"{E}, found 'inf'"),
    ("CSV, a bad spin", b"t,n\na,17\nb, 40\n", {}, 3, 4, f"{E}, found '40' in column 'n'"),
    (
        "CSV, columns in characters",
        "dealer,n\nJörg,40\n".encode(),
        {},
        2,
        6,
        f"{E}, found '40' in column 'n'",
    ),
    ("CSV, double zero", b"t,n\na,00\n", {}, 2, 3, f"{DOUBLE_ZERO} in column 'n'"),
    ("CSV, empty field", b"t,n\na,17\nb,\n", {"column": "n"}, 3, 3, f"{E}, found '' in column 'n'"),
    (
        "CSV, a short row",
        b"t,n\na,17\n5\n",
        {"column": "n"},
        3,
        None,
        "expected 2 fields as in the header row, found 1",
    ),
    (
        "CSV, no column named so",
        b"t,n\na,17\n",
        {"column": "spin"},
        1,
        None,
        "no column named 'spin' (the columns: 't', 'n')",
    ),
    (
        "CSV, two numeric columns",
        b"# x\nspin,number\n1,17\n2,3\n",
        {},
        2,
        None,
        "more than one column holds only whole numbers; name the column of the spins "
        "(the columns: 'spin', 'number')",
    ),
    (
        "CSV, a slip in the spins beside a clean column",
        b"round,number\n1,17\n2,3\n3,x\n",
        {},
        1,
        None,
        "the columns 'round' and 'number' both look like spins; name the column of the spins "
        "(the columns: 'round', 'number')",
    ),
    (
        "CSV, no numeric column",
        b"a,b\nx,y\n",
        {},
        1,
        None,
        "no column holds only whole numbers; name the column of the spins (the columns: 'a', 'b')",
    ),
    (
        "a column asked of numbers",
        b"\n17 3\n",
        {"column": "n"},
        2,
        None,
        "expected a header row naming the column 'n', found '17 3'",
    ),
    (
        "UTF-16",
        "17\n".encode("utf-16"),
        {},
        1,
        1,
        "expected UTF-8 text, found a UTF-16 byte order mark",
    ),
]


@pytest.mark.parametrize(
    "fault, content, options, line, column, what", BAD, ids=[case[0] for case in BAD]
)
def test_a_fault_is_named_with_its_line_and_column(
    write, fault, content, options, line, column, what
):
    path = write(content)
    with pytest.raises(SpinFileError) as caught:
        read_spins(path, **options)
    error = caught.value
    assert (error.path, error.line, error.column) == (path, line, column)
    where = f"{path}, line {line}" + ("" if column is None else f", column {column}")
    assert str(error) == f"{where}: {what}"
    assert isinstance(error, ValueError) and "\n" not in str(error)


# First lines with content, each above the spins 17 and 3: a header row
# when one of its fields names a column; otherwise data, and a field that is
# not a spin (a typo, a number in another notation) refused where it stands.
FIRST_LINES = [
    (b"number", None),
    (b"Number", None),
    (b"spin,time", None),
    (b"n", None),
    (b"s", None),  # one letter that is not 0's or 1's look-alike
    (b"t, n", None),
    (b'"spin"', None),
    (b"spin # the table's", None),
    (b"num\xe9ro", None),  # a header in another encoding than UTF-8
    (b"1O", (1, "1O")),
    (b"l7", (1, "l7")),
    (b"O", (1, "O")),
    (b"3O", (1, "3O")),
    (b"lO", (1, "lO")),
    (b"S5", (1, "S5")),
    (b"l7, 1O", (1, "l7")),
    (b"  1O # the first", (3, "1O")),
    (b"0x1f", (1, "0x1f")),
    (b"inf", (1, "inf")),
    (b"-inf", (1, "-inf")),
    (b"nan", (1, "nan")),
    (b"1e3", (1, "1e3")),
]


@pytest.mark.parametrize(
    "first, refused", FIRST_LINES, ids=[c[0].decode("latin-1") for c in FIRST_LINES]
)
def test_a_first_line_is_a_header_only_where_it_names_a_column(write, first, refused):
    other = b",x" * first.count(b",")  # rows as wide as a header row
    path = write(b"# recorded\n" + first + b"\n17" + other + b"\n3" + other + b"\n")
    if refused is None:
        assert list(read_spins(path)) == [17, 3]
        return
    column, token = refused
    with pytest.raises(SpinFileError) as caught:
        read_spins(path)
    assert str(caught.value) == f"{path}, line 2, column {column}: {E}, found {token!r}"


def test_a_mistyped_first_line_is_refused_where_a_column_is_asked(write):
    path = write(b"1O\n17\n")
    with pytest.raises(SpinFileError) as caught:
        read_spins(path, column="n")
    assert str(caught.value) == (
        f"{path}, line 1: expected a header row naming the column 'n', found '1O'"
    )


# Files that are not text, each named so with where it shows: the byte's
# offset in the file where it shows in the start (a UTF-8 byte order mark
# counted), the line and column where the reading comes to it further on.
NOT_TEXT = [
    (
        "PNG",
        b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR",
        3,
        None,
        "the control character 0x00 at byte offset 8",
    ),
    ("zip", b"PK\x03\x04\x14\x00", 1, None, "the control character 0x03 at byte offset 2"),
    ("gzip", b"\x1f\x8b\x08\x00abc", 1, None, "the control character 0x08 at byte offset 2"),
    ("a NUL in a comment", b"17\n# \x00\n", 2, None, "the control character 0x00 at byte offset 5"),
    (
        "after a byte order mark",
        BOM + b"17\n\x07\n",
        2,
        None,
        "the control character 0x07 at byte offset 6",
    ),
    (
        "NUL bytes past the start",
        b"17\n" * 6000 + b"\x00" * 8,
        6001,
        1,
        "the control character 0x00",
    ),
    (
        "NUL bytes in the spins' column past the start",
        b"t,n\n" + b"a,17\n" * 4000 + b"b,3\x00\n",
        4002,
        4,
        "the control character 0x00 in column 'n'",
    ),
]


@pytest.mark.parametrize(
    "kind, content, line, column, what", NOT_TEXT, ids=[case[0] for case in NOT_TEXT]
)
def test_a_file_that_is_not_text_is_named_so(write, kind, content, line, column, what):
    path = write(content)
    with pytest.raises(SpinFileError) as caught:
        read_spins(path)
    where = f"{path}, line {line}" + ("" if column is None else f", column {column}")
    here = "" if column is None else " here"
    assert str(caught.value) == f"{where}: the file is not text{here}: {what}"


@pytest.mark.parametrize(
    "content, spins",
    [(b"1\x1c2\x1f3\n", [1, 2, 3]), (b"17\x0c3\x0b\n", [17, 3])],
    ids=["separators", "form feed and vertical tab"],
)
def test_blanks_below_0x20_leave_a_file_text(write, content, spins):
    # The control characters that the reader has always taken as blanks.
    assert list(read_spins(write(content))) == spins


@pytest.mark.parametrize(
    "content, what",
    [
        (b"", "the file is empty"),
        (b"\xef\xbb\xbf", "the file is empty"),
        (b"# nothing yet\n\n  \r\n", "no spins, only blank or comment lines"),
        (b"t,n\n# none\n", "no spins below the header row"),
    ],
)
def test_a_file_without_spins_is_refused(write, content, what):
    path = write(content)
    with pytest.raises(SpinFileError) as caught:
        read_spins(path)
    assert str(caught.value) == f"{path}: {what} (expected a number from 0 to 36)"


def test_a_missing_or_unreadable_file_gives_the_systems_reason(tmp_path):
    missing = str(tmp_path / "none.txt")
    with pytest.raises(SpinFileError) as caught:
        read_spins(missing)
    assert str(caught.value) == f"{missing}: cannot read the spins: {os.strerror(errno.ENOENT)}"
    with pytest.raises(SpinFileError) as caught:
        read_spins("")
    assert str(caught.value) == "'': cannot read the spins: no file named"
    with pytest.raises(SpinFileError) as caught:
        read_spins(tmp_path)
    # Windows refuses to open a folder as a file with "access denied".
    folder = errno.EISDIR if os.name != "nt" else errno.EACCES
    assert str(caught.value) == f"{tmp_path}: cannot read the spins: {os.strerror(folder)}"


# Random files of every form: spins written with separators, comments, blank
# lines and line ends of each kind, sometimes with one fault put in.
SEPARATORS = [" ", "  ", "\t", ",", ", ", " ,"]
ENDS = ["\n", "\r\n"]


@st.composite
def numbers_files(draw):
    rows, spins = [], []
    for _ in range(draw(st.integers(0, 12))):
        values = draw(st.lists(st.integers(0, 36), max_size=8))
        texts = [draw(st.sampled_from([str(v), f"{v:02d}"])) for v in values]
        text = texts[0] if texts else ""
        for value in texts[1:]:
            text += draw(st.sampled_from(SEPARATORS)) + value
        if draw(st.booleans()):
            text = " " * draw(st.integers(0, 3)) + text
        if draw(st.integers(0, 4)) == 0:
            text += " # note, 99 x"
        rows.append(text + draw(st.sampled_from(ENDS)))
        spins += values
    content = "".join(rows)
    if draw(st.booleans()) and content:
        at = draw(st.integers(0, len(content)))
        content = (
            content[:at]
            + draw(st.sampled_from(["x", "00", "37", ",,", "-", "\x00"]))
            + content[at:]
        )
    return content.encode()


@st.composite
def csv_files(draw):
    rows = ["time,number,note" + draw(st.sampled_from(ENDS))]
    for index in range(draw(st.integers(1, 12))):
        value = draw(st.sampled_from(["{}", " {} ", "{:02d}", '"{}"']))
        value = value.format(draw(st.integers(0, 36)))
        note = draw(st.sampled_from(["ok", "a b", '"x, y"', ""]))
        rows.append(f"12:{index:02d},{value},{note}" + draw(st.sampled_from(ENDS)))
        if draw(st.integers(0, 5)) == 0:
            rows.append(draw(st.sampled_from(["\n", "# c\n", "  \r\n"])))
    content = "".join(rows)
    if draw(st.booleans()):
        at = draw(st.integers(len(rows[0]), len(content)))
        content = content[:at] + draw(st.sampled_from(["x", "00", ",", "9"])) + content[at:]
    return content.encode()


def outcome(path, **options):
    """The spins read, or where and how the reading failed."""
    try:
        return list(read_spins(path, **options))
    except SpinFileError as error:
        return (error.line, error.column, str(error))


@settings(
    max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture]
)
@given(content=st.one_of(numbers_files(), csv_files()), chunk=st.integers(1, 40))
def test_chunks_of_any_size_give_the_same_outcome(write, monkeypatch, content, chunk):
    # Carried state across a chunk's end (a line, a comma, a comment, the
    # column) is where a streaming reader goes wrong.
    path = write(content)
    whole = outcome(path)
    with monkeypatch.context() as patched:
        patched.setattr(spin_file, "CHUNK", chunk)
        assert outcome(path) == whole


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet="0123456789  ,\n\r\t#x-", max_size=60), st.sampled_from([1, 2, 3]))
def test_the_numpy_scan_of_numbers_agrees_with_the_exact_parser(text, last):
    data = spin_file._COMMENT.sub(b"", text.encode())
    for ends_line in (True, False):
        try:
            exact = spin_tokens.exact_numbers(data, last, ends_line, "f", 1, 0)
        except SpinFileError:
            exact = None
        fast = spin_tokens.fast_numbers(data, last, ends_line)
        if fast is None:
            assert exact is None  # the scan leaves nothing good to the parser
        else:
            assert (list(fast[0]), fast[1]) == exact


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet="0123456789  ,\n\r\tx", max_size=60), st.integers(1, 3), st.data())
def test_the_numpy_scan_of_a_column_agrees_with_the_exact_parser(text, width, data):
    index = data.draw(st.integers(0, width - 1))
    names = [f"c{i}" for i in range(width)]
    try:
        exact = spin_tokens.exact_column(text.encode(), names, index, "f", 2)
    except SpinFileError:
        exact = None
    fast = spin_tokens.fast_column(text.encode(), width, index)
    if fast is None:
        assert exact is None
    else:
        assert list(fast) == exact


def test_a_long_line_is_cut_without_losing_a_spin(write, monkeypatch):
    # All the spins on one line, a chunk far shorter than the line; a fault
    # at its end still gets its column.
    rng = random.Random(7)
    spins = [rng.randint(0, 36) for _ in range(5000)]
    line = ", ".join(map(str, spins))
    monkeypatch.setattr(spin_file, "CHUNK", 64)
    assert list(read_spins(write(line.encode() + b"\n"))) == spins
    with pytest.raises(SpinFileError) as caught:
        read_spins(write(f"{line} # {'z' * 300}\n{line}, 40\n".encode()))
    assert (caught.value.line, caught.value.column) == (2, len(line) + 3)


FORMS = {
    "one per line": lambda spins: "\n".join(map(str, spins)) + "\n",
    "one line": lambda spins: " ".join(map(str, spins)) + "\n",
    "CSV": lambda spins: "n,number,note\n" + "".join(f"{i},{s},ok\n" for i, s in enumerate(spins)),
}


@pytest.mark.parametrize("form", FORMS)
def test_memory_holds_the_spins_and_a_chunk(write, form):
    # A million spins: the reader keeps one byte a spin, and besides them
    # only the working arrays of one chunk.
    spins = np.random.default_rng(3).integers(0, 37, 1_000_000, dtype=np.uint8).tobytes()
    path = write(FORMS[form](spins).encode())
    tracemalloc.start()
    try:
        read = read_spins(path, column="number" if form == "CSV" else None)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert bytes(read) == spins
    assert peak < 2 * len(spins) + spin_file.CHUNK
