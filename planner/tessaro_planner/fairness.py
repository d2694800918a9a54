"""Whether a table's recorded spins look like those of a fair single-zero
wheel: five tests, each with its p-value and a plain reading.

  - the 37 numbers: chi-squared of the counts against n/37 each;
  - dozens and zero: 0, 1-12, 13-24, 25-36 against 1:12:12:12;
  - columns and zero: 0 and the three columns, against 1:12:12:12;
  - consecutive dozens: with the zeros left out, chi-squared of the table of
    the dozens of each spin and the next (independence of consecutive spins);
  - runs of red and black: the Wald-Wolfowitz runs test on the colours, zeros
    left out, by its normal approximation.

A reading never claims more than the test shows. A high p-value says that
the test sees no sign of bias at this sample size, and how many spins a
given bias would need to show (power 0.8 at the 0.05 level); a low one says
how unlikely the spins are on a fair wheel, which points at a bias or at a
fault in the recording. Where the counts expected on a fair wheel are under
5 (or a colour has fewer than 10 spins), the test says the sample is too
small and gives no p-value (NaN).
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from functools import lru_cache
from typing import Callable, Sequence

import numpy as np
import numpy.typing as npt
import scipy.optimize
import scipy.stats

RED = (1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36)
ALPHA = 0.05  # the level of the power figures and of "unusual"
POWER = 0.8
UNLIKELY = 0.001  # below it, "unlikely on a fair wheel"
MIN_EXPECTED = 5  # the least count expected on a fair wheel for a chi-squared test
MIN_COLOUR = 10  # the least spins of each colour for the runs test

# The biases that the power figures are about.
ONE_NUMBER = "a bias of one number at 2/37"
SAME_DOZEN = 0.4  # a dozen followed by itself this often (1/3 on a fair wheel)
SAME_COLOUR = 0.55  # a colour followed by itself this often (1/2 on a fair wheel)

Counts = npt.NDArray[np.int64]


@dataclass(frozen=True)
class FairnessTest:
    """One test of the spins: its statistic (chi-squared, or z for the runs
    test), its p-value (NaN where the sample is too small) and a one-line
    plain reading."""

    name: str
    statistic: float
    p_value: float
    reading: str


def fairness_tests(spins: Sequence[int]) -> list[FairnessTest]:
    """The five tests of `spins` (numbers 0 to 36, in the order spun)."""
    tally = _tally(_values(spins))
    return [test(tally) for test in TESTS]


def fairness_lines(spins: Sequence[int]) -> list[str]:
    """A header line, then one printable line per test."""
    tests = fairness_tests(spins)
    lines = [f"Are the spins fair? {len(spins):,} spins against a fair single-zero wheel:"]
    for test in tests:
        label = "z" if test.name == RUNS else "chi-squared"
        if math.isnan(test.p_value):
            lines.append(f"  {test.name}: {test.reading}")
        else:
            lines.append(
                f"  {test.name}: {label} {test.statistic:.2f}, {_p(test.p_value)}; {test.reading}"
            )
    return lines


def _values(spins: Sequence[int]) -> npt.NDArray[np.uint8]:
    """The spins as bytes: the spin files' array (or any buffer of bytes) as
    it is, without a copy; anything else checked and converted."""
    try:
        view = memoryview(spins)  # type: ignore[arg-type]
    except TypeError:
        view = None
    if view is not None and view.format == "B":
        values = np.asarray(view).ravel()
    else:
        values = np.asarray(spins, dtype=np.int64).ravel()
    if values.size and (values.min() < 0 or values.max() > 36):
        bad = values[(values < 0) | (values > 36)][0]
        raise ValueError(f"a spin is a number from 0 to 36, not {bad}")
    return values.astype(np.uint8, copy=False)


# Spins are counted a chunk at a time, so that the counting holds a few
# megabytes beside the spins however many there are.
CHUNK = 1 << 20
# Each number's dozen (0 to 2) and whether it is red; zero's entries unused.
DOZEN_OF = np.array([0] + [(n - 1) // 12 for n in range(1, 37)], dtype=np.uint8)
IS_RED = np.isin(np.arange(37), RED)


@dataclass
class _Tally:
    """What the five tests read of the spins, counted in one pass."""

    spins: int
    numbers: Counts  # each number's count
    dozen_pairs: Counts  # 3x3: the dozens of each non-zero spin and the next non-zero one
    reds: int
    blacks: int
    colour_changes: int  # between consecutive non-zero spins


def _tally(values: npt.NDArray[np.uint8]) -> _Tally:
    numbers = np.zeros(37, dtype=np.int64)
    pairs = np.zeros(9, dtype=np.int64)
    reds = blacks = changes = 0
    last = None  # the last non-zero spin so far, for the pairs across chunks
    for start in range(0, values.size, CHUNK):
        chunk = values[start : start + CHUNK]
        numbers += np.bincount(chunk, minlength=37)
        coloured = chunk[chunk > 0]
        if last is not None:
            coloured = np.concatenate(([last], coloured))
        if coloured.size:
            dozens = DOZEN_OF[coloured]
            pairs += np.bincount(dozens[:-1] * 3 + dozens[1:], minlength=9)
            red = IS_RED[coloured]
            changes += int(np.count_nonzero(red[1:] != red[:-1]))
            fresh = red[1:] if last is not None else red
            reds += int(fresh.sum())
            blacks += int(fresh.size - fresh.sum())
            last = coloured[-1]
    return _Tally(int(values.size), numbers, pairs.reshape(3, 3), reds, blacks, changes)


def _p(p: float) -> str:
    return f"p = {p:.4f}" if p >= 0.0001 else f"p = {p:.1e}"


def _reading(p: float, spins: int, needed: int, bias: str) -> str:
    if p < UNLIKELY:
        return f"unlikely on a fair wheel ({_p(p)}): a sign of bias or of a recording fault"
    if p < ALPHA:
        return (
            f"unusual for a fair wheel ({_p(p)}), though one fair test in twenty reads "
            "this low: look again with more spins"
        )
    if spins < needed:
        return (
            f"no sign of bias at this sample size; {bias} would need about {needed:,} spins to show"
        )
    return f"no sign of bias; {bias} shows four times in five by about {needed:,} spins"


def _too_few(name: str, what: str, needed: int) -> FairnessTest:
    return FairnessTest(
        name,
        math.nan,
        math.nan,
        f"too few spins for this test ({what}); it needs about {needed:,}",
    )


# The three tests of counts against fair shares: the classes of each number.
NUMBERS = "the 37 numbers"
DOZENS = "dozens and zero"
COLUMNS = "columns and zero"
CLASSES = {
    NUMBERS: np.arange(37),
    DOZENS: np.array([0] + [(n - 1) // 12 + 1 for n in range(1, 37)]),
    COLUMNS: np.array([0] + [(n - 1) % 3 + 1 for n in range(1, 37)]),
}
# Fair wheel: each class's share, 1/37 a number.
SHARES = {name: np.bincount(classes) / 37 for name, classes in CLASSES.items()}


@lru_cache(maxsize=None)
def _spins_for_chisquare(lambda_per_spin: float, df: int) -> int:
    """The spins at which a chi-squared test of `df` degrees of freedom finds
    a bias of noncentrality `lambda_per_spin` a spin with power POWER at the
    level ALPHA."""
    critical = scipy.stats.chi2.ppf(1 - ALPHA, df)

    def shortfall(spins: float) -> float:
        return float(scipy.stats.ncx2.sf(critical, df, spins * lambda_per_spin)) - POWER

    return math.ceil(scipy.optimize.brentq(shortfall, 1.0, 1e9))


def _one_number_bias(name: str) -> float:
    """The noncentrality a spin of the test `name` against one number (17)
    at 2/37 and the others sharing the rest alike."""
    numbers = np.full(37, (1 - 2 / 37) / 36)
    numbers[17] = 2 / 37
    shares = np.bincount(CLASSES[name], weights=numbers)
    fair = SHARES[name]
    return float(np.sum((shares - fair) ** 2 / fair))


def _counts_test(name: str) -> Callable[[_Tally], FairnessTest]:
    def test(tally: _Tally) -> FairnessTest:
        fair = SHARES[name]
        counts = np.zeros(fair.size, dtype=np.int64)
        np.add.at(counts, CLASSES[name], tally.numbers)
        least = math.ceil(MIN_EXPECTED / fair.min())
        if tally.spins < least:
            return _too_few(name, f"expected counts under {MIN_EXPECTED}", least)
        result = scipy.stats.chisquare(counts, tally.spins * fair)
        needed = _spins_for_chisquare(_one_number_bias(name), fair.size - 1)
        p = float(result.pvalue)
        return FairnessTest(
            name, float(result.statistic), p, _reading(p, tally.spins, needed, ONE_NUMBER)
        )

    return test


CONSECUTIVE = "consecutive dozens"


def _dozen_follows_itself() -> float:
    """The noncentrality a pair of consecutive non-zero spins of a wheel
    whose dozen follows itself at SAME_DOZEN."""
    other = (1 - SAME_DOZEN) / 2
    pairs = np.where(np.eye(3, dtype=bool), SAME_DOZEN, other) / 3
    return float(np.sum((pairs - 1 / 9) ** 2 / (1 / 9)))


def _consecutive(tally: _Tally) -> FairnessTest:
    table = tally.dozen_pairs
    # A fair wheel's non-zero spins are 36/37 of them, a pair of dozens 1/9.
    least = math.ceil((9 * MIN_EXPECTED + 1) * 37 / 36)
    rows, columns = table.sum(axis=1), table.sum(axis=0)
    expected = np.outer(rows, columns) / max(int(table.sum()), 1)
    if tally.spins < least or expected.min() < MIN_EXPECTED:
        return _too_few(CONSECUTIVE, f"expected counts under {MIN_EXPECTED}", least)
    result = scipy.stats.chi2_contingency(table, correction=False)
    pairs_needed = _spins_for_chisquare(_dozen_follows_itself(), 4)
    needed = math.ceil((pairs_needed + 1) * 37 / 36)
    bias = f"a dozen followed by itself {SAME_DOZEN:.0%} of the time (a third when fair)"
    p = float(result.pvalue)
    return FairnessTest(
        CONSECUTIVE, float(result.statistic), p, _reading(p, tally.spins, needed, bias)
    )


RUNS = "runs of red and black"


@lru_cache(maxsize=None)
def _spins_for_runs() -> int:
    """The spins at which the runs test finds colours that follow themselves
    at SAME_COLOUR with power POWER at the level ALPHA (two-sided): a
    coloured spin changes colour with chance 1 - SAME_COLOUR, so the runs
    fall short of the fair mean by (SAME_COLOUR - 1/2) a spin, against a
    fair standard deviation of sqrt(n)/2."""
    z = scipy.stats.norm.ppf(1 - ALPHA / 2) + scipy.stats.norm.ppf(POWER)
    coloured = (z / (2 * (SAME_COLOUR - 0.5))) ** 2
    return math.ceil(coloured * 37 / 36)


def _runs(tally: _Tally) -> FairnessTest:
    reds, blacks = tally.reds, tally.blacks
    if min(reds, blacks) < MIN_COLOUR:
        least = math.ceil(2 * MIN_COLOUR * 37 / 36)
        return _too_few(RUNS, f"fewer than {MIN_COLOUR} red or black spins", least)
    runs = 1 + tally.colour_changes
    n = reds + blacks
    mean = 2 * reds * blacks / n + 1
    variance = 2 * reds * blacks * (2 * reds * blacks - n) / (n * n * (n - 1))
    z = (runs - mean) / math.sqrt(variance)
    p = float(2 * scipy.stats.norm.sf(abs(z)))
    bias = f"a colour followed by itself {SAME_COLOUR:.0%} of the time (half when fair)"
    return FairnessTest(RUNS, z, p, _reading(p, tally.spins, _spins_for_runs(), bias))


TESTS = (_counts_test(NUMBERS), _counts_test(DOZENS), _counts_test(COLUMNS), _consecutive, _runs)
