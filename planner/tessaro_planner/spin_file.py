"""A table's recorded spins read from a text file (spins/spin_file.py), by
the names the package gives them."""

from .spins.spin_file import SpinFileError, read_spins

__all__ = ["SpinFileError", "read_spins"]
