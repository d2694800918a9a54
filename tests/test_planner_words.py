"""How the planner writes its numbers and intervals: money values readable
at any size, intervals that never reach past what they bound, the singular
for one, the verdict's reason where Tessaro passes the best strategy, many
base units named briefly (and a note on them said once), and help and
refusals that load no numerical library."""

import math
import re
import subprocess
import sys
import textwrap
from decimal import Decimal

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st
from support import child_env, run_cli

from tessaro_planner import Settings, plan
from tessaro_planner.commands.plan import base_unit_range
from tessaro_planner.figures.outlook import outlook
from tessaro_planner.figures.rows import Figure
from tessaro_planner.settings.notes import notes_on, units_text
from tessaro_planner.views import plan_report as report
from tessaro_planner.views.outlook_report import render as render_outlook

MONEY = ["--initial-balance", "100", "--goal", "50", "--max-loss", "50"]


@pytest.mark.parametrize(
    "value, text",
    [
        # Ordinary values as they have always been written.
        (100, "100"),
        (1234.5, "1,234.5"),
        (0.01, "0.01"),
        (0.125, "0.12"),
        (2.0, "2"),
        (-3.5, "-3.5"),
        (0, "0"),
        (10**12, "1,000,000,000,000"),
        (34359738368.0, "34,359,738,368"),
        (999_999_999_999_999, "999,999,999,999,999"),
        # Too small for the cent but not zero: as given, not "0".
        (1e-300, "1e-300"),
        (0.001, "0.001"),
        (-0.004, "-0.004"),
        (np.float64(1e-300), "1e-300"),
        # Too large to read digit by digit: exponent form, ints beyond floats too.
        (1e20, "1e+20"),
        (10**20, "1e+20"),
        (1.2345678e16, "1.23457e+16"),
        (-(10**15), "-1e+15"),
        (10**400, "1e+400"),
        (math.inf, "inf"),
        (-math.inf, "-inf"),
        (math.nan, "nan"),
    ],
)
def test_an_amount_as_a_user_reads_it(value, text):
    assert report.amount(value) == text


@given(st.one_of(st.floats(allow_nan=False), st.integers(-(10**30), 10**30)))
def test_an_amount_is_short_and_ordinary_ones_are_unchanged(value):
    text = report.amount(value)
    assert len(text) <= 23, text
    if isinstance(value, int) and abs(value) < 10**15:
        assert text == f"{value:,}"
    elif 0.005 <= abs(value) < 1e15:
        assert text == f"{value:,.2f}".rstrip("0").rstrip(".")


@pytest.mark.parametrize(
    "figure, scale, cell",
    [
        # Few sessions, none counted: the interval by its ends, never below 0.
        (Figure(0.0, 0.0, 0.2775), 100, "[0.00, 27.75]"),
        (Figure(1.0, 0.2065, 1.0), 100, "[20.65, 100.00]"),
        (Figure(0.3, 0.1078, 0.6032), 100, "[10.78, 60.32]"),
        # Symmetric, or nearly so (a proportion of many sessions): as today.
        (Figure(0.5, 0.4, 0.6), 100, "\u00b110.00"),
        (Figure(0.3609, 0.35426, 0.36754), 100, "\u00b10.66"),
        (Figure(113.6, 86.78, 140.42), 1, "\u00b126.82"),
        (Figure(0.0, 0.0, 3.8e-6), 100, "\u00b10.00"),
    ],
)
def test_an_interval_by_its_half_width_only_when_it_is_symmetric(figure, scale, cell):
    assert report.plus_minus(figure, "", scale=scale)[1] == cell


def cells_within_bounds(text):
    """Every percentage's interval written as +-: within 0 to 100."""
    for value, half in re.findall(r"(\d+\.\d+)% \u00b1(\d+\.\d+)", text):
        assert 0 <= float(value) - float(half) and float(value) + float(half) <= 100, text


@pytest.mark.parametrize("sessions", [1, 2, 10, 200])
def test_few_sessions_give_intervals_that_stay_within_their_bounds(sessions):
    p = plan(
        [1, 2],
        Settings(100, 50, 50, "live", 5),
        method="monte-carlo",
        sessions=sessions,
        seed=1,
    )
    text = report.render(p)
    cells_within_bounds(text)
    word = "session" if sessions == 1 else "sessions"
    assert f"monte-carlo: {sessions:,} {word} per base unit" in text
    # The means of one session have no interval (its spread is not theirs),
    # and its proportions' intervals are lopsided: no half-width at all.
    assert ("\u00b1" in report.table(p)) == (sessions != 1)
    extra = outlook(p, sessions_played=1)
    words = render_outlook(p, extra)
    assert ("no interval" in words) == (sessions == 1)
    assert "1 session played back to back" in words


def test_the_verdict_says_why_tessaro_passes_the_best_of_one_bet_a_spin():
    # Two corners at once: 8/37 in one spin, where the best of one bet a
    # spin in chips of 2 reaches 0.214722.
    p = plan([2], Settings(10, 12.25, 5, "live", 10))
    extra = outlook(p)
    assert p.rows[0].p_goal.value == pytest.approx(8 / 37, abs=1e-12)
    assert extra.strategies[0].p_goal == pytest.approx(0.214722, abs=1e-6)
    assert extra.verdicts == [
        "base unit 2: Tessaro reaches the goal 21.6% of the time; the best one bet a spin "
        "(mostly six line bets) would reach it 21.5%, below Tessaro, whose spins stake "
        "several corners at once; no strategy can pass 29.0%"
    ]
    assert any(
        n.startswith("best strategy: the best of one standard bet a spin") for n in extra.notes
    )
    # Below the best, no such words.
    plain = outlook(plan([1], Settings(100, 50, 50, "live", 25)))
    assert "below Tessaro" not in plain.verdicts[0]
    assert not any("one standard bet a spin" in n for n in plain.notes)


@pytest.mark.parametrize(
    "args, shown",
    [
        (["--base-units", "1e-300"], "base unit 1e-300:"),
        (["--base-units", "1", "--max-corner", "1e300"], "not 1e+300"),
    ],
)
def test_a_refusal_writes_an_extreme_value_briefly(tmp_path, args, shown):
    r = run_cli(*MONEY, *args, "--no-svg", "--no-progress", cwd=tmp_path)
    assert r.returncode == 2
    line = r.stderr.strip()
    assert shown in line and "\n" not in line and len(line) < 200, line


def test_an_extreme_setting_reads_briefly_in_the_header(tmp_path):
    r = run_cli(
        "--initial-balance", "1e-300", "--goal", "50", "--max-loss", "50", "--base-units", "1",
        "--no-svg", "--no-progress", cwd=tmp_path,
    )  # fmt: skip
    assert r.returncode == 0, r.stderr
    assert "initial balance 1e-300, goal +50" in r.stdout
    assert max(len(line) for line in (r.stdout + r.stderr).splitlines()) < 200


HEAVY = ("numpy", "scipy", "matplotlib")
IMPORTS = textwrap.dedent(
    """
    import runpy, sys
    sys.argv = [{module!r}, *{args!r}]
    try:
        runpy.run_module({module!r}, run_name="__main__", alter_sys=True)
    except SystemExit:
        pass
    print(sorted({{m.split(".")[0] for m in sys.modules}} & set({heavy!r})))
    """
)


@pytest.mark.parametrize(
    "args",
    [
        ["--help"],
        ["--goal", "x"],
        [*MONEY, "--base-units", "1e-300"],
        [*MONEY, "--base-units", "1", "--max-corner", "1e300"],
    ],
    ids=["help", "usage error", "refused base unit", "refused table limit"],
)
def test_help_and_refusals_load_no_numerical_library(tmp_path, args):
    code = IMPORTS.format(module="tessaro_planner", args=args, heavy=HEAVY)
    r = subprocess.run(
        [sys.executable, "-c", code],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        env=child_env(),
        timeout=120,
    )
    assert r.stdout.strip().splitlines()[-1] == "[]", r.stdout + r.stderr


@pytest.mark.parametrize(
    "units, among, words",
    [
        ([1], [1, 2], "base unit 1"),
        ([2, 1], [1, 2, 3], "base units 1 and 2"),
        ([1, 2, 3, 5, 40, 50], [1, 2, 3, 4, 5, 40, 50], "base units 1, 2, 3, 5, 40 and 50"),
        # Past six, runs of the candidates (not of the numbers between).
        (range(1, 8), range(1, 9), "base units 1 to 7 (7 of them)"),
        ([1, 2, 3, 4, 5, 7, 8], range(1, 9), "base units 1 to 5, 7 and 8 (7 of them)"),
        (
            [0.01, 0.02, 0.03, 0.5, 0.6, 0.7, 0.8],
            [0.01, 0.02, 0.03, 0.5, 0.6, 0.7, 0.8, 1],
            ("base units 0.01 to 0.8 (7 of them)"),
        ),
    ],
)
def test_base_units_are_named_briefly(units, among, words):
    assert units_text(list(units), list(among)) == words


def test_a_note_on_many_base_units_is_said_once():
    units = base_unit_range(Decimal("0.01"), Decimal("100"), Decimal("0.01"))
    assert notes_on(units, Settings(100, 50, 50, "live", 25)) == [
        "base units 25.01 to 100.0 (7,500 of them): the first stake (two base units) is above "
        "the loss limit 50, so no round is played",
        "base units 75.02 to 100.0 (2,499 of them): the first bet on a corner is above the "
        "table limit, so no round is played",
    ]
    r = run_cli(
        *("--initial-balance", "100", "--goal", "50", "--max-loss", "50"),
        *("--range", "30", "40", "1", "--no-svg", "--no-progress"),
    )
    assert r.returncode == 0, r.stderr
    assert r.stderr.splitlines() == [
        "tessaro_planner: note: base units 30 to 40 (11 of them): the first stake (two base "
        "units) is above the loss limit 50, so no round is played"
    ]
