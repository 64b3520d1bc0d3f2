# SPDX-License-Identifier: MIT
"""Rounding to doubles in exact arithmetic, for the tables' generators.

correct_sine_tables.py and exp_log_tables.py compute their constants with
mpmath at high precision and write each as the double (or double-double)
nearest it; this module holds that rounding once. Each generator sets
mp.prec itself before it computes.
"""

import os
import sys

try:
    from mpmath import mpf
except ImportError:
    sys.exit(os.path.basename(sys.argv[0]) + " needs mpmath (Debian: python3-mpmath)")

# The multi-word stages' fixed point: 1 integer word + 130 fraction words of
# 32 bits, 4160 fraction bits.
FIXED_WORDS = 131


def round_bits(x, bits):
    """x rounded to `bits` significant bits, to nearest with ties to even,
    returned as an exact mpf."""
    x = mpf(x)
    if x == 0:
        return mpf(0)
    negative, man, exp, _ = x._mpf_  # x = (-1)^negative * man * 2^exp, exactly
    sign = -1 if negative else 1
    man, exp = int(man), int(exp)
    excess = man.bit_length() - bits
    if excess > 0:
        quotient, remainder = divmod(man, 1 << excess)
        half = 1 << (excess - 1)
        if remainder > half or (remainder == half and quotient & 1):
            quotient += 1
        man, exp = quotient, exp + excess
    return sign * mpf(man) * mpf(2) ** exp


def to_double(x):
    """x rounded to the nearest double (normal range only), as a float."""
    r = round_bits(x, 53)
    value = float(r)  # exact: r has at most 53 significant bits
    assert mpf(value) == r
    return value


def hexf(value):
    return float.hex(value)


def double_double(x):
    hi = to_double(x)
    lo = to_double(x - mpf(hi)) if x != mpf(hi) else 0.0
    return hi, lo


def check(condition, what):
    """Stops the generator, naming it, where a property of its table fails."""
    if not condition:
        sys.exit(os.path.basename(sys.argv[0]) + ": " + what)
