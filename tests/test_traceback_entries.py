"""The traceback entries of the native modules: an error that leaves an entry
point (or a module's initialisation) carries one entry for it, named as the
function is, at the file and line of the source that raised the error."""

import os
import re
import traceback

import pytest
from conftest import run_python
from support import ANCHOR

import Tessaro
from tessaro_planner import _core

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The folders each module is compiled from.
FOLDERS = {
    "Tessaro": ["capi", "rule", "strategy"],
    "init Tessaro": ["capi", "rule", "strategy"],
    "tessaro_planner._core": ["capi", "rule", "strategy", "planner/core"],
    "Add_strategy_Tessaro": ["capi", "installer"],
}
# What a line that raises an error, or hands on one it was given, reads like.
RAISES = re.compile(r"throw |Require\(|steal\(|call\(|lookup_global\(")


def source_lines(qualname, file, line):
    """The line `line` of every source named `file` that the module of
    `qualname` is compiled from."""
    module = qualname if qualname in FOLDERS else qualname.rpartition(".")[0]
    lines = []
    for folder in FOLDERS[module]:
        path = os.path.join(ROOT, folder, file)
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as source:
                lines.append(source.read().splitlines()[line - 1])
    return lines


def native_entries(error):
    """(name, file) of each entry of the native code, outermost first, and
    the source line of each."""
    entries = [
        entry
        for entry in traceback.extract_tb(error.__traceback__)
        if entry.name.startswith(tuple(FOLDERS))
    ]
    return (
        [(entry.name, entry.filename) for entry in entries],
        [source_lines(entry.name, entry.filename, entry.lineno) for entry in entries],
    )


def delete_random(module_globals):
    del module_globals.random


# A failing call, what it changes first, and the entries of its error.
FAILURES = {
    "a wrong count of arguments": (
        lambda: Tessaro.Tessaro_Simulator(1, 100, 50),
        None,
        [("Tessaro.Tessaro_Simulator", "binding.cpp")],
    ),
    "an unknown keyword": (
        lambda: Tessaro.Tessaro_Simulator(1, 100, 50, 50, stake=1),
        None,
        [("Tessaro.Tessaro_Simulator", "binding.cpp")],
    ),
    "a money value round() refuses": (
        lambda: Tessaro.Tessaro_Simulator("1", 100, 50, 50),
        None,
        [("Tessaro.Tessaro_Simulator", "arith.hpp")],
    ),
    "the random global gone": (
        lambda: Tessaro.Tessaro_Simulator(1, 100, 50, 50),
        delete_random,
        [("Tessaro.Tessaro_Simulator", "native_draw.cpp")],
    ),
    "the random global gone, in an estimate's own simulator": (
        lambda: Tessaro.Tessaro_Percentage(1, 100, 50, 50, True),
        delete_random,
        [
            ("Tessaro.Tessaro_Percentage", "estimate.cpp"),
            ("Tessaro.Tessaro_Simulator", "native_draw.cpp"),
        ],
    ),
    "a planner refusal": (
        lambda: _core.check_settings("simulator", [0], 100, 50, 50, None),
        None,
        [("tessaro_planner._core.check_settings", "settings_check.cpp")],
    ),
}


@pytest.mark.parametrize("case", sorted(FAILURES))
def test_an_entry_names_the_source_line_that_raised(module_globals, case):
    call, change, expected = FAILURES[case]
    if change:
        change(module_globals)
    with pytest.raises(Exception) as caught:
        call()
    entries, lines = native_entries(caught.value)
    assert entries == expected
    for found in lines:
        assert len(found) == 1 and RAISES.search(found[0]), found


def test_an_error_that_ends_the_page_edit_names_the_step_that_raised(
    installer, tmp_path, monkeypatch
):
    """Held by the edit while it chose its way, then raised on: the entry
    says where it was first raised, not where it was raised on."""
    page = tmp_path / "index.html"
    page.write_text(f"a\n{ANCHOR}\nb\n")

    def interrupted(*args):
        raise KeyboardInterrupt

    monkeypatch.setattr(os, "fstat", interrupted)
    with pytest.raises(KeyboardInterrupt) as caught:
        installer.add_code_after_line(str(page), installer.code1, ANCHOR)
    monkeypatch.undo()
    entries, lines = native_entries(caught.value)
    assert entries == [("Add_strategy_Tessaro.add_code_after_line", "python_calls.hpp")]
    assert len(lines[0]) == 1 and RAISES.search(lines[0][0]), lines


def test_an_import_failure_names_the_source_line_that_raised():
    result = run_python("""
        import sys, traceback
        sys.modules["Spinmate"] = None  # the module cannot be found
        try:
            import Tessaro
        except ImportError as error:
            for entry in traceback.extract_tb(error.__traceback__)[1:]:
                print(entry.name, entry.filename, entry.lineno)
    """)
    name, file, line = result.stdout.rsplit(maxsplit=2)
    assert (name, file) == ("init Tessaro", "module.cpp"), result.stderr
    (found,) = source_lines(name, file, int(line))
    assert RAISES.search(found), found
