import builtins
import importlib.util
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "standin")
BENCH = os.path.join(os.path.dirname(HERE), "bench")
for folder in (STANDIN, BENCH):
    if folder not in sys.path:
        sys.path.insert(0, folder)

import host_trace  # noqa: E402
from support import (  # noqa: E402
    ANCHOR,
    INDENT,
    ORIGIN,
    Faults,
    load_practice,
    ready_table,
    real_open,
)

import Tessaro  # noqa: E402


def _under_wine():
    if sys.platform != "win32":
        return False
    import ctypes

    return hasattr(ctypes.WinDLL("ntdll"), "wine_get_version")


if _under_wine():
    # Wine's CreateProcess now and then fails with ERROR_INTERNAL_ERROR (1359)
    # when many test workers start programs at once; nothing was started, so
    # the start is tried again, a few times, before the error goes on.
    import time

    class _StartAgainPopen(subprocess.Popen):
        def __init__(self, *args, **kwargs):
            for attempt in range(4):
                try:
                    super().__init__(*args, **kwargs)
                    return
                except OSError as error:
                    if getattr(error, "winerror", None) != 1359 or attempt == 3:
                        raise
                    time.sleep(0.2 * (attempt + 1))

    subprocess.Popen = _StartAgainPopen

# The folder of the sanitizer build when the suite runs against it (tools/test
# puts it first on the import path). The modules must then come from there and
# not from the package installed in the environment.
SANITIZED_BUILD = os.environ.get("TESSARO_SANITIZED_BUILD")
if SANITIZED_BUILD:
    for _origin in (
        Tessaro.__file__,
        importlib.util.find_spec("Add_strategy_Tessaro").origin,
        os.path.dirname(importlib.util.find_spec("tessaro_planner").origin),
    ):
        if os.path.dirname(os.path.realpath(_origin)) != os.path.realpath(SANITIZED_BUILD):
            raise ImportError(
                f"{_origin} is not a module of the sanitizer build in {SANITIZED_BUILD}"
            )


@pytest.fixture
def host():
    """The recording stand-in, emptied before and after the test."""
    host_trace.reset()
    yield host_trace
    host_trace.reset()


@pytest.fixture
def module_globals():
    """Lets a test replace globals of Tessaro; the namespace is put back as it
    was, order included, afterwards."""
    namespace = vars(Tessaro)
    saved = dict(namespace)
    yield Tessaro
    namespace.clear()
    namespace.update(saved)


class ScriptedRandom:
    """Stands in for the module `random`: `randint` answers the given spins in
    turn and records its arguments."""

    def __init__(self, spins):
        self.spins = list(spins)
        self.calls = []

    def randint(self, a, b):
        self.calls.append((a, b))
        if not self.spins:
            raise LookupError("no more scripted spins")
        return self.spins.pop(0)


@pytest.fixture
def scripted(module_globals):
    """`scripted(spins)` puts a ScriptedRandom in place of Tessaro.random."""

    def install(spins):
        stand_in = ScriptedRandom(spins)
        module_globals.random = stand_in
        return stand_in

    return install


def run_python(code, path=(STANDIN,)):
    """Runs `code` in a fresh interpreter with `path` first on sys.path;
    returns the completed process (stdout and stderr as text)."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([*path, env.get("PYTHONPATH", "")])
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=env,
        timeout=120,
    )


@pytest.fixture(scope="session")
def browser():
    """Headless Chromium (tests/browser.py): skips the test when none is installed."""
    import browser as browser_module

    chromium = browser_module.find_chromium()
    if chromium is None:
        pytest.skip("Chromium is not installed (Debian package chromium)")
    return browser_module.Browser(chromium)


@pytest.fixture(scope="module")
def installer(tmp_path_factory):
    """The installer module, imported once with `open` replaced by Faults.open
    (it takes `open` at import) and a frozen-program folder without a page."""
    sys._MEIPASS = str(tmp_path_factory.mktemp("frozen"))
    builtins.open = Faults.open
    try:
        import Add_strategy_Tessaro
    finally:
        builtins.open = real_open
        del sys._MEIPASS
    return Add_strategy_Tessaro


@pytest.fixture
def shipped(tmp_path):
    """The installer module file in a folder of its own, beside a page."""
    folder = tmp_path / "app"
    folder.mkdir()
    module = folder / os.path.basename(ORIGIN)
    shutil.copy(ORIGIN, module)
    (folder / "index.html").write_text(f"{INDENT}{ANCHOR}\n")
    return folder, str(module)


@pytest.fixture
def table(host, module_globals):
    """A scripted table (see ready_table); the test adds answers to
    `host.script`."""
    return ready_table(host, module_globals)


@pytest.fixture
def practice(module_globals, tmp_path):
    """Tessaro wired to the practice table instead of the recording host:
    `practice(**settings)` opens a table of those TableConfig settings,
    writing into tmp_path, and gives the strategy its clock."""
    practice_table = load_practice("practice_table")
    module_globals.Spinmate = load_practice("Spinmate")
    module_globals.Live_Graph = live_graph = load_practice("Live_Graph")
    live_graph.output_dir = str(tmp_path)

    def open_table(**settings):
        settings.setdefault("output_dir", str(tmp_path))
        table = practice_table.open_table(practice_table.TableConfig(**settings))
        module_globals.time = table.clock
        return table

    return open_table
