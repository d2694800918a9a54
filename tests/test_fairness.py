"""The fairness tests of recorded spins: p-values uniform over fair files, a
biased wheel found at the sample size the readings name, readings that fit
the evidence, and small samples that give no p-value."""

import math
import random
from array import array

import numpy as np
import pytest
import scipy.stats

from tessaro_planner import fairness
from tessaro_planner.fairness import RED, FairnessTest, fairness_lines, fairness_tests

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


def needed_spins():
    """The sample size that the 37-number test's reading names."""
    reading = by_name([n for n in range(37) for _ in range(5)])["the 37 numbers"].reading
    return int(reading.split("about ")[1].split(" spins")[0].replace(",", ""))


def test_a_biased_wheel_shows_at_the_sample_size_the_reading_names():
    # The power figure: at the spins the reading names, one number at 2/37
    # shows (p < 0.05) four times in five.
    spins = needed_spins()
    assert 900 < spins < 1000
    found = [by_name(file)["the 37 numbers"].p_value < 0.05 for file in biased_files(300, spins, 1)]
    assert 0.72 < np.mean(found) < 0.88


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
        "no sign of bias; a bias of one number at 2/37 shows four times in five by about 951",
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
