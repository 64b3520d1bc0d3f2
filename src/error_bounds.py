#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Adds up the error bounds argued in the comments of the correctly rounded
sine (sine_fast_path.h, sine_second_stage.h) and of exp2 and log2
(exp_log.cpp), and checks every total they state.

Each argument's total line in the sources lists its terms, their sum and the
bound stated for the error, e.g. "The total δ is below 2^-69.19 + ... =
2^-67.72 < 2^-67.7 |y|". This script holds the same terms, each a name and a
bound as an mpmath expression of the comment's derivation, and checks that

- the comment lists the same terms in the same order, each written as its
  expression's value rounded up at the digits written (2^-69.19 for
  7 * 2^-72 = 2^-69.1926), so that a term edited in one place only fails;
- the written sum is the sum of the written terms, rounded up likewise;
- the stated bound is at least that sum and within the tolerance of the
  rounding test that relies on it, computed from the test's factor c as it
  stands in the code: δ < 2^-54 (1 - 1/(c (1 - u))) / (1 + 2^-52);
- every other place that quotes the bound or the tolerance (the other
  comments, docs/exact-sine.md) quotes the same figure;
- the intermediate facts that the terms use (|U| < 2^-19, the weight of the
  inner terms, ...) hold.

It prints each term with the log2 of its bound, the sums and the tolerances,
and exits with 1 on the first argument that does not add up.

    python3 src/error_bounds.py [SOURCE_ROOT]

Needs mpmath (Debian: python3-mpmath), as the tables' generators do; without
it, it exits with 77 (skipped), or with 1 under CI=true.
"""

import math
import os
import re
import sys

try:
    from mpmath import mp, mpf, log, sin, cos, pi, factorial, floor, ceil
except ImportError:
    # CMake's python3 may lack mpmath where Debian's has it, as the tables'
    # check (tests/check_table.sh) allows for.
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") \
            and os.access("/usr/bin/python3", os.X_OK):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("error_bounds.py needs mpmath (Debian: python3-mpmath)", file=sys.stderr)
    sys.exit(1 if os.environ.get("CI") == "true" else 77)

mp.prec = 200

u = mpf(2) ** -53
TWO = mpf(2)


def p2(x):
    """2^x, with a Python float x read as the decimal it is written as."""
    if isinstance(x, float):
        x = mpf(repr(x))
    return TWO ** x


def log2(x):
    return log(x, 2)


# The sine's reduced argument: |t| <= 2^-9 (1 + 2^-40), t^2 <= T2.
TMAX = p2(-9) * (1 + p2(-40))
T2 = TMAX ** 2
# |rl| <= u|rh| + |k H3| with |rh| <= π/4 (1 + 2^-49) and |k H3| <= 2^-103.8.
RL = u * pi / 4 * (1 + p2(-49)) + p2(-103.8)
# exp2's reduced argument s = r ln 2: |s| <= ln(2)/128.
S_MAX = log(2) / 128
LOG2E = 1 / log(2)


class Term:
    def __init__(self, name, bound, count=1):
        self.name = name
        self.bound = mpf(bound)
        self.count = count


class Argument:
    """An error bound: its terms, where its total line stands, the rounding
    test that relies on it and the places that quote it.

    pattern: a regular expression over the file's comment text (lines
      joined) with groups terms, sum and total (and optionally total_pow,
      the total as a power of two where it is written in units).
    unit: the unit of the written terms, None where they are powers of two.
    divisor: the written sum is absolute and the bound relative to |y| >=
      divisor.
    quotes: (file, text) pairs that must appear, {total} standing for the
      stated bound as the total line writes it.
    tolerance_quotes: (file, prefix, decimals): prefix followed by the
      tolerance rounded down at that many decimals.
    """

    def __init__(self, name, file, pattern, terms, factor, unit=None,
                 divisor=1, quotes=(), tolerance_quotes=(), facts=()):
        self.name = name
        self.file = file
        self.pattern = pattern
        self.terms = terms
        self.factor = factor
        self.unit = unit
        self.divisor = mpf(divisor)
        self.quotes = quotes
        self.tolerance_quotes = tolerance_quotes
        self.facts = facts


# Each fact: a statement and the two sides of "<=".
def fact(statement, lhs, rhs):
    return (statement, mpf(lhs), mpf(rhs))


def sine_fast_path():
    u_inner = ((2 + mpf("0.5") + mpf("0.75") + 1 + mpf("3.35") * T2 / 29)
               * (T2 / 24) / (mpf(1) / 2 - T2 / 24))
    v_inner = ((2 + mpf("0.125") + mpf("0.9375") + 1 + mpf("3.01") * T2 / 41)
               * (T2 / 120) / (mpf(1) / 6 - T2 / 120))
    terms = [
        Term("A U: U within (3.5 + 2^-19)u, |A| <= 2|y|, |U| < 2^-19",
             (mpf("3.5") + p2(-19)) * u * 2 * p2(-19)),
        Term("W rounded into W and into the low sum, |W| + |small| <= 2^-17.7",
             2 * u * p2(-17.7)),
        Term("the rounding of hi(A) U; lo(A) U, omitted", u * 2 * p2(-19), 2),
        Term("B V: V within (5.25 + 2^-20)u, |B V| <= 1.01|y| t^2/6",
             (mpf("5.25") + p2(-20)) * u * mpf("1.01") * T2 / 6),
        Term("th for t in V, rl's part u|rh| <= 3u|y|", u * 3 * T2 / 6),
        Term("the rounding of hi(B) V; lo(B) V, omitted",
             u * mpf("1.01") * T2 / 6, 2),
        Term("the neglected cosine term, |A| t^8/8!", 2 * TMAX ** 8 / factorial(8)),
        Term("the neglected sine term, |B t| t^8/9!",
             mpf("1.01") * TMAX ** 8 / factorial(9)),
        Term("the reduction: r within 2^-106 |r| + 2^-150, |r| >= 2^-54, |y| >= 0.9|r|",
             (p2(-106) + p2(-150) / p2(-54)) / mpf("0.9")),
        Term("the small terms' six roundings, below 2^-49.3|y| together",
             u * p2(-49.3), 6),
        Term("the table, u^2 (|A| + |B t|)", mpf("3.01") * u ** 2),
        Term("lo(B) rl, omitted", u * (3 * u + p2(-94.79))),
        Term("rl^2, left out of t2", RL ** 2 * (1 + mpf("1.02") / 6)),
        Term("rl's part k H3 in V", p2(-103.8) * TMAX * mpf("1.01") / 6),
        Term("the products of two errors", 8 * u * p2(-67)),
    ]
    pi_neighbours = []
    for k in (2, 4):
        target = k * pi / 2
        below = float(target)  # Python's float() of an mpf rounds to nearest
        if mpf(below) > target:
            below = math.nextafter(below, 0.0)
        pi_neighbours += [below, math.nextafter(below, math.inf)]
    least_sine = min(abs(sin(mpf(x))) for x in pi_neighbours)
    h3 = mpf(float.fromhex(read_constant("src/correct_sine_tables.inc", "kHalfPi3")))
    facts = [
        fact("|k H3| <= 2^-103.8", 4 * abs(h3), p2(-103.8)),
        fact("|U| = 1 - cos t < 2^-19", 1 - cos(TMAX), p2(-19)),
        fact("U's inner term: its 4.25u, at its weight 2^-21.58, the outer sum's"
             " excess over 0.5u and the products of errors, below 2^-19 u",
             u_inner + mpf("0.5") * (T2 / 12) / (1 - T2 / 12) + 4 * u, p2(-19)),
        fact("V's inner term: its 4.1u, at its weight 2^-22.32, with the same,"
             " below 2^-20 u",
             v_inner + mpf("0.75") * (T2 / 20) / (1 - T2 / 20) + 6 * u, p2(-20)),
        fact("|W| + |small| <= 2^-17.7",
             2 * p2(-19) + mpf("1.01") * T2 / 6 + p2(-49.3), p2(-17.7)),
        fact("the small terms together below 2^-49.3 |y|",
             (1 + p2(-17.7) + mpf("1.02") + 2 + 3 + mpf("1.02")) * u
             + p2(-103.8) / p2(-52.86), p2(-49.3)),
        fact("|sin x| >= 2^-52.86 at the doubles nearest π and 2π",
             p2(-52.86), least_sine),
        fact("|y| >= |S|/2 >= 2^-9.01 for even k and i != 0",
             p2(-9.01), sin(p2(-8)) / 2),
        fact("|rl|^2 <= 2^-106.69", RL ** 2, p2(-106.69)),
        fact("|t|^9/9! < 2^-90.45 |t|", TMAX ** 8 / factorial(9), p2(-90.45)),
        fact("t^8/8! < 2^-87.29", TMAX ** 8 / factorial(8), p2(-87.29)),
    ]
    return Argument(
        "sine, fast path", "src/sine_fast_path.h",
        r"The total δ is below (?P<terms>.+?) = (?P<sum>2\^-[\d.]+)"
        r" < (?P<total>2\^-[\d.]+) \|y\|",
        terms, ("src/sine_fast_path.h", "kRoundingTestFactor"),
        quotes=[("src/sine_fast_path.h", "it holds for δ < {total};"),
                ("src/sine_fast_path.h", "({total} against 2^-67.0,"),
                ("docs/exact-sine.md", "Its relative error is proven below {total};")],
        tolerance_quotes=[("src/sine_fast_path.h", "(1 + 2^-52) = ", 4)],
        facts=facts)


def sine_second_stage():
    w_error = p2(-78.1) * T2 + 5 * p2(-98.4)
    u_error = (T2 ** 5 / factorial(10) + p2(-95) * T2 + 4 * u * p2(-63.39)
               + u * p2(-72) + 6 * u ** 2 * p2(-19))
    v_error = (T2 ** 5 / factorial(11) + p2(-97.8) * T2 + 4 * p2(-119.3)
               + 4 * p2(-119.3) + 6 * u ** 2 * T2 / 6)
    h4 = mpf(float.fromhex(read_constant("src/correct_sine_tables.inc", "kHalfPi4")))
    h4_cost = max(2 * abs(h4) / abs(sin(mpf(float(pi)))),
                  4 * abs(h4) / abs(sin(mpf(float(2 * pi)))))
    terms = [
        Term("the table, u^2 (|A| + |B t|)", mpf("3.01") * u ** 2),
        Term("the reduction: u|t1| <= u^2 |t0|, |t| <= 1.001|y|; the rest"
             " below 2^-150|y|", mpf("1.001") * u ** 2 + p2(-150)),
        Term("B t's cross terms: lo(B) t1 omitted, two products and a sum",
             5 * mpf("1.001") * u ** 2),
        Term("the low sum's seven roundings",
             sum(mpf(x) for x in ("0.002", "0.002", "1.02", "2.03", "4.04",
                                  "6.09", "9.12")) * u ** 2),
        Term("A U: U within 2^-111.1, |A| <= 2|y|", 2 * p2(-111.1)),
        Term("B V: V within 2^-113.9 |t|, |B t| <= 1.01|y|",
             mpf("1.01") * p2(-113.9)),
        Term("the cross terms of A U and B V",
             (4 * 2 * p2(-63.39) + 4 * mpf("1.01") * p2(-66.2)) * u),
        Term("the products of two errors, 10u of each term at most",
             32 * 10 * u * u ** 2),
    ]
    facts = [
        fact("W within 2^-95", w_error, p2(-95)),
        fact("U within 2^-111.1", u_error, p2(-111.1)),
        fact("V within 2^-113.9 |t|", v_error, p2(-113.9)),
        fact("|k H4| < 2^-157.8", 4 * abs(h4), p2(-157.8)),
        fact("leaving k H4 out would cost at most 0.99 u^2", h4_cost, mpf("0.99") * u ** 2),
        fact("q's five roundings or omissions, u |z c6| each, within 2^-78.1",
             5 * u * T2 / 720, p2(-78.1)),
        fact("|t| <= 1.001|y| for even k, i = 0", TMAX / sin(TMAX), mpf("1.001")),
        fact("|t| <= 1.001|y| for even k, i != 0",
             TMAX / sin(p2(-8) - TMAX), mpf("1.001")),
    ]
    return Argument(
        "sine, second stage", "src/sine_second_stage.h",
        r"In all: (?P<terms>.+?) = (?P<sum>[\d.]+) u\^2 < (?P<total>[\d.]+) u\^2"
        r" = (?P<total_pow>2\^-[\d.]+)\.",
        terms, ("src/sine_second_stage.h", "kSecondStageTestFactor"), unit=u ** 2,
        quotes=[("src/sine_second_stage.h", "error δ2 < {total} u^2 = {total_pow} "),
                ("src/sine_fast_path.h", "{total_pow} against 2^-99.0"),
                ("docs/exact-sine.md", "relative error proven below {total_pow},")],
        tolerance_quotes=[("src/sine_second_stage.h", "which holds while δ2 < ", 2)],
        facts=facts)


def exp2_fast_path():
    terms = [
        Term("C's five roundings, |C| < 2^-25.15, scaled by T < 2",
             2 * 5 * u * p2(-25.15)),
        Term("sh for s in C, s^2 sl/2, scaled by T", 2 * S_MAX ** 2 * p2(-60.4) / 2),
        Term("pl's rounding near C, scaled by T", 2 * u * (p2(-25.15) + p2(-59))),
        Term("the rounding of Th pl", u * 2 * (p2(-25.15) + p2(-59))),
        Term("Tl pl, omitted", p2(-53) * (p2(-25.15) + p2(-59))),
        Term("the low sum's four partial sums, below 2^-24", u * p2(-24), 4),
        Term("the terms after s^8, scaled by T", 2 * p2(-86)),
        Term("the table, 2^-106 T (1 + p) < 2^-106 2^(127/128)",
             p2(-106) * p2(mpf(127) / 128)),
        Term("the other roundings and omissions",
             2 * (3 * u * p2(-59.4) + p2(-113) + u * p2(-60.4) + u * p2(-62.2)
                  + u * p2(-67.8) + p2(-60.4) ** 2 / 2) + u * p2(-53) * p2(-7.5)),
    ]
    ln2_lo = mpf(float.fromhex(read_constant("src/exp_log_tables.inc", "kLn2Lo")))
    facts = [
        fact("|C| < 2^-25.15",
             S_MAX ** 3 * (mpf(1) / 6 + S_MAX / 24 + S_MAX ** 2 / 120 + S_MAX ** 3 / 600),
             p2(-25.15)),
        fact("|sl| <= 2^-61 + |r L| < 2^-60.4", p2(-61) + p2(-7) * abs(ln2_lo), p2(-60.4)),
        fact("|L| < 2^-55.2, so |r L| <= 2^-62.2", abs(ln2_lo), p2(-55.2)),
        fact("|sh sl| < 2^-67.8", S_MAX * p2(-60.4), p2(-67.8)),
        fact("2^(j/64 + r) >= 2^(-1/128) > 0.99", mpf("0.99"), p2(mpf(-1) / 128)),
    ]
    return Argument(
        "exp2, fast path", "src/exp_log.cpp",
        r"The total is below (?P<terms>.+?) = (?P<sum>2\^-[\d.]+) absolute, and"
        r" since 2\^\(j/64 \+ r\) >= 2\^\(-1/128\) > 0\.99, δ < (?P<total>2\^-[\d.]+)"
        r" relative",
        terms, ("src/exp_log.cpp", "kExpTestFactor"), divisor="0.99",
        quotes=[("docs/exact-sine.md", "{total} (exp2)")],
        tolerance_quotes=[("src/exp_log.cpp", "c = 1 + 2^-13, RN(yh + RN(yl c)) == yh"
                           " proves RN(y) = yh whenever δ < ", 4)],
        facts=facts)


def log2_fast_path():
    terms = [
        Term("the cubic term's 6u, |z^3 Q| <= 2^-17.58|z|, E|z| <= 1.01|y|",
             6 * u * p2(-17.58) * mpf("0.7") * LOG2E),
        Term("the rounding of Eh pl and four sums at E|pl| <= 2^-17.56|y|",
             u * p2(-17.56), 5),
        Term("z^3 zl, which the correction hi zl leaves",
             p2(-24) * u / (1 - p2(-8)) * mpf("0.7") * LOG2E),
        Term("the terms after z^10", p2(-83) * mpf("0.7") * LOG2E),
        Term("the other roundings and the tables' errors",
             (6 * mpf("1.01") + mpf("8.02") + 4) * u ** 2),
    ]
    facts = [
        fact("E|z| <= 0.7 log2(e)|y| <= 1.01|y|", mpf("0.7") * LOG2E, mpf("1.01")),
        fact("|z^2 Q(z)| <= 2^-17.58 for |z| <= 2^-8",
             p2(-16) * (mpf(1) / 3 + p2(-8) / 4 + p2(-16) / 5 + p2(-24) / 6 + p2(-32)),
             p2(-17.58)),
        fact("E|pl| and the low sums' partial sums below 2^-17.56|y|",
             mpf("0.7") * LOG2E * (p2(-17.58) + 3 * p2(-52)) + 2 * u, p2(-17.56)),
    ]
    return Argument(
        "log2, fast path", "src/exp_log.cpp",
        r"The total δ is below (?P<terms>.+?) = (?P<sum>2\^-[\d.]+)"
        r" < (?P<total>2\^-[\d.]+):",
        terms, ("src/exp_log.cpp", "kLogTestFactor"),
        quotes=[("docs/exact-sine.md", "{total} (log2)")],
        tolerance_quotes=[("src/exp_log.cpp", "with c = 1 + 2^-11 it proves it whenever δ < ", 4)],
        facts=facts)


ROOT = "."


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def read_constant(path, name):
    match = re.search(name + r" = (-?0x[0-9a-fA-F.]+p[-+]?\d+);", read(path))
    if not match:
        fail(f"{path}: no constant {name}")
    return match.group(1)


def comment_text(path):
    """The file's text with its lines joined: a C++ file's comments alone
    (a line of code breaks the text), a document's lines as they are."""
    lines = read(path).split("\n")
    if not path.endswith((".h", ".cpp")):
        return " ".join(line.strip() for line in lines)
    parts = []
    for line in lines:
        stripped = line.strip()
        if stripped.startswith("//"):
            parts.append(stripped[2:].strip())
        else:
            parts.append("\n")
    return " ".join(parts)


def fail(message):
    print("error_bounds.py: " + message, file=sys.stderr)
    sys.exit(1)


def decimals(text):
    return len(text.split(".")[1]) if "." in text else 0


def rounded_up(x, places):
    scale = mpf(10) ** places
    return ceil(x * scale - mpf(10) ** -30) / scale


def rounded_down(x, places):
    scale = mpf(10) ** places
    return floor(x * scale + mpf(10) ** -30) / scale


def written(x, places):
    """x as a decimal with `places` digits after the point."""
    return f"{float(x):.{places}f}" if places else str(int(x))


def parse_value(piece, unit):
    """A written term: (count, bound, the figure written, its value in the
    written scale: the exponent of 2, or the number of units)."""
    piece = re.sub(r"\s*\([^()]*\)", "", piece).strip()
    if unit is None:
        match = re.fullmatch(r"(?:(\d+) \* )?2\^(-?\d+(?:\.\d+)?)", piece)
        if not match:
            return None
        count = int(match.group(1) or 1)
        figure = match.group(2)
        return count, count * p2(mpf(figure)), figure
    match = re.fullmatch(r"\d+(?:\.\d+)?", piece)
    if not match:
        return None
    return 1, mpf(piece) * unit, piece


def scale_of(bound, unit):
    return log2(bound) if unit is None else bound / unit


def check(argument):
    print(f"{argument.name} ({argument.file}):")
    text = comment_text(argument.file)
    found = re.findall(argument.pattern, text)
    if len(found) != 1:
        fail(f"{argument.file}: the total line of {argument.name} not found once"
             f" (pattern {argument.pattern!r})")
    match = re.search(argument.pattern, text)
    pieces = match.group("terms").split(" + ")
    if len(pieces) != len(argument.terms):
        fail(f"{argument.name}: the comment lists {len(pieces)} terms, this script"
             f" {len(argument.terms)}")
    written_sum = mpf(0)
    for piece, term in zip(pieces, argument.terms):
        parsed = parse_value(piece, argument.unit)
        if parsed is None:
            fail(f"{argument.name}: cannot read the term {piece!r}")
        count, bound, figure = parsed
        each = term.bound
        expected = rounded_up(scale_of(each, argument.unit), decimals(figure))
        if count != term.count or mpf(figure) != expected:
            want = written(expected, decimals(figure))
            if argument.unit is None:
                want = ("" if term.count == 1 else f"{term.count} * ") + "2^" + want
            fail(f"{argument.name}: the term {piece!r} ({term.name}) should read"
                 f" {want!r}: its bound is {nice(each, argument.unit)}")
        written_sum += bound
        times = "" if term.count == 1 else f"{term.count} *"
        print(f"  {times:>4} {nice(each, argument.unit):>12}  {term.name}")
    figure = match.group("sum")
    if argument.unit is None:
        figure = figure[2:]
    expected = rounded_up(scale_of(written_sum, argument.unit), decimals(figure))
    if mpf(figure) != expected:
        fail(f"{argument.name}: the sum reads {match.group('sum')!r}; the written"
             f" terms add up to {nice(written_sum, argument.unit)}")
    total_text = match.group("total")
    if argument.unit is None:
        total = p2(mpf(total_text[2:]))
    else:
        total = mpf(total_text) * argument.unit
        power = match.group("total_pow")
        if p2(mpf(power[2:])) < total or mpf(power[2:]) != rounded_up(
                log2(total), decimals(power)):
            fail(f"{argument.name}: {total_text} units is {nice(total, None)},"
                 f" not {power}")
    relative_sum = written_sum / argument.divisor
    factor_file, factor_name = argument.factor
    c = mpf(float.fromhex(read_constant(factor_file, factor_name)))
    tolerance = p2(-54) * (1 - 1 / (c * (1 - u))) / (1 + p2(-52))
    print(f"  the written terms add up to {nice(written_sum, argument.unit)}"
          + (f" absolute, {nice(relative_sum, None)} relative" if argument.divisor != 1 else "")
          + f"; stated {total_text}"
          + (" u^2" if argument.unit is not None else "")
          + f"; the rounding test ({factor_name} = {float(c).hex()}) tolerates"
          f" 2^{float(log2(tolerance)):.5f}")
    if not total >= relative_sum:
        fail(f"{argument.name}: the stated {total_text} is below the sum of its terms")
    if not total < tolerance:
        fail(f"{argument.name}: the stated {total_text} is not within the rounding"
             f" test's tolerance 2^{float(log2(tolerance)):.5f}")
    fields = {"total": total_text}
    if argument.unit is not None:
        fields["total_pow"] = match.group("total_pow")
    for path, quote in argument.quotes:
        quote = quote.format(**fields)
        if quote not in comment_text(path):
            fail(f"{path}: does not quote {argument.name}'s bound as {quote!r}")
    for path, prefix, places in argument.tolerance_quotes:
        quote = prefix + "2^" + written(rounded_down(log2(tolerance), places), places)
        if quote not in comment_text(path):
            fail(f"{path}: does not quote {argument.name}'s tolerance as {quote!r}")
    for statement, lhs, rhs in argument.facts:
        if not lhs <= rhs:
            fail(f"{argument.name}: it does not hold that {statement}"
                 f" ({nice(lhs, None)} > {nice(rhs, None)})")
        print(f"  holds: {statement}")


def nice(x, unit):
    if unit is not None:
        return f"{float(x / unit):.5f} u^2"
    return f"2^{float(log2(x)):.4f}"


def main():
    global ROOT
    if len(sys.argv) > 1:
        ROOT = sys.argv[1]
    else:
        ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    for make in (sine_fast_path, sine_second_stage, exp2_fast_path, log2_fast_path):
        check(make())
    print("every stated total is at least the sum of its terms and within its"
          " rounding test's tolerance")


if __name__ == "__main__":
    main()
