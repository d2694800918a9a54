"""The installer: the page edit byte for byte, its failures, and the import."""

import errno
import importlib
import os
import shutil
import stat
import sys

import pytest
from conftest import SANITIZED_BUILD, run_python
from support import ANCHOR, IMPORT_FROM_FOLDER, INDENT, OPTION, ORIGIN, Faults


@pytest.fixture
def page(tmp_path):
    return tmp_path / "index.html"


def edit(installer, path, target=ANCHOR):
    installer.add_code_after_line(str(path), installer.code1, target)


@pytest.mark.parametrize(
    "before, after",
    [
        # The described insertion, every other line unchanged.
        (
            f"<select>\n{INDENT}{ANCHOR}\n</select>\n",
            f"<select>\n{INDENT}{ANCHOR}\n{OPTION}\n</select>\n",
        ),
        # Text before and after the anchor on its line still matches.
        (f"x{ANCHOR}y\nz\n", f"x{ANCHOR}y\n{OPTION}\nz\n"),
        # Only the first of two matching lines.
        (f"{ANCHOR}1\n{ANCHOR}2\n", f"{ANCHOR}1\n{OPTION}\n{ANCHOR}2\n"),
        # The anchor on the last line without a line feed.
        (f"a\n{ANCHOR}", f"a\n{ANCHOR}\n{OPTION}\n"),
        # Line ends are read as line feeds and written as the interpreter writes.
        (f"a\r\n{ANCHOR}\r\nb\r\n", f"a\n{ANCHOR}\n{OPTION}\nb\n"),
        # Several trailing line feeds of the matching line are all removed.
        (f"{ANCHOR}\n", f"{ANCHOR}\n{OPTION}\n"),
    ],
)
def test_insertion(installer, page, capsys, before, after):
    page.write_bytes(before.encode())
    edit(installer, page)
    # Written in text mode: every line end as the platform writes it.
    assert page.read_bytes() == after.replace("\n", os.linesep).encode()
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize(
    "text, target, printed",
    [
        # The anchor without its trailing space does not match.
        (
            f"{ANCHOR.rstrip()}\n",
            ANCHOR,
            f"Target line '{ANCHOR}' not found in file. Code not added.\n",
        ),
        # An empty page has no line to test, whatever the target.
        ("", 5, "Target line '5' not found in file. Code not added.\n"),
        ("a\n", 5, "An error occurred: 'in <string>' requires string as left operand, not int\n"),
        # Already inserted: the page stays exactly as it is, nothing printed.
        (f"a\n{ANCHOR}\n{OPTION}\nb\n", ANCHOR, ""),
    ],
)
def test_page_left_untouched(installer, page, capsys, text, target, printed):
    page.write_bytes(text.encode())
    os.utime(page, (1_000_000, 1_000_000))
    edit(installer, page, target)
    assert page.read_bytes() == text.encode()
    assert page.stat().st_mtime == 1_000_000
    assert capsys.readouterr().out == printed


def test_missing_page(installer, tmp_path, capsys):
    missing = tmp_path / "index.html"
    edit(installer, missing)
    assert capsys.readouterr().out == (
        f"An error occurred: [Errno 2] No such file or directory: {str(missing)!r}\n"
    )


def test_refused_write_leaves_the_page_as_it_was(installer, page, capsys, monkeypatch):
    text = f"a\n{ANCHOR}\nb\n"
    page.write_text(text)
    monkeypatch.setattr(Faults, "refuse_writing", True)
    edit(installer, page)
    assert page.read_text() == text
    assert os.listdir(page.parent) == ["index.html"]
    assert (
        capsys.readouterr().out
        == f"An error occurred: [Errno 13] Permission denied: {str(page)!r}\n"
    )


def test_replaced_page_keeps_its_permission_bits(installer, page):
    page.write_text(f"{ANCHOR}\n")
    page.chmod(0o640)  # on Windows: the page stays writable, 0o666
    bits = stat.S_IMODE(page.stat().st_mode)
    edit(installer, page)
    assert stat.S_IMODE(page.stat().st_mode) == bits
    assert os.listdir(page.parent) == ["index.html"]


class Broke(Exception):
    pass


def failing(error):
    def fail(*args, **kwargs):
        raise error

    return fail


ON_POSIX = pytest.mark.skipif(sys.platform == "win32", reason="a call of POSIX")
ON_WINDOWS = pytest.mark.skipif(sys.platform != "win32", reason="a call of Windows")
EIO, ENOLCK, ENOSPC, ENOTSUP, EXDEV = (
    getattr(errno, name, 0) for name in ("EIO", "ENOLCK", "ENOSPC", "ENOTSUP", "EXDEV")
)


def refusal(number):
    return OSError(number, os.strerror(number))


def step(name, failures, way, printed="", second_name=False, marks=ON_POSIX):
    """A row: the calls made to fail and their errors; the page's way
    ("replaced", "in place", or None for unchanged) and what is printed; a
    second name for the page (it is then overwritten in place)."""
    return pytest.param(failures, way, printed, second_name, id=name, marks=marks)


# A step of the edit made to fail: where the file system refuses it, the edit
# takes its next way; any other error ends the edit, printed, with the page as
# it was.
STEP_FAILURES = [
    step("lock refused: edited unlocked", {"fcntl.flock": refusal(ENOLCK)}, "replaced"),
    step("lock broken", {"fcntl.flock": Broke("flock")}, None, "flock"),
    step(
        "lock broken on Windows",
        {"msvcrt.locking": Broke("locking")},
        None,
        "locking",
        marks=ON_WINDOWS,
    ),
    step("no new file in the folder", {"tempfile.mkstemp": refusal(EIO)}, "in place"),
    step("new file broken", {"tempfile.mkstemp": Broke("mkstemp")}, None, "mkstemp"),
    step("rename refused", {"os.replace": refusal(EXDEV)}, "in place"),
    step("rename broken", {"os.replace": Broke("replace")}, None, "replace"),
    step("no attributes here", {"os.listxattr": refusal(ENOTSUP)}, "replaced"),
    step("attributes refused", {"os.listxattr": refusal(EIO)}, "in place"),
    step(
        "no room reserved: grown",
        {"os.posix_fallocate": refusal(ENOTSUP)},
        "in place",
        second_name=True,
    ),
    step(
        "no room",
        {"os.posix_fallocate": refusal(ENOSPC)},
        None,
        f"[Errno {ENOSPC}] {os.strerror(ENOSPC)}",
        second_name=True,
    ),
    # Gone at every look after the lock: opened again each time, then unlocked.
    step("page gone after each lock", {"os.stat": refusal(errno.ENOENT)}, "replaced"),
    step("path broken", {"os.fspath": Broke("fspath")}, None, "fspath", marks=()),
    # The clean-up's own error is dropped: the edit ends with the first.
    step(
        "flush and clean-up broken",
        {"os.fsync": Broke("fsync"), "os.remove": Broke("remove")},
        None,
        "fsync",
    ),
]


@pytest.mark.parametrize("failures, way, printed, second_name", STEP_FAILURES)
def test_a_failing_step_takes_the_next_way_or_ends_the_edit(
    installer, page, capsys, monkeypatch, failures, way, printed, second_name
):
    text = f"a\n{ANCHOR}\nb\n"
    page.write_text(text)
    names = ["index.html"]
    if second_name:
        os.link(page, page.parent / "copy")
        names.append("copy")
    identity = page.stat().st_ino
    with monkeypatch.context() as patched:
        for call, error in failures.items():
            module, name = call.split(".")
            patched.setattr(importlib.import_module(module), name, failing(error))
        edit(installer, page)
    if way is None:
        assert page.read_text() == text
    else:
        assert page.read_text() == f"a\n{ANCHOR}\n{OPTION}\nb\n"
        assert (page.stat().st_ino == identity) == (way == "in place")
    assert capsys.readouterr().out == (f"An error occurred: {printed}\n" if printed else "")
    left = sorted(os.listdir(page.parent))
    if "os.remove" in failures:  # the new file that could not be removed
        left = [name for name in left if not name.startswith(".index-")]
    assert left == sorted(names)


@pytest.mark.parametrize(
    "call",
    [
        pytest.param("os.fspath", id="the path"),
        pytest.param("fcntl.flock", id="the lock", marks=ON_POSIX),
        pytest.param("os.fstat", id="the page's stat"),
    ],
)
def test_an_interrupt_in_a_step_reaches_the_caller(installer, page, monkeypatch, call):
    """Not printed as an error: the very exception, raised from the step,
    after the page is closed and left as it was."""
    text = f"a\n{ANCHOR}\nb\n"
    page.write_text(text)
    interrupt = KeyboardInterrupt()
    module, name = call.split(".")
    with monkeypatch.context() as patched:
        patched.setattr(importlib.import_module(module), name, failing(interrupt))
        with pytest.raises(KeyboardInterrupt) as caught:
            edit(installer, page)
    assert caught.value is interrupt
    assert caught.traceback[-1].name == "fail"
    assert page.read_text() == text


def test_binding(installer):
    with pytest.raises(TypeError) as caught:
        installer.add_code_after_line("index.html", "x")
    assert (
        str(caught.value) == "add_code_after_line() takes exactly 3 positional arguments (2 given)"
    )
    with pytest.raises(TypeError, match="unexpected keyword argument 'path'"):
        installer.add_code_after_line("index.html", "x", "y", path=1)


def test_namespace(installer):
    assert list(vars(installer))[6:] == [
        "__builtins__",
        "os",
        "sys",
        "add_code_after_line",
        "code1",
        "base_path",
        "file_path_html",
        "__test__",
    ]
    assert installer.code1 == f"\n{OPTION}\n" and len(installer.code1) == 90


def import_from(module, before=""):
    result = run_python(IMPORT_FROM_FOLDER.format(module=module, before=before))
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_import_edits_the_page_beside_the_module_once(shipped):
    folder, module = shipped
    page = folder / "index.html"
    assert import_from(module) == f"{page}\n"
    assert import_from(module) == f"{page}\n"
    assert page.read_text() == f"{INDENT}{ANCHOR}\n{OPTION}\n"


def test_import_in_a_frozen_program_edits_its_data_folder(shipped, tmp_path):
    folder, module = shipped
    data = tmp_path / "data"
    data.mkdir()
    (data / "index.html").write_text(f"{ANCHOR}\n")
    assert import_from(module, f"sys._MEIPASS = {str(data)!r}") == f"{data / 'index.html'}\n"
    assert (data / "index.html").read_text() == f"{ANCHOR}\n{OPTION}\n"
    assert (folder / "index.html").read_text() == f"{INDENT}{ANCHOR}\n"


def test_second_import_in_one_process_runs_nothing(shipped):
    folder, module = shipped
    page = folder / "index.html"
    result = run_python(
        IMPORT_FROM_FOLDER.format(module=module, before="")
        + f"""
    import importlib, pathlib
    page = pathlib.Path({str(page)!r})
    page.write_text({"reset " + ANCHOR + chr(10)!r})
    del sys.modules["Add_strategy_Tessaro"]
    again = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(again)
    sys.modules["Add_strategy_Tessaro"] = again
    print(again is module, importlib.reload(module) is module)
    """
    )
    assert result.stdout.splitlines()[-1:] == ["True True"], result.stderr
    assert page.read_text() == f"reset {ANCHOR}\n"


def test_second_interpreter_is_refused(shipped):
    folder, module = shipped
    inner = f"import sys; sys.path.insert(0, {str(folder)!r}); import Add_strategy_Tessaro"
    result = run_python(
        IMPORT_FROM_FOLDER.format(module=module, before="")
        + f"""
    import _xxsubinterpreters as interpreters
    interp = interpreters.create(isolated=False)
    try:
        interpreters.run_string(interp, {inner!r})
    except interpreters.RunFailedError as error:
        print(error)
    """
    )
    assert result.stdout.endswith(
        "Interpreter change detected - this module can only be loaded into one interpreter "
        "per process.\n"
    ), result.stderr


@pytest.mark.skipif(
    not sys.platform.startswith("linux") or not shutil.which("readelf"),
    reason="reads ELF dependencies",
)
def test_links_against_nothing_but_the_c_library():
    """Nothing but the C library; in the sanitizer build, the sanitizer
    runtimes as well and the shared C++ runtime that they need in its place."""
    import subprocess

    # readelf is no program of ours: without the sanitizer runtime.
    env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    dynamic = subprocess.run(
        ["readelf", "-d", ORIGIN], capture_output=True, text=True, env=env
    ).stdout
    needed = {line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line}
    names = {name.split(".so")[0] for name in needed}
    c_library = {"libc", "ld-linux-x86-64", "ld-linux-aarch64"}
    if SANITIZED_BUILD:
        runtimes = {"libasan", "libubsan", "libstdc++"}
        assert runtimes <= names <= c_library | runtimes | {"libm", "libgcc_s"}
    else:
        assert names <= c_library
