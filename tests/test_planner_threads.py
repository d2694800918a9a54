"""The planner core's Monte Carlo figures the same to the last bit whatever
the number of threads that play them: every figure of every base unit, the
pairs against the best, the counts of what was played and each session's
final balance."""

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
    if isinstance(value, tuple):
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
