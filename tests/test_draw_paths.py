"""The estimate's draws on each code path (scalar, AVX2, AVX-512: chosen at
import, the fastest the CPU runs unless TESSARO_DRAW_PATH names one) give the
same answers and leave the generator in the same state as the scalar path and
as the generic path, which draws spin by spin through the generator itself.
Each path runs in an interpreter of its own, forced by TESSARO_DRAW_PATH; a
path that this CPU does not run is refused at import in one line."""

import json
import random
import subprocess
import sys
import textwrap

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from support import child_env

import Tessaro

WORDS = 624
PATHS = ["scalar", "avx2", "avx512"]

# Answers estimates, one a line: the state and the money in, the answer and
# the state after out.
WORKER = textwrap.dedent("""
    import json, random, sys
    import Tessaro

    class FloatKind(float):
        pass

    for line in sys.stdin:
        (version, words, gauss_next), money = json.loads(line)
        random.setstate((version, tuple(words), gauss_next))
        answer = Tessaro.Tessaro_Percentage(*money, True)
        print(json.dumps([answer, random.getstate()]), flush=True)
""")


class Worker:
    def __init__(self, path):
        env = child_env()
        env["TESSARO_DRAW_PATH"] = path
        self.process = subprocess.Popen(
            [sys.executable, "-c", WORKER],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            env=env,
        )

    def estimate(self, state, money):
        self.process.stdin.write(json.dumps([state, money]) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        assert line, self.process.stderr.read()
        answer, (version, words, gauss_next) = json.loads(line)
        return answer, (version, tuple(words), gauss_next)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


def refusal(path):
    """The last line of an import's error with TESSARO_DRAW_PATH=path, or
    None when it imports."""
    env = child_env()
    env["TESSARO_DRAW_PATH"] = path
    done = subprocess.run(
        [sys.executable, "-c", "import Tessaro"],
        capture_output=True,
        text=True,
        env=env,
        timeout=60,
    )
    return done.stderr.splitlines()[-1] if done.returncode else None


@pytest.fixture(scope="module")
def workers():
    """A worker on each path that this CPU runs (the scalar path always)."""
    running = [path for path in PATHS if refusal(path) is None]
    assert "scalar" in running
    started = {path: Worker(path) for path in running}
    yield started
    for worker in started.values():
        worker.close()


def generator_state(seed, index, gauss_next):
    """A generator seeded with `seed`, its words regenerated once, at `index`."""
    generator = random.Random(seed)
    generator.getrandbits(32)
    version, words, _ = generator.getstate()
    return version, words[:WORDS] + (index,), gauss_next


class FloatKind(float):
    """Takes the generic path: spins drawn one at a time by the generator."""


def generic(state, money):
    random.setstate(state)
    answer = Tessaro.Tessaro_Percentage(FloatKind(money[0]), *money[1:], True)
    return answer, random.getstate()


# From sessions of a few spins to thousands an estimate, across many blocks.
MONEY = [
    (1, 100, 5, 10),
    (0.5, 20, 3, 6),
    (2, 50, 10, 4),
    (0.5, 100, 20, 30),
    (1, 100, 50, 50),
    (0.1, 100, 20, 80),
    (5, 100, 100, 100),
]


@settings(max_examples=60, deadline=None)
@given(
    seed=st.integers(0, 2**64),
    index=st.one_of(st.integers(WORDS - 20, WORDS), st.integers(0, 20), st.integers(0, WORDS)),
    gauss_next=st.one_of(st.none(), st.floats(-3, 3)),
    money=st.sampled_from(MONEY),
)
def test_every_path_estimates_as_the_scalar_and_the_generic_paths(
    workers, seed, index, gauss_next, money
):
    state = generator_state(seed, index, gauss_next)
    expected = generic(state, money)
    for path, worker in workers.items():
        assert worker.estimate(state, list(money)) == expected, path


@pytest.mark.parametrize("money", [(0.01, 100, 10, 50), (0.01, 100, 30, 80)])
def test_every_path_across_the_checks_for_signals(workers, money):
    """Estimates of hundreds of thousands of spins: the state goes back to the
    generator and is taken again around each check for signals."""
    state = generator_state(2027, 500, None)
    answers = {path: worker.estimate(state, list(money)) for path, worker in workers.items()}
    assert answers == {path: answers["scalar"] for path in answers}
    assert answers["scalar"] == generic(state, money)


def test_the_default_path_draws_as_the_scalar_path(workers):
    """The module as imported here, on the fastest path, and the scalar path
    from the same states."""
    for seed in range(20):
        state = generator_state(seed, seed * 31 % (WORDS + 1), None)
        random.setstate(state)
        here = Tessaro.Tessaro_Percentage(1, 100, 20, 20, True), random.getstate()
        assert workers["scalar"].estimate(state, [1, 100, 20, 20]) == here


@pytest.mark.parametrize(
    ("path", "line"),
    [
        ("sse2", "ImportError: TESSARO_DRAW_PATH=sse2: no such draw path (scalar, avx2 or avx512)"),
        ("AVX2", "ImportError: TESSARO_DRAW_PATH=AVX2: no such draw path (scalar, avx2 or avx512)"),
        *[
            (path, f"ImportError: TESSARO_DRAW_PATH={path}: this CPU does not run it")
            for path in PATHS[1:]
        ],
    ],
)
def test_a_path_that_cannot_run_is_refused_in_one_line(path, line):
    found = refusal(path)
    if path in PATHS and found is None:
        pytest.skip(f"this CPU runs {path}")
    assert found == line


@pytest.mark.parametrize("path", ["", "scalar"])
def test_an_empty_or_scalar_path_always_imports(path):
    assert refusal(path) is None
