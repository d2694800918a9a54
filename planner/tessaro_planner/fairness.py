"""Whether a table's recorded spins look like those of a fair single-zero
wheel (spins/fairness.py), by the names the package gives them."""

from .spins.fairness import FairnessTest, fairness_lines, fairness_tests

__all__ = ["FairnessTest", "fairness_lines", "fairness_tests"]
