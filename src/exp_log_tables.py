#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes exp_log_tables.inc, the constants of the correctly rounded exp2 and log2.

Every constant is computed with mpmath at 5000 bits and rounded to double by
exact integer arithmetic (round to nearest, ties to even), so the output does
not depend on the machine's floating point:

- ln 2 and log2(e) as double-doubles (hi + lo, lo the remainder rounded);
- 2^(j/64), j = 0 .. 63, as double-doubles, exp2's table;
- for log2, 129 rows, row j for the significands m in [1, 2) nearest to
  1 + j/128: a factor c near 1/m (1 for j = 0 and 1/2 for j = 128, so that
  the rows around 1 and 2 add nothing), and -log2(c) (minus 1 from the row
  where m passes sqrt(2) on, where m/2 is used) as a double-double;
- the Taylor coefficients of exp and of log(1 + z), rounded;
- ln 2 and log2(e) in fixed point, as 32-bit words (one integer word, then
  the fraction, truncated), for the multi-word stage.

It also checks the facts that the error bounds in exp_log.cpp rest on (the
size of the reduced arguments and of the neglected Taylor terms), and stops
if one does not hold.

Run with a Python that has mpmath (Debian: python3-mpmath):
    python3 src/exp_log_tables.py > src/exp_log_tables.inc
"""

import sys

try:
    from mpmath import mp, mpf
except ImportError:
    sys.exit("exp_log_tables.py needs mpmath (Debian: python3-mpmath)")

mp.prec = 5000

EXP_ROWS_LOG2 = 6  # exp2's table: 2^(j/64)
LOG_ROWS_LOG2 = 7  # log2's table: the top 7 bits of the significand
FIXED_WORDS = 131  # 1 integer word + 130 fraction words: 4160 fraction bits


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
    if not condition:
        sys.exit("exp_log_tables.py: " + what)


def fixed_words(value):
    fraction_bits = 32 * (FIXED_WORDS - 1)
    fixed = int(mp.floor(value * mpf(2) ** fraction_bits))
    return [(fixed >> (32 * (FIXED_WORDS - 1 - j))) & 0xFFFFFFFF for j in range(FIXED_WORDS)]


def main():
    ln2 = mp.log(2)
    log2e = 1 / ln2
    ln2_hi, ln2_lo = double_double(ln2)
    log2e_hi, log2e_lo = double_double(log2e)
    check(abs(mpf(ln2_hi) + mpf(ln2_lo) - ln2) < mpf(2) ** -106 * ln2,
          "ln 2 as hi + lo is not within 2^-106 of it")
    check(abs(mpf(log2e_hi) + mpf(log2e_lo) - log2e) < mpf(2) ** -106 * log2e,
          "log2(e) as hi + lo is not within 2^-106 of it")

    # exp2: |r| <= 1/128, so |s| = |r ln 2| <= ln(2)/128 (plus slack for the
    # rounding of s), and the Taylor terms of exp(s) - 1 stop at s^8.
    s_max = ln2 / 2 ** (EXP_ROWS_LOG2 + 1) * (1 + mpf(2) ** -50)
    check(s_max < mpf(2) ** -7.5, "exp2: |s| is not below 2^-7.5")
    check(s_max ** 9 / mp.factorial(9) / (1 - s_max) < mpf(2) ** -86,
          "exp2: the terms after s^8 are not below 2^-86")

    # log2: row j (0 .. 128) serves the significands m within 1/256 of
    # 1 + j/128 (the rounded top bits), with a factor c near 1/(1 + j/128),
    # and the largest |z| = |m c - 1| of each row.
    rows = 1 << LOG_ROWS_LOG2
    sqrt2 = mp.sqrt(2)
    log_rows = []
    z_max = mpf(0)
    first_upper = None
    for j in range(rows + 1):
        low = 1 + (mpf(j) - mpf(1) / 2) / rows
        high = 1 + (mpf(j) + mpf(1) / 2) / rows
        if j == 0:
            c = 1.0
            low = mpf(1)
        elif j == rows:
            c = 0.5
            high = mpf(2)
        else:
            c = to_double(1 / (1 + mpf(j) / rows))
        upper = high > sqrt2
        if upper and first_upper is None:
            first_upper = j
        value = -mp.log(mpf(c), 2) - (1 if upper else 0)
        hi, lo = double_double(value) if value != 0 else (0.0, 0.0)
        check(abs(mpf(hi) + mpf(lo) - value) <= mpf(2) ** -106 * abs(value),
              f"log2: row {j} is not within 2^-106 of its value")
        z_max = max(z_max, abs(low * mpf(c) - 1), abs(high * mpf(c) - 1))
        log_rows.append((c, hi, lo))
    check(1 + (mpf(first_upper) - mpf(1) / 2) / rows <= sqrt2,
          "log2: the upper rows start above sqrt(2)")
    check(z_max <= mpf(2) ** -8, "log2: |z| exceeds 2^-8")
    # The neglected terms of log(1 + z) after z^10, relative to |z|.
    check(z_max ** 10 / 11 / (1 - z_max) < mpf(2) ** -83,
          "log2: the terms after z^10 are not below 2^-83 |z|")

    out = []
    emit = out.append
    emit("// SPDX-License-Identifier: MIT")
    emit("// Generated by exp_log_tables.py (mpmath, 5000 bits, every value rounded")
    emit("// to nearest by exact integer arithmetic). Do not edit.")
    emit("")
    emit("// ln 2 and log2(e) = 1/ln 2, each hi + lo within 2^-106 of its value.")
    emit(f"constexpr double kLn2Hi = {hexf(ln2_hi)};")
    emit(f"constexpr double kLn2Lo = {hexf(ln2_lo)};")
    emit(f"constexpr double kLog2eHi = {hexf(log2e_hi)};")
    emit(f"constexpr double kLog2eLo = {hexf(log2e_lo)};")
    emit("")
    emit("// exp(s) - 1 = s + s^2/2 + s^3 (kExp3 + s (kExp4 + ... + s kExp8)),")
    emit("// the coefficients 1/k! rounded.")
    for k in range(3, 9):
        emit(f"constexpr double kExp{k} = {hexf(to_double(1 / mp.factorial(k)))};")
    emit("// log(1 + z) = z - z^2/2 + z^3 (kLog3 + z (kLog4 + ... + z kLog10)),")
    emit("// the coefficients (-1)^(k+1)/k rounded.")
    for k in range(3, 11):
        emit(f"constexpr double kLog{k} = {hexf(to_double(mpf((-1) ** (k + 1)) / k))};")
    emit("")
    emit(f"constexpr int kExpRowsLog2 = {EXP_ROWS_LOG2};")
    emit("// Row j: 2^(j/64) as {hi, lo}, lo the remainder rounded.")
    emit("SYNTH_TABLE(double, kExp2Table[1 << kExpRowsLog2][2], {")
    for j in range(1 << EXP_ROWS_LOG2):
        hi, lo = double_double(mpf(2) ** (mpf(j) / (1 << EXP_ROWS_LOG2)))
        emit(f"    {{{hexf(hi)}, {hexf(lo)}}},")
    emit("});")
    emit("")
    emit(f"constexpr int kLogRowsLog2 = {LOG_ROWS_LOG2};")
    emit("// Rows from this one on take m/2 and add 1 to the exponent: the first")
    emit("// row whose significands reach above sqrt(2).")
    emit(f"constexpr int kLogFirstUpperRow = {first_upper};")
    emit("// Row j, for the significands m within 2^-8 of 1 + j/128 (in [1, 2)):")
    emit("// {c, hi, lo} with c = 1/(1 + j/128) rounded (1 and 1/2 on the end rows)")
    emit("// and hi + lo = -log2(c), minus 1 on the upper rows, within 2^-106 of its")
    emit("// value.")
    emit("SYNTH_TABLE(double, kLog2Table[(1 << kLogRowsLog2) + 1][3], {")
    for c, hi, lo in log_rows:
        emit(f"    {{{hexf(c)}, {hexf(hi)}, {hexf(lo)}}},")
    emit("});")
    emit("")
    emit("// ln 2 and log2(e) in fixed point, truncated: word 0 is the integer")
    emit("// part, word j (j >= 1) holds the bits of weight 2^(-32j+31) .. 2^(-32j).")
    emit(f"constexpr int kFixedWords = {FIXED_WORDS};")
    for name, value in (("kLn2Fixed", ln2), ("kLog2eFixed", log2e)):
        words = fixed_words(value)
        emit(f"SYNTH_TABLE(std::uint32_t, {name}[kFixedWords], {{")
        for j in range(0, FIXED_WORDS, 6):
            emit("    " + " ".join(f"0x{w:08x}U," for w in words[j:j + 6]))
        emit("});")
    print("\n".join(out))


if __name__ == "__main__":
    main()
