"""The offline tools on several threads at once, while another thread swaps
the module's `random` and `Tessaro_Simulator` back and forth: every answer a
valid one, no crash, no leak; and a daemon thread in an entry point while the
interpreter finalizes."""

import random
import sys
import threading
import time
import types

import pytest
from conftest import run_python
from leaks import assert_no_leak

import Tessaro
from tessaro_planner import _core

CANDIDATES = [1, 2, 5]
OWN_SIMULATOR = Tessaro.Tessaro_Simulator


def valid_percentage(value):
    # successes * 100 / 1000, rounded: a float with one decimal at most.
    return type(value) is float and 0.0 <= value <= 100.0 and round(value, 1) == value


def simulate():
    assert OWN_SIMULATOR(1, 100, 20, 20) in ("yes", "no")


def estimate():
    assert valid_percentage(Tessaro.Tessaro_Percentage(0.5, 100, 10, 20, True))


def search():
    base_unit, percentage = Tessaro.Tessaro_Optimal_Base_Unit("c", "t", "EUR", 100, 10, 20)
    assert base_unit in CANDIDATES and valid_percentage(percentage)


def swapping(stop):
    """Swaps between the interpreter's random module and another generator's
    randint (with the generic draws), and between the module's own simulator
    and a Python function that calls it."""
    generator = random.Random(5)
    randoms = [random, types.SimpleNamespace(randint=generator.randint)]
    simulators = [OWN_SIMULATOR, lambda *args: OWN_SIMULATOR(*args)]
    i = 0
    while not stop.is_set():
        Tessaro.random = randoms[i % 2]
        Tessaro.Tessaro_Simulator = simulators[i // 2 % 2]
        i += 1
        stop.wait(0.0005)


def run_together(jobs, repeats):
    errors, stop = [], threading.Event()

    def work(job):
        try:
            for _ in range(repeats):
                job()
        except BaseException as error:  # reported below, in the test's thread
            errors.append(error)

    swapper = threading.Thread(target=swapping, args=(stop,))
    workers = [threading.Thread(target=work, args=(job,)) for job in jobs]
    swapper.start()
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    stop.set()
    swapper.join()
    Tessaro.random, Tessaro.Tessaro_Simulator = random, OWN_SIMULATOR
    if errors:
        raise errors[0]


@pytest.fixture
def busy(module_globals, host, capsys):
    """Quick thread switches, and a host whose answers leave no record."""
    module_globals.Spinmate = types.SimpleNamespace(get_base_units=lambda *args: CANDIDATES)
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    yield
    sys.setswitchinterval(interval)
    capsys.readouterr()


def test_answers_stay_valid(busy):
    run_together([simulate, simulate, estimate, estimate, search], repeats=20)


def test_no_leak(busy, capsys):
    def once():
        capsys.readouterr()
        run_together([simulate, estimate, search], repeats=2)

    assert_no_leak(once, warm_up=3, rounds=4, calls_per_round=1)


# Planner runs of some 0.3 s each, with no progress callback: nothing in
# them gives another thread a turn but the run itself.
PLANNER_RUNS = {
    "exact": lambda: _core.exact("simulator", 0.1, 100, 50, 50, None, 10**6, 1e11, 60.0, None),
    "monte-carlo": lambda: _core.monte_carlo(
        "simulator", [1], 100, 50, 50, None, 10**6, 7, 2, 1e12, None
    ),
}


@pytest.mark.parametrize("run", sorted(PLANNER_RUNS))
def test_another_thread_runs_while_the_planner_computes(run):
    ticks, stop = [], threading.Event()

    def ticker():
        while not stop.is_set():
            time.sleep(0.001)
            ticks.append(time.perf_counter())

    thread = threading.Thread(target=ticker)
    thread.start()
    try:
        while not ticks:
            time.sleep(0.001)
        start = time.perf_counter()
        PLANNER_RUNS[run]()
        end = time.perf_counter()
    finally:
        stop.set()
        thread.join()
    # Kept from the lock by the run, the ticker would tick a few times at most.
    assert sum(start < t < end for t in ticks) > 30


SMALL_PLANNER_RUNS = [
    lambda: _core.exact("live", 0.5, 100, 50, 50, None, 10**6, 1e11, 60.0, None),
    lambda: _core.monte_carlo("live", [1, 2], 100, 50, 50, None, 20_000, 3, 2, 1e12, None),
    lambda: _core.final_balances("simulator", 1, 100, 50, 50, None, 20_000, 3, 2, 1e12, None),
]


def test_planner_runs_on_several_threads_at_once_answer_as_alone():
    alone = [run() for run in SMALL_PLANNER_RUNS]
    answers, errors = {}, []

    def work(i):
        try:
            for k in range(3):
                answers[i, k] = SMALL_PLANNER_RUNS[(i + k) % len(SMALL_PLANNER_RUNS)]()
        except BaseException as error:  # reported below, in the test's thread
            errors.append(error)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if errors:
        raise errors[0]
    for (i, k), answer in answers.items():
        assert answer == alone[(i + k) % len(SMALL_PLANNER_RUNS)]


# A daemon thread waits inside native code (the GIL let go) until the
# interpreter finalizes, or works there without the GIL; woken then, or
# asking for the GIL, it is ended by the interpreter, and its stack unwinds
# through our code without touching the interpreter. `wait()` is where it
# waits; `start(wait)` starts the thread.
DAEMON_IN_NATIVE_CODE = {
    # In the page's __fspath__, inside the installer's entry point.
    "installer": """
        import Add_strategy_Tessaro
        class Page:
            def __fspath__(self):
                wait()
                return "unused"
        def start():
            return threading.Thread(target=Add_strategy_Tessaro.add_code_after_line,
                                    args=(Page(), "x", "y"), daemon=True)
    """,
    # In the progress report of the planner's Monte Carlo, while its own
    # worker threads play: they are stopped and joined.
    "planner": """
        from tessaro_planner import _core
        def start():
            return threading.Thread(
                target=_core.monte_carlo,
                args=("simulator", [1], 100, 50, 50, None, 10**6, 1, 2, 1e12,
                      lambda share: wait()), daemon=True)
    """,
    # In the planner's exact chain, which runs without the interpreter lock
    # and asks for it to report: it is ended in that request.
    "planner exact": """
        from tessaro_planner import _core
        def start():
            return threading.Thread(
                target=_core.exact,
                args=("simulator", 0.05, 200, 100, 150, None, 10**8, 1e12, 100.0,
                      lambda share: inside.set()), daemon=True)
    """,
    # In the planner's Monte Carlo with its workers playing, its reports the
    # same: the workers are stopped and joined.
    "planner monte carlo": """
        from tessaro_planner import _core
        def start():
            return threading.Thread(
                target=_core.monte_carlo,
                args=("simulator", [1], 100, 50, 50, None, 10**9, 1, 2, 1e15,
                      lambda share: inside.set()), daemon=True)
    """,
}


@pytest.mark.parametrize("where", sorted(DAEMON_IN_NATIVE_CODE))
def test_daemon_thread_in_native_code_ends_with_the_interpreter(where):
    result = run_python(
        """
        import os, sys, threading
        inside, go = threading.Event(), threading.Event()
        def wait():
            inside.set()
            go.wait()
        """
        + DAEMON_IN_NATIVE_CODE[where]
        + """
        # It waits on a lock and writes to the file descriptor: on Windows
        # the main thread's time.sleep fails once finalization has closed the
        # SIGINT event it also waits on, and a pipe's text codec (the ANSI
        # code page) is Python code, its module cleared by then.
        class WakeAtFinalization:
            def __init__(self):
                self.go, self.held, self.write = go, threading.Lock(), os.write
                self.held.acquire()
            def __del__(self):
                self.go.set()
                self.held.acquire(timeout=0.5)  # the GIL let go: the daemon thread wakes
                self.write(1, b"finalized\\n")
        sys.wake = WakeAtFinalization()
        start().start()
        inside.wait()
        """
    )
    # (The installer's import prints first: no page beside the module.)
    assert result.returncode == 0, result.stderr
    assert result.stdout.endswith("finalized\n")
