"""The fairness tests of recorded spins: p-values uniform over fair files, a
biased wheel found at the sample size the readings name, readings that fit
the evidence, and small samples that give no p-value."""

import math
import random
from array import array

import numpy as np
import pytest
import scipy.stats

from tessaro_planner.spins import fairness
from tessaro_planner.spins.fairness import RED, FairnessTest, fairness_lines, fairness_tests

NAMES = [
    "the 37 numbers",
    "dozens and zero",
    "columns and zero",
    "consecutive dozens",
    "runs of red and black",
]


def by_name(spins):
    return {test.name: test for test in fairness_tests(spins)}


def test_p_values_are_uniform_over_fair_files():
    # 300 files of 1000 spins from the interpreter's own generator: each
    # test's p-values spread evenly over 0..1 (a wrong share, a wrong
    # degree of freedom or a wrong variance would pile them up).
    p_values = {name: [] for name in NAMES}
    for seed in range(300):
        rng = random.Random(seed)
        spins = [rng.randint(0, 36) for _ in range(1000)]
        for test in fairness_tests(spins):
            p_values[test.name].append(test.p_value)
    for name, values in p_values.items():
        assert scipy.stats.kstest(values, "uniform").pvalue > 0.001, name


def biased_files(files, spins, seed):
    """Files from a wheel that gives 17 a chance of 2/37 and the other
    numbers the rest alike."""
    shares = np.full(37, (1 - 2 / 37) / 36)
    shares[17] = 2 / 37
    return np.random.default_rng(seed).choice(37, size=(files, spins), p=shares)


def needed_spins(name):
    """The sample size that the test's reading names, read off the first of
    some fair files in which it sees no sign of bias."""
    for seed in range(20):
        rng = random.Random(seed)
        reading = by_name([rng.randint(0, 36) for _ in range(400)])[name].reading
        if reading.startswith("no sign of bias"):
            return int(reading.split("about ")[1].split(" spins")[0].replace(",", ""))
    raise AssertionError(f"no fair file without a sign of bias for {name}")


# Files of the biases the power figures are about, drawn here as whole spin
# files (the module simulates only what each test reads of them), and the
# share of the files in which scipy's tests find the bias (p < 0.05).
BIASED_WHEEL = np.array([17] * 72 + [n for n in range(37) if n != 17 for _ in range(35)])


def one_number_at_2_37(files, spins, rng):
    # 72 of 1,332 equal chances for 17 (2/37), 35 for each other number.
    return BIASED_WHEEL[rng.integers(0, BIASED_WHEEL.size, size=(files, spins))]


def chained(files, spins, rng, same, kinds):
    """Spin files whose non-zero spins (36 in 37) follow a chain of dozens
    (kinds 3) or colours (kinds 2) that stays on its kind with chance `same`
    and else moves to any other alike; each number uniform within its kind."""
    members = (
        [list(range(1 + 12 * d, 13 + 12 * d)) for d in range(3)]
        if kinds == 3
        else [[n for n in range(1, 37) if n not in RED], list(RED)]
    )
    u = rng.random((files, spins))
    step = sum((u >= same + k * (1 - same) / (kinds - 1)).astype(int) for k in range(kinds - 1))
    kind = (rng.integers(0, kinds, size=(files, 1)) + np.cumsum(step, axis=1)) % kinds
    number = np.array(members)[kind, rng.integers(0, len(members[0]), size=(files, spins))]
    # The k-th non-zero spin of a file takes the chain's k-th kind.
    zero = rng.random((files, spins)) < 1 / 37
    order = np.cumsum(~zero, axis=1) - 1
    return np.where(zero, 0, np.take_along_axis(number, np.maximum(order, 0), axis=1))


def found_by_counts(classes):
    def found(files):
        counts = np.stack([np.bincount(classes[f], minlength=classes.max() + 1) for f in files])
        fair = np.bincount(classes) / 37 * files.shape[1]
        return scipy.stats.chisquare(counts, fair, axis=1).pvalue < 0.05

    return found


def found_by_consecutive(files):
    tables, expected = [], []
    for file in files:
        dozens = (file[file > 0] - 1) // 12
        table = np.bincount(dozens[:-1] * 3 + dozens[1:], minlength=9).reshape(3, 3)
        tables.append(table.ravel())
        expected.append(np.outer(table.sum(1), table.sum(0)).ravel() / table.sum())
    # The contingency table's test: chi-squared against the margins, 4 degrees of freedom.
    return scipy.stats.chisquare(tables, expected, ddof=4, axis=1).pvalue < 0.05


def found_by_runs(files):
    found = []
    for file in files:
        red = np.isin(file[file > 0], RED)
        r, b = int(red.sum()), int((~red).sum())  # exact: numpy 1 on Windows sums in 32 bits
        n = r + b
        runs = 1 + np.count_nonzero(red[1:] != red[:-1])
        mean, var = 2 * r * b / n + 1, 2 * r * b * (2 * r * b - n) / (n * n * (n - 1))
        found.append(2 * scipy.stats.norm.sf(abs(runs - mean) / math.sqrt(var)) < 0.05)
    return np.array(found)


CLASSES_OF = {
    "the 37 numbers": np.arange(37),
    "dozens and zero": np.array([0] + [(n - 1) // 12 + 1 for n in range(1, 37)]),
    "columns and zero": np.array([0] + [(n - 1) % 3 + 1 for n in range(1, 37)]),
}
POWER_CASES = [
    # the test, its files, how many, and what finds the bias in one
    *[
        (name, one_number_at_2_37, files, found_by_counts(CLASSES_OF[name]))
        for name, files in (
            ("the 37 numbers", 20_000),
            ("dozens and zero", 4_000),
            ("columns and zero", 4_000),
        )
    ],
    (
        "consecutive dozens",
        lambda f, s, rng: chained(f, s, rng, 0.4, 3),
        20_000,
        found_by_consecutive,
    ),
    ("runs of red and black", lambda f, s, rng: chained(f, s, rng, 0.55, 2), 20_000, found_by_runs),
]


@pytest.mark.parametrize("name, files_of, files, found", POWER_CASES)
def test_a_biased_wheel_shows_four_times_in_five_at_the_spins_the_reading_names(
    name, files_of, files, found
):
    # The power figure against scipy's tests on whole simulated files: at
    # the spins the reading names, the bias shows (p < 0.05) in 80 % of
    # them, within the 95 % interval of these files and the 1 % or so to
    # which the figure is found. The approximations' figures fail here (at
    # 951 spins the 37 numbers find one number at 2/37 in 74 % of the files).
    spins = needed_spins(name)
    rng = np.random.default_rng(NAMES.index(name))
    shown = np.concatenate(
        [found(files_of(min(2_000, files - at), spins, rng)) for at in range(0, files, 2_000)]
    )
    half = 1.96 * math.sqrt(0.8 * 0.2 / files)
    assert abs(shown.mean() - 0.8) < half + 0.01, shown.mean()


@pytest.mark.parametrize("name", NAMES)
def test_the_readings_figures_are_the_simulations(name):
    # The table the readings name is what the search over simulated power
    # finds; within 1 % of it, as numpy does not promise its draws unchanged
    # from one version to the next.
    spins = fairness.spins_for_power(name)
    assert abs(spins - fairness.SPINS_FOR_POWER[name]) <= 0.01 * spins
    assert needed_spins(name) == fairness.SPINS_FOR_POWER[name]
    power, half = fairness.simulated_power(name, spins)
    assert power >= 0.8 and half < 0.006


def test_a_biased_wheel_reads_unlikely_at_5000_spins():
    for file in biased_files(50, 5000, 2):
        test = by_name(file)["the 37 numbers"]
        assert test.p_value < 0.001
        assert test.reading.startswith("unlikely on a fair wheel (p = ")
        assert test.reading.endswith("): a sign of bias or of a recording fault")


def alternating_colours(count):
    black = [n for n in range(1, 37) if n not in RED]
    return [RED[i % 18] if i % 2 == 0 else black[i % 18] for i in range(count)]


EVEN = [n for _ in range(30) for n in random.Random(4).sample(range(37), 37)]  # each 30 times
CASES = [
    # spins, the test, what its reading says
    ([17] * 2000, "the 37 numbers", "unlikely on a fair wheel"),
    ([0, 5, 17, 30] * 500, "dozens and zero", "unlikely on a fair wheel"),
    ([0, 1, 2, 3, 0, 4, 5, 6] * 250, "columns and zero", "unlikely on a fair wheel"),
    (sorted(EVEN), "consecutive dozens", "unlikely on a fair wheel"),
    (alternating_colours(2000), "runs of red and black", "unlikely on a fair wheel"),
    (
        EVEN,
        "the 37 numbers",
        "no sign of bias; a bias of one number at 2/37 shows four times in five by about 1,080",
    ),
    (EVEN[:370], "the 37 numbers", "no sign of bias at this sample size; a bias of one number"),
]


@pytest.mark.parametrize("spins, name, reading", CASES)
def test_each_test_reads_what_the_spins_show(spins, name, reading):
    test = by_name(spins)[name]
    assert test.reading.startswith(reading)
    assert not math.isnan(test.p_value)


def test_even_counts_are_a_perfect_fit():
    test = by_name(EVEN[:370])["the 37 numbers"]
    assert (test.statistic, test.p_value) == (0.0, 1.0)


def test_the_runs_test_counts_runs_against_the_fair_mean():
    # Ten reds, then ten blacks (zeros left out): 2 runs against a mean of
    # 11 and a variance of 2*10*10*(200-20)/(20**2*19).
    black = [n for n in range(1, 37) if n not in RED]
    test = by_name(list(RED[:10]) + [0, 0] + black[:10])["runs of red and black"]
    assert test.statistic == pytest.approx(-9 / math.sqrt(36000 / 7600))
    assert test.p_value == pytest.approx(2 * scipy.stats.norm.sf(9 / math.sqrt(36000 / 7600)))


def test_the_runs_test_holds_at_millions_of_spins():
    # A million spins of each colour, with 2,000 changes of colour more than
    # a fair wheel's mean: the variance's product of counts is far past
    # 2**63 there, and z is still 2,000 over its square root.
    reds, blacks = 1_000_000, 1_000_000
    n = reds + blacks
    mean = 2 * reds * blacks / n + 1
    variance = 2 * reds * blacks * (2 * reds * blacks - n) / (n * n * (n - 1))
    changes = np.array([mean - 1 + 2000])
    z = fairness._runs_z(np.array([reds]), np.array([blacks]), changes)
    assert z[0] == pytest.approx(2000 / math.sqrt(variance))


@pytest.mark.parametrize(
    "count, small",
    [
        (0, set(NAMES)),
        (15, set(NAMES)),
        (40, set(NAMES) - {"runs of red and black"}),
        (100, {"the 37 numbers", "dozens and zero", "columns and zero"}),
        (200, set()),
    ],
)
def test_a_small_sample_says_so_instead_of_a_p_value(count, small):
    rng = random.Random(count)
    tests = by_name([rng.randint(0, 36) for _ in range(count)])
    for name, test in tests.items():
        assert math.isnan(test.p_value) == (name in small), name
        assert test.reading.startswith("too few spins for this test") == (name in small)


def test_the_lines_are_a_header_and_one_per_test():
    rng = random.Random(9)
    spins = array("B", [rng.randint(0, 36) for _ in range(1200)])
    lines = fairness_lines(spins)
    assert lines[0] == "Are the spins fair? 1,200 spins against a fair single-zero wheel:"
    assert len(lines) == 1 + len(NAMES)
    for line, test in zip(lines[1:], fairness_tests(spins)):
        assert line.startswith(f"  {test.name}: ") and line.endswith(test.reading)
        assert f"p = {test.p_value:.4f}" in line and "\n" not in line
    assert all(type(test) is FairnessTest for test in fairness_tests(spins))


@pytest.mark.parametrize("spins, bad", [([1, 37], "37"), ([-1], "-1")])
def test_a_number_off_the_wheel_is_refused(spins, bad):
    with pytest.raises(ValueError, match=f"^a spin is a number from 0 to 36, not {bad}$"):
        fairness_tests(spins)


@pytest.mark.parametrize("chunk", [1, 2, 7, 1000])
def test_the_figures_do_not_depend_on_where_the_counting_chunks_end(monkeypatch, chunk):
    # Zeros in runs (at chunk ends among them), so that pairs of dozens and
    # changes of colour span chunks and zeros; as a list and as bytes.
    rng = random.Random(3)
    spins = [0 if rng.random() < 0.2 else rng.randint(1, 36) for _ in range(3000)]
    whole = fairness_tests(spins)
    monkeypatch.setattr(fairness, "CHUNK", chunk)
    assert fairness_tests(spins) == whole
    assert fairness_tests(array("B", spins)) == whole
