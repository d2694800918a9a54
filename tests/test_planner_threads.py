"""The planner core's figures the same to the last bit whatever the number of
threads that compute them: Monte Carlo's (every figure of every base unit,
the pairs against the best, the counts of what was played and each session's
final balance) and the exact method's (every figure, and the distribution of
the final balance)."""

import pytest

from tessaro_planner import _core

THREADS = [1, 2, 3, 8]

# Both rules, several base units (and one alone, with no pairs), sessions
# fewer than the threads, blocks of one session, a last block cut short, the
# table limit, money off two places.
SETTINGS = [
    ("simulator", [1], 100, 50, 50, None, 5),
    ("simulator", [1, 2, 0.5], 100, 50, 50, None, 1_000),
    ("simulator", [0.1, 0.25], 100, 20, 80, None, 70_001),
    ("live", [1, 2], 100, 50, 50, 3, 256 * 4096 + 3),
    ("live", [0.7, 0.333], 100.004, 30, 25, 3.5, 9_999),
]


def bits(value):
    """`value` with every float as its exact bits, so that equality is
    bitwise (a sum in another order differs in its last bit)."""
    if isinstance(value, float):
        return value.hex()
    if isinstance(value, (tuple, list)):
        return tuple(bits(v) for v in value)
    return value


def played(rule, units, balance, goal, loss, corner, sessions, threads):
    run = _core.monte_carlo(
        rule, units, balance, goal, loss, corner, sessions, 11, threads, 1e12, None
    )
    return run.threads, bits(tuple(getattr(run, n) for n in run.__match_args__ if n != "threads"))


@pytest.mark.parametrize("setting", SETTINGS, ids=lambda s: f"{s[0]}-{s[1]}-{s[6]}")
def test_monte_carlo_figures_are_bitwise_the_same_on_any_threads(setting):
    answers = {threads: played(*setting, threads) for threads in THREADS}
    sessions = setting[-1]
    # A run starts no more threads than it has blocks: 5 sessions make 5.
    assert [answers[t][0] for t in THREADS] == [min(t, sessions) for t in THREADS]
    one = answers[1][1]
    assert one[0], "the run is complete"
    for threads in THREADS[1:]:
        assert answers[threads][1] == one, threads


@pytest.mark.parametrize("setting", SETTINGS[1:], ids=lambda s: f"{s[0]}-{s[1][0]}-{s[6]}")
def test_each_sessions_final_balance_is_the_same_on_any_threads(setting):
    rule, units, balance, goal, loss, corner, sessions = setting
    finals = {
        threads: _core.final_balances(
            rule, units[0], balance, goal, loss, corner, sessions, 11, threads, 1e12, None
        )
        for threads in THREADS
    }
    assert len(finals[1]) == 8 * sessions
    assert all(finals[threads] == finals[1] for threads in THREADS)


# Chains of a few thousand states (swept on the calling thread alone, however
# many threads are asked for) and of hundreds of thousands (many blocks of
# states and groups of terminals on each thread); both rules, the table
# limit, money off two places; and a chain whose sweeps stop half-way at
# their limit of work.
EXACT_SETTINGS = [
    ("simulator", 1, 100, 50, 50, None, 1e9),
    ("live", 0.5, 100, 50, 50, 3, 1e9),
    ("live", 0.7, 100.004, 30, 25, 3.5, 1e9),
    ("simulator", 0.1, 100, 50, 50, None, 1e11),
    ("live", 0.1, 100, 50, 50, None, 1e11),
    ("simulator", 0.1, 100, 50, 50, None, 3e7),
]


def exact_answer(rule, unit, balance, goal, loss, corner, max_work, **threads):
    r = _core.exact(
        rule, unit, balance, goal, loss, corner, 10**7, max_work, 600.0, None, **threads
    )
    return type(r).__name__, bits(tuple(getattr(r, n) for n in r.__match_args__))


@pytest.mark.parametrize("setting", EXACT_SETTINGS, ids=lambda s: f"{s[0]}-{s[1]}-{s[6]:g}")
def test_exact_figures_are_bitwise_the_same_on_any_threads(setting):
    one = exact_answer(*setting, threads=1)
    assert one == exact_answer(*setting), "threads left out"
    for threads in THREADS[1:]:
        assert exact_answer(*setting, threads=threads) == one, threads
    stopped = setting[-1] < 1e9
    assert one[0] == ("NoExact" if stopped else "ExactFigures"), one


# Classic systems' chains, swept the same way: tens and hundreds of
# thousands of states.
SYSTEM_SETTINGS = [("dalembert", 0.1, 100, 50, 50, None), ("oscar", 1, 100, 50, 50, None)]


@pytest.mark.parametrize("setting", SYSTEM_SETTINGS, ids=lambda s: f"{s[0]}-{s[1]}")
def test_a_systems_exact_figures_are_bitwise_the_same_on_any_threads(setting):
    def answer(threads):
        r = _core.system_exact(*setting, 10**7, 1e11, 600.0, None, threads=threads)
        return type(r).__name__, bits(tuple(getattr(r, n) for n in r.__match_args__))

    one = answer(1)
    assert one[0] == "ExactFigures"
    assert all(answer(threads) == one for threads in THREADS[1:])


@pytest.mark.parametrize(
    "call, error, message",
    [
        (
            lambda e: e(1),
            TypeError,
            r"exact\(\) takes exactly 10 positional arguments \(11 given\)",
        ),
        (lambda e: e(threads=-1), ValueError, r"threads must be a whole number of at least 0"),
        (lambda e: e(threads=1.5), ValueError, r"threads must be a whole number of at least 0"),
        (lambda e: e(thread=2), TypeError, r"unexpected keyword argument 'thread'"),
    ],
    ids=["by position", "negative", "not whole", "misspelt"],
)
def test_the_exact_methods_threads_are_a_count_given_by_keyword(call, error, message):
    def exact(*more, **keywords):
        return _core.exact("live", 1, 100, 50, 50, None, 10**5, 1e9, 10.0, None, *more, **keywords)

    with pytest.raises(error, match=message):
        call(exact)


@pytest.mark.parametrize("threads", [1, 2, 8])
@pytest.mark.parametrize("error", [KeyboardInterrupt, ZeroDivisionError])
def test_an_error_of_the_progress_callback_stops_the_exact_sweeps(threads, error):
    # The listing reports nothing done; the sweeps report the share of the
    # sessions ended (about a second's work on one thread).
    shares = []

    def progress(share):
        shares.append(share)
        if share > 0:
            raise error("stop")

    with pytest.raises(error, match="stop"):
        _core.exact(
            "simulator", 0.05, 100, 50, 50, None, 10**7, 1e12, 600.0, progress, threads=threads
        )
    assert shares[0] == 0.0
    assert 0.0 < shares[-1] <= 1.0
