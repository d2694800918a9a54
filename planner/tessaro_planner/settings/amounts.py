"""How a money value is written for a user: in the tables, the charts, and
the messages of every tool that takes the money settings."""

from __future__ import annotations

import math
from decimal import Decimal

from .money_options import Number as Number

# From this size on, a money value is written in exponent form: its digits
# to the cent would be more than a reader takes in, and more than a float
# holds (1e+20, not 100,000,000,000,000,000,000).
EXPONENT_FROM = 10**15


def amount(value: Number) -> str:
    """A money value as a user reads it: with thousands separators and at
    most two decimals (1,234.5, 100, 0.01); in exponent form to six
    significant digits from EXPONENT_FROM on (1e+20, 1.23457e+16), and as
    such where it is not zero but would read 0 to the cent (1e-300, 0.001);
    inf and nan as Python writes them."""
    if isinstance(value, int):
        if abs(value) < EXPONENT_FROM:
            return f"{value:,}"
        # An int may be beyond every float: its exponent form by Decimal.
        mantissa, exponent = format(Decimal(value), ".5e").split("e")
        return f"{mantissa.rstrip('0').rstrip('.')}e{exponent}"
    if not math.isfinite(value):
        return str(float(value))
    if abs(value) >= EXPONENT_FROM:
        return f"{value:.6g}"
    text = f"{value:,.2f}".rstrip("0").rstrip(".")
    if value != 0 and text in ("0", "-0"):
        return f"{value:.6g}"
    return text
