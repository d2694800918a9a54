"""A money value as a command-line option gives it, read alike by every tool
that takes one: the planner, its replay and the demo on the practice table.
An int when written as one, else a float, as the Host application passes
money values.

This module needs nothing beyond the standard library: the demo reads its
options with it before the package is installed, loading this file by its
path (practice/demo_options.py names it), so a move of it moves that too."""

from __future__ import annotations

import argparse
import math
from typing import Union

Number = Union[int, float]


def setting_value(text: str) -> Number:
    """A money setting or base unit as written: an int when written as one,
    else a float, infinite or NaN too. Whether a tool can work with it is
    for the settings' one rule each to say (settings/rules.py), in the words
    every tool uses."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None


def money(text: str) -> Number:
    """A money value as setting_value() reads it, finite."""
    value = setting_value(text)
    if isinstance(value, float) and not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"not a finite number: {text!r}")
    return value
