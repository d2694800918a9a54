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
given bias would need to show (power 0.8 at the 0.05 level, found on
simulated files: the noncentral chi-squared approximation promises it up
to 12 % sooner than it comes); a low one says
how unlikely the spins are on a fair wheel, which points at a bias or at a
fault in the recording. Where the counts expected on a fair wheel are under
5 (or a colour has fewer than 10 spins), the test says the sample is too
small and gives no p-value (NaN).
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from functools import cache
from typing import TYPE_CHECKING, Callable, Sequence

# numpy and scipy are imported by the functions that work with them, so that
# the commands' help and refusals do not wait for them.
if TYPE_CHECKING:
    import numpy as np
    import numpy.typing as npt

    Counts = npt.NDArray[np.int64]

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
    counted = f"{len(spins):,} spin" + ("" if len(spins) == 1 else "s")
    lines = [f"Are the spins fair? {counted} against a fair single-zero wheel:"]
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
    import numpy as np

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
# Each number's dozen (0 to 2); zero's entry unused.
DOZEN_OF = [0] + [(n - 1) // 12 for n in range(1, 37)]


@cache
def _wheel() -> tuple[npt.NDArray[np.uint8], npt.NDArray[np.bool_]]:
    """Each number's dozen and whether it is red, as arrays to index by the
    spins."""
    import numpy as np

    return np.array(DOZEN_OF, dtype=np.uint8), np.isin(np.arange(37), RED)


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
    import numpy as np

    dozen_of, is_red = _wheel()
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
            dozens = dozen_of[coloured]
            pairs += np.bincount(dozens[:-1] * 3 + dozens[1:], minlength=9)
            red = is_red[coloured]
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


# The three tests of counts against fair shares: the class of each number.
NUMBERS = "the 37 numbers"
DOZENS = "dozens and zero"
COLUMNS = "columns and zero"
CLASSES = {
    NUMBERS: list(range(37)),
    DOZENS: [0] + [(n - 1) // 12 + 1 for n in range(1, 37)],
    COLUMNS: [0] + [(n - 1) % 3 + 1 for n in range(1, 37)],
}
CONSECUTIVE = "consecutive dozens"
RUNS = "runs of red and black"

# The least spins each test gives a p-value at: a chi-squared test's counts
# expected on a fair wheel at least MIN_EXPECTED (the least class is zero's,
# 1/37; a pair of dozens is 1/9 of the pairs of non-zero spins, 36/37 of
# them), the runs test MIN_COLOUR spins of each colour (about 18/37 each).
LEAST_SPINS = {
    NUMBERS: 37 * MIN_EXPECTED,
    DOZENS: 37 * MIN_EXPECTED,
    COLUMNS: 37 * MIN_EXPECTED,
    CONSECUTIVE: math.ceil((9 * MIN_EXPECTED + 1) * 37 / 36),
    RUNS: math.ceil(2 * MIN_COLOUR * 37 / 36),
}


@cache
def _shares(name: str) -> npt.NDArray[np.float64]:
    """A fair wheel's share of each class of the test `name`, 1/37 a number."""
    import numpy as np

    return np.bincount(CLASSES[name]) / 37


@cache
def _biased_shares(name: str) -> npt.NDArray[np.float64]:
    """The shares of the classes of the test `name` on a wheel that gives one
    number (17) a chance of 2/37 and the others the rest alike."""
    import numpy as np

    numbers = np.full(37, (1 - 2 / 37) / 36)
    numbers[17] = 2 / 37
    return np.bincount(CLASSES[name], weights=numbers)


def _counts_test(name: str) -> Callable[[_Tally], FairnessTest]:
    def test(tally: _Tally) -> FairnessTest:
        import numpy as np
        import scipy.stats

        fair = _shares(name)
        counts = np.zeros(fair.size, dtype=np.int64)
        np.add.at(counts, np.asarray(CLASSES[name]), tally.numbers)
        if tally.spins < LEAST_SPINS[name]:
            return _too_few(name, f"expected counts under {MIN_EXPECTED}", LEAST_SPINS[name])
        result = scipy.stats.chisquare(counts, tally.spins * fair)
        p = float(result.pvalue)
        reading = _reading(p, tally.spins, SPINS_FOR_POWER[name], ONE_NUMBER)
        return FairnessTest(name, float(result.statistic), p, reading)

    return test


def _consecutive(tally: _Tally) -> FairnessTest:
    import numpy as np
    import scipy.stats

    table = tally.dozen_pairs
    least = LEAST_SPINS[CONSECUTIVE]
    rows, columns = table.sum(axis=1), table.sum(axis=0)
    expected = np.outer(rows, columns) / max(int(table.sum()), 1)
    if tally.spins < least or expected.min() < MIN_EXPECTED:
        return _too_few(CONSECUTIVE, f"expected counts under {MIN_EXPECTED}", least)
    result = scipy.stats.chi2_contingency(table, correction=False)
    bias = f"a dozen followed by itself {SAME_DOZEN:.0%} of the time (a third when fair)"
    p = float(result.pvalue)
    reading = _reading(p, tally.spins, SPINS_FOR_POWER[CONSECUTIVE], bias)
    return FairnessTest(CONSECUTIVE, float(result.statistic), p, reading)


def _runs_z(reds: Counts, blacks: Counts, changes: Counts) -> npt.NDArray[np.float64]:
    """The runs test's z of each file of `reds` and `blacks` with `changes`
    of colour between consecutive ones (every file with both colours). In
    floats: the products of the counts outgrow 64-bit integers past some
    100,000 spins (and numpy 1's default integers on Windows are 32-bit)."""
    import numpy as np

    reds, blacks = np.asarray(reds, dtype=np.float64), np.asarray(blacks, dtype=np.float64)
    n = reds + blacks
    mean = 2 * reds * blacks / n + 1
    variance = 2 * reds * blacks * (2 * reds * blacks - n) / (n * n * (n - 1))
    return np.asarray((1 + changes - mean) / np.sqrt(variance), dtype=np.float64)


def _runs(tally: _Tally) -> FairnessTest:
    import scipy.stats

    reds, blacks = tally.reds, tally.blacks
    if min(reds, blacks) < MIN_COLOUR:
        least = LEAST_SPINS[RUNS]
        return _too_few(RUNS, f"fewer than {MIN_COLOUR} red or black spins", least)
    # Exact in Python's integers up to the last division.
    n = reds + blacks
    mean = 2 * reds * blacks / n + 1
    variance = 2 * reds * blacks * (2 * reds * blacks - n) / (n * n * (n - 1))
    z = (1 + tally.colour_changes - mean) / math.sqrt(variance)
    p = float(2 * scipy.stats.norm.sf(abs(z)))
    bias = f"a colour followed by itself {SAME_COLOUR:.0%} of the time (half when fair)"
    return FairnessTest(RUNS, z, p, _reading(p, tally.spins, SPINS_FOR_POWER[RUNS], bias))


TESTS = (_counts_test(NUMBERS), _counts_test(DOZENS), _counts_test(COLUMNS), _consecutive, _runs)
NAMES = (NUMBERS, DOZENS, COLUMNS, CONSECUTIVE, RUNS)


# The power figures, by simulation: files of a wheel with the test's bias
# (for the counts tests one number at 2/37; for the consecutive dozens a
# dozen followed by itself at SAME_DOZEN; for the runs a colour followed by
# itself at SAME_COLOUR, the other tests' numbers fair), each test's
# statistic of each file, and the share of the files it finds (p < ALPHA).
POWER_FILES = 20_000  # files a point: the power to about 0.006 (95 %)
POWER_SEED = 37
_BATCH = 2_000  # files simulated at a time, a few megabytes
# What spins_for_power gives with its defaults (some seconds of work), as the
# readings name it; the tests check that they agree. The noncentral
# chi-squared approximation promises the bias sooner: at 951 spins for the 37
# numbers, where the test finds it in 74 % of the files, 6,783 for the
# dozens and the columns, 615 (77 %) for the consecutive dozens; the normal
# one of the runs test, 807, holds.
SPINS_FOR_POWER = {
    NUMBERS: 1_080,
    DOZENS: 6_840,
    COLUMNS: 6_840,
    CONSECUTIVE: 660,
    RUNS: 800,
}


def _found_by_counts(name: str, spins: int, files: int, rng: np.random.Generator) -> int:
    import numpy as np
    import scipy.stats

    fair = _shares(name) * spins
    counts = rng.multinomial(spins, _biased_shares(name), size=files)
    statistic = ((counts - fair) ** 2 / fair).sum(axis=1)
    return int(np.count_nonzero(statistic > scipy.stats.chi2.isf(ALPHA, fair.size - 1)))


def _chains(
    spins: int, files: int, same: float, kinds: int, rng: np.random.Generator
) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.int32], npt.NDArray[np.bool_]]:
    """Each file's non-zero spins as a chain of `kinds` (dozens or colours)
    that stays on its kind with chance `same` and else moves to any other
    alike: the count of non-zero spins of each file, the kinds in rows, and
    which of them are spun (the first count of each row)."""
    import numpy as np

    coloured = rng.binomial(spins, 36 / 37, size=files)
    width = max(int(coloured.max()), 1)
    # A step of 0 stays; 1 .. kinds - 1 move, each with (1 - same) / (kinds - 1).
    u = rng.random((files, width - 1), dtype=np.float32)
    steps = np.zeros((files, width), dtype=np.int32)
    steps[:, 0] = rng.integers(0, kinds, size=files)  # the first spin's kind
    for k in range(1, kinds):
        steps[:, 1:] += u >= np.float32(same + (k - 1) * (1 - same) / (kinds - 1))
    chain = np.cumsum(steps, axis=1, dtype=np.int32) % kinds
    spun = np.arange(width) < coloured[:, None]
    return coloured, chain, spun


def _found_by_consecutive(spins: int, files: int, rng: np.random.Generator) -> int:
    import numpy as np
    import scipy.stats

    if spins < LEAST_SPINS[CONSECUTIVE]:
        return 0
    _, chain, spun = _chains(spins, files, SAME_DOZEN, 3, rng)
    pair = chain[:, :-1] * 3 + chain[:, 1:] + 9 * np.arange(files)[:, None]
    table = np.bincount(pair[spun[:, 1:]], minlength=9 * files).reshape(files, 3, 3)
    rows, columns = table.sum(axis=2), table.sum(axis=1)
    total = np.maximum(table.sum(axis=(1, 2)), 1)
    expected = rows[:, :, None] * columns[:, None, :] / total[:, None, None]
    tested = expected.min(axis=(1, 2)) >= MIN_EXPECTED
    with np.errstate(divide="ignore", invalid="ignore"):
        statistic = ((table - expected) ** 2 / expected).sum(axis=(1, 2))
    found = tested & (statistic > scipy.stats.chi2.isf(ALPHA, 4))
    return int(np.count_nonzero(found))


def _found_by_runs(spins: int, files: int, rng: np.random.Generator) -> int:
    import numpy as np
    import scipy.stats

    coloured, chain, spun = _chains(spins, files, SAME_COLOUR, 2, rng)
    reds = (chain.astype(bool) & spun).sum(axis=1)
    blacks = coloured - reds
    changes = ((chain[:, 1:] != chain[:, :-1]) & spun[:, 1:]).sum(axis=1)
    tested = np.minimum(reds, blacks) >= MIN_COLOUR
    with np.errstate(divide="ignore", invalid="ignore"):
        z = _runs_z(reds, blacks, changes)
    found = tested & (np.abs(z) > scipy.stats.norm.isf(ALPHA / 2))
    return int(np.count_nonzero(found))


def simulated_power(
    name: str, spins: int, *, files: int = POWER_FILES, seed: int = POWER_SEED
) -> tuple[float, float]:
    """The share of `files` simulated files of `spins` spins in which the
    test `name` finds its bias (p < ALPHA), and the half-width of its 95 %
    interval. The same arguments give the same figure."""
    import numpy as np

    # Seeded by the spins, not the test: the dozens and the columns, alike
    # on this wheel, get the same figure.
    rng = np.random.default_rng([seed, spins])
    found = 0
    for start in range(0, files, _BATCH):
        batch = min(_BATCH, files - start)
        if name == CONSECUTIVE:
            found += _found_by_consecutive(spins, batch, rng)
        elif name == RUNS:
            found += _found_by_runs(spins, batch, rng)
        elif spins >= LEAST_SPINS[name]:
            found += _found_by_counts(name, spins, batch, rng)
    power = found / files
    return power, 1.959963984540054 * math.sqrt(power * (1 - power) / files)


def spins_for_power(name: str, *, files: int = POWER_FILES, seed: int = POWER_SEED) -> int:
    """The fewest spins, to three significant figures (the simulation's own
    precision is about 1 %), at which the test `name` finds its bias with
    power POWER by simulated_power: doubled from 64 spins until it does,
    then halved in between."""
    high = 64
    while simulated_power(name, high, files=files, seed=seed)[0] < POWER:
        high *= 2
    step = max(10, 10 ** (len(str(high // 2)) - 3))
    # In steps: the power falls short at `low` steps and reaches POWER at `high`.
    low, high = high // 2 // step if high > 64 else 0, -(-high // step)
    while high - low > 1:
        middle = (low + high) // 2
        if simulated_power(name, middle * step, files=files, seed=seed)[0] >= POWER:
            high = middle
        else:
            low = middle
    return high * step
