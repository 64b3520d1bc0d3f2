// SPDX-License-Identifier: MIT
// The correctly rounded exp2 and log2: the special values, a fast path in
// double-double arithmetic with a proven error bound and a rounding test,
// and, for the inputs that the test leaves open (about one in 8000 for
// exp2, one in 2000 for log2), the exact multi-word stage
// (exp_log_multiword.cpp). Each fast path's argument stands above its code.
//
// Rounding mode: the fast paths assume rounding to nearest, ties to even,
// the C++ default; exponential_sweep, which calls them, runs under it
// whatever mode its caller has set (rounding.h).
//
// Notation as in sine_fast_path.h: u = 2^-53 is the unit roundoff, RN()
// rounding to nearest, |RN(a) - a| <= u|a|, y the exact result, and δ the
// error of the double-double (yh, yl) relative to |y|. The rounding test is
// the sine's (sine_fast_path.h, 5.): with c = 1 + 2^-13, RN(yh + RN(yl c))
// == yh proves RN(y) = yh whenever δ < 2^-67.0002; with c = 1 + 2^-11 it
// proves it whenever δ < 2^-65.0008 (the same argument: δ < 2^-54 (1 -
// 1/(c (1 - u))) / (1 + 2^-52)). Neither 2^x (x not a whole number) nor
// log2 x (x not a power of two) is ever a midpoint between two doubles, nor
// a double: 2^(p/q) with p/q in lowest terms and q > 1 is irrational, and
// log2 x = p/q would make x^q = 2^p, which no double but a power of two
// satisfies. The bounds below hold also where a compiler fuses a product
// with a sum (strict_fp.h forbids it; Veltkamp's split is kept from it by
// opaque()), since a fused operation rounds once where two are counted.
#include "strict_fp.h"
// (strict_fp.h first: it sets the floating-point state of this file.)

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "exp_log.h"
#include "exp_log_tables.h"
#include "sine_fast_path.h"

namespace synth_detail {

namespace {

using sine_fast::DoubleDouble;
using sine_fast::fast_two_sum;
using sine_fast::kRoundingShift;
using sine_fast::low_bits;
using sine_fast::two_sum;

// The exact products without FMA: one copy of the code, which gives the
// same bits as any other since each result is correctly rounded.
inline DoubleDouble two_product(double a, double b) noexcept {
  return sine_fast::two_product<false>(a, b);
}

// The rounding tests' factors, 1 + 2^-13 and 1 + 2^-11.
constexpr double kExpTestFactor = 0x1.0008p0;
constexpr double kLogTestFactor = 0x1.002p0;

std::uint64_t bits_of(double x) noexcept {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

double from_bits(std::uint64_t bits) noexcept {
  double x = 0.0;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// 2^i for -1022 <= i <= 1023, exactly.
double power_of_two(int i) noexcept {
  return from_bits(static_cast<std::uint64_t>(i + 1023) << 52U);
}

}  // namespace

// exp2's fast path, for -1022 <= x < 1024:
//
// 1. Reduction. k = RN(64 x) (64 x is exact, |64 x| < 2^17) and r = x -
//    k/64, |r| <= 2^-7. r is exact: for |x| < 2^-7, k = 0; otherwise k/64
//    lies within 2^-7 <= |x| of x, so between x/2 and 2x (Sterbenz). With j
//    = k mod 64 and i = (k - j)/64, 2^x = 2^i 2^(j/64) 2^r.
// 2. s = r ln 2 as sh + sl: hi(r H) + lo(r H) exactly (two_product, H =
//    kLn2Hi), and sl = lo + r L (L = kLn2Lo; H + L is within 2^-106 of ln
//    2, so s is within 2^-113 absolute). |s| <= ln(2)/128 < 2^-7.53, |sh| <
//    2^-7.53 and |sl| <= 2^-61 + 2^-62.2 < 2^-60.4 (|L| < 2^-55.2).
// 3. p = exp(s) - 1 = s + s^2/2 + C, C = s^3 (1/3! + s/4! + ... + s^5/8!)
//    plus the terms after s^8, below 2^-86 (checked by the table script).
//    sh^2/2 = hi(sh sh/2) + lo(sh sh/2) exactly; the rest of s^2/2 is sh
//    sl (rounded, below 2^-67.8, so 2^-120.8) and sl^2/2 (2^-121.8, omitted).
//    C is formed from sh in double: the coefficient 1/3!, the outer sum of
//    Horner's scheme near 1/6, the products sh sh, sh^3 and the last one
//    (4.25u, and the inner terms' errors, which weigh 2^-9.5 of the sum:
//    below 5u in all) with |C| < 2^-25.15, so 2^-75.8 absolute, and sh in
//    place of s costs s^2 sl/2 < 2^-76.4. (ph, pl0) = sh + hi(sh^2/2)
//    exactly (fast_two_sum: |sh| >= sh^2/2), and pl = C + (pl0 + (sl + (lo +
//    sh sl))) rounds once near C (u (2^-25.15 + 2^-59) < 2^-78.1) and three
//    times far below it (u 2^-59.4 each).
// 4. Sum. 2^(j/64) is T = Th + Tl within 2^-106 T (the table), 1 <= T < 2,
//    |Tl| <= 2^-53. y' = T (1 + p) = Th + Th ph + (Th pl + Tl + Tl ph), and
//    Tl pl (below 2^-53 (2^-25.15 + 2^-59) < 2^-78.1) is omitted. Th +
//    hi(Th ph) is formed exactly (two_product, fast_two_sum: Th >= 1 >
//    |Th ph|); the low sum rounds Th pl (2^-77.1), Tl ph (u 2^-60.5) and
//    four partial sums below 2^-24 (2^-77 each); the final fast_two_sum is
//    exact. Each error of p is scaled by T < 2, and the table's 2^-106 T by
//    1 + p, with T (1 + p) = 2^(j/64 + r) < 2^(127/128): 2^-105. The other
//    roundings and omissions (pl's three far below C, 2 * 2^-110.8; ln 2's
//    2^-106 |r| and sl's two roundings, 2 (2^-113 + 2^-113.4 + 2^-115.2);
//    sh sl and sl^2/2, 2 (2^-120.8 + 2^-121.8); Tl ph, 2^-113.5) are below
//    2^-109.2 together.
// The total is below 2^-74.8 + 2^-75.4 + 2^-77.1 (C, sh for s, pl near C,
// each doubled by T) + 2^-77.1 + 2^-78.1 (Th pl, Tl pl) + 4 * 2^-77 + 2^-85 +
// 2^-105 + 2^-109.2 = 2^-73.19 absolute, and since 2^(j/64 + r) >=
// 2^(-1/128) > 0.99, δ < 2^-73.1 relative (error_bounds.py adds the terms
// up): the test with c = 1 + 2^-13 (δ < 2^-67.0002) applies with six bits to
// spare. It fails for about one input in 8000. The result yh 2^i is exact:
// 2^x >= 2^-1022 here, so RN(2^x) is normal; where i = 1024 and yh = 1,
// RN(2^x) = 2^1024 overflows to +inf, which is the correctly rounded result.
bool exp2_fast_path(double x, double& result) noexcept {
  using namespace exp_log_tables;  // NOLINT(google-build-using-namespace)
  // 1. k = RN(64 x) and r = x - k/64, exactly.
  const double k_sum = x * (1 << kExpRowsLog2) + kRoundingShift;
  const double kd = k_sum - kRoundingShift;
  const double r = x - kd * (1.0 / (1 << kExpRowsLog2));
  const int k = low_bits(k_sum);
  const int j = k & ((1 << kExpRowsLog2) - 1);
  const int i = (k - j) / (1 << kExpRowsLog2);

  // 2. s = r ln 2 = sh + sl.
  const DoubleDouble rh = two_product(r, kLn2Hi);
  const double sh = rh.hi;
  const double sl = rh.lo + r * kLn2Lo;

  // 3. p = exp(s) - 1 = ph + pl.
  const DoubleDouble half_square = two_product(sh, 0.5 * sh);
  const double series =
      kExp3 +
      sh * (kExp4 + sh * (kExp5 + sh * (kExp6 + sh * (kExp7 + sh * kExp8))));
  const double cubic = ((sh * sh) * sh) * series;
  const DoubleDouble p = fast_two_sum(sh, half_square.hi);
  const double pl = cubic + (p.lo + (sl + (half_square.lo + sh * sl)));

  // 4. y = T (1 + p).
  const double* row = kExp2Table[j];
  const double th = row[0];
  const double tl = row[1];
  const DoubleDouble tp = two_product(th, p.hi);
  const DoubleDouble head = fast_two_sum(th, tp.hi);
  const double low = head.lo + (tp.lo + (th * pl + (tl + tl * p.hi)));
  const DoubleDouble y = fast_two_sum(head.hi, low);

  // 5. The rounding test, then the exact scaling by 2^i.
  if (y.hi != y.hi + y.lo * kExpTestFactor) {
    return false;
  }
  result =
      i <= 1023 ? y.hi * power_of_two(i) : (y.hi * 2.0) * power_of_two(i - 1);
  return true;
}

// log2's fast path, for x > 0 finite:
//
// 1. Reduction. x = 2^e m with 1 <= m < 2 (a subnormal x is scaled by 2^64
//    first, exactly). Row j = the top 8 bits of m's fraction, rounded to 7
//    (0 .. 128), holds c = RN(1/(1 + j/128)) (1 and 1/2 on rows 0 and 128)
//    and -log2(c) as Lh + Ll within 2^-106 of it, minus 1 on the rows from
//    the one where m passes sqrt(2) on, where the exponent is e' = e + 1;
//    elsewhere e' = e. Then log2 x = e' + L + log2(1 + z), z = m c - 1,
//    and |z| <= 2^-8 (checked by the table script). hi(m c) lies in
//    [0.5, 2], so hi(m c) - 1 is exact (Sterbenz), and z = zh + zl exactly
//    (two_product, two_sum), |zl| <= u|zh|. Rows 0 and 128 give z = m - 1
//    and m/2 - 1 exactly and L = 0, so the inputs around 1 lose nothing to
//    cancellation: there y is log2(1 + z) alone.
// 2. Magnitudes. For e' != 0, |y| >= |e'| - 0.51, and the other parts are
//    within 3|y|; for e' = 0, |y| >= log2(1 + 1/256) on every row but 0 and
//    128, above log2(e) |z| (1 + |z|/2) there. So in every case the part E
//    P (E = log2 e, P = log(1 + z)) is at most |y|, and |z| <= 0.7|y|.
// 3. P = z - z^2/2 + z^3 Q(z) plus the terms after z^10, below 2^-83|z|.
//    zh^2 = hi + lo exactly (two_product); z^2/2 = (hi + lo)/2 + zh zl (zl^2
//    omitted, u^2 z^2). (Ph, pl0) = zh - hi/2 exactly (fast_two_sum: |zh| >=
//    hi/2). The cubic term zh (hi Q(zh)) with the coefficients rounded has
//    5u of error (1/3 rounded, Horner's outer sum near 1/3, hi for zh^2 and
//    the two products; the inner terms weigh 2^-9.4) and its rounding into
//    pl one u more; |z^3 Q| <= 2^-17.58|z|, so 6u of it is 2^-67.99|z|, and
//    E P's share of it (E|z| <= 0.7 log2(e)|y| <= 1.01|y|) 2^-67.98|y|.
//    zh in place of z there is corrected to first order by hi zl (zh^2 zl);
//    what it leaves of the first-order term z^2/(1 + z) zl is z^3 zl/(1 +
//    z), below 2^-24 u|z|/(1 - 2^-8), 2^-76.98|y| in E P. The remaining
//    small terms of pl (each below 2^-52|z|) round below 6u^2|z|.
// 4. Sum. E = Eh + El within 2^-106 E. E P = hi(Eh Ph) + lo(Eh Ph) + Eh pl
//    + El Ph + El pl: the product Eh pl and the two outer sums of the low
//    part round at E|pl| <= 1.01 (2^-17.58 + 3 * 2^-52)|y| < 2^-17.56|y|
//    (u of it is 2^-70.56|y|, three times); El Ph (below 1.01u|y|), El pl and
//    their sum round below 1.01u^2|y| each.
//    y = e' + Lh + Ll + E P: e' + Lh and then + hi(E P) exactly (two_sum);
//    the low part's three partial sums round, the first, lo(e' + Lh) + Ll,
//    below 6u^2|y| (both below 3u|y|), the other two below 2^-70.56|y| each
//    (partial sums below E|pl| + 2u|y| < 2^-17.56|y|); the final fast_two_sum
//    is exact. The tables' errors, of E and of L (|L| <= 3|y|), are below
//    2^-106 (1 + 3)|y|: with the small roundings of pl (6u^2 1.01|y|) and
//    of E P and the low part above, (6.06 + 8.02 + 4) u^2 < 2^-101.8.
// The total δ is below 2^-67.98 + 5 * 2^-70.56 + 2^-76.98 + 2^-82.98 +
// 2^-101.8 = 2^-67.1 < 2^-66.9: the test with c = 1 + 2^-11 (δ < 2^-65.0008)
// applies with two bits to spare (error_bounds.py adds the terms up; the
// terms after z^10, below 2^-83|z|, are 2^-82.98|y| in E P). It fails for
// about one input in 2000. A power of two gives z = 0 on row 0 and y = e
// exactly, which the test passes.
bool log2_fast_path(double x, double& result) noexcept {
  using namespace exp_log_tables;  // NOLINT(google-build-using-namespace)
  // 1. x = 2^e m, the row and z = m c - 1 = zh + zl exactly.
  int e = 0;
  if (x < std::numeric_limits<double>::min()) {
    x *= 0x1p64;  // exact
    e = -64;
  }
  const std::uint64_t bits = bits_of(x);
  e += static_cast<int>(bits >> 52U) - 1023;
  const double m =
      from_bits((bits & 0x000FFFFFFFFFFFFFU) | 0x3FF0000000000000U);
  const auto j = static_cast<int>((((bits >> 44U) & 0xFFU) + 1U) >> 1U);
  if (j >= kLogFirstUpperRow) {
    ++e;
  }
  const double* row = kLog2Table[j];
  const DoubleDouble mc = two_product(m, row[0]);
  const DoubleDouble z = two_sum(mc.hi - 1.0, mc.lo);

  // 3. P = log(1 + z) = Ph + pl.
  const DoubleDouble square = two_product(z.hi, z.hi);
  const double zh = z.hi;
  // Q(zh) by Horner's scheme, one coefficient a line.
  double series = kLog10;
  series = kLog9 + zh * series;
  series = kLog8 + zh * series;
  series = kLog7 + zh * series;
  series = kLog6 + zh * series;
  series = kLog5 + zh * series;
  series = kLog4 + zh * series;
  series = kLog3 + zh * series;
  const double cubic = zh * (square.hi * series);
  const DoubleDouble p = fast_two_sum(zh, -0.5 * square.hi);
  const double pl = cubic + (((p.lo + z.lo) - (0.5 * square.lo + zh * z.lo)) +
                             square.hi * z.lo);

  // 4. y = e' + L + E P.
  const DoubleDouble ep = two_product(kLog2eHi, p.hi);
  const double ep_low =
      ep.lo + (kLog2eHi * pl + (kLog2eLo * p.hi + kLog2eLo * pl));
  const DoubleDouble head = two_sum(static_cast<double>(e), row[1]);
  const DoubleDouble sum = two_sum(head.hi, ep.hi);
  const double low = sum.lo + ((head.lo + row[2]) + ep_low);
  const DoubleDouble y = fast_two_sum(sum.hi, low);

  // 5. The rounding test.
  result = y.hi;
  return y.hi == y.hi + y.lo * kLogTestFactor;
}

// Below 2^-54 in magnitude 2^x lies within 2^-54 ln 2 of 1, inside both
// half gaps around 1 (2^-53 above, 2^-54 below), so it rounds to 1; from
// -1075 down, 2^x is at most half the least subnormal, 2^-1075 (a tie to
// even at -1075 itself), and rounds to +0; between -1075 and -1074 it lies
// above that midpoint and rounds to the least subnormal. The subnormal
// results, which no sweep reaches, go to the exact stage directly, which
// rounds them at their own precision.
double exp2_correct(double x) noexcept {
  if (std::isnan(x)) {
    return x;
  }
  if (x >= 1024.0) {
    return std::numeric_limits<double>::infinity();
  }
  if (std::fabs(x) < 0x1p-54) {
    return 1.0;
  }
  double result = 0.0;
  if (x >= -1022.0) {
    if (exp2_fast_path(x, result)) {
      return result;
    }
  } else if (x <= -1075.0) {
    return 0.0;
  } else if (x < -1074.0) {
    return std::numeric_limits<double>::denorm_min();
  } else if (x == std::floor(x)) {
    return std::ldexp(1.0, static_cast<int>(x));  // exact
  }
  (void)exp2_multiword(x, result);
  return result;
}

double log2_correct(double x) noexcept {
  if (!(x > 0.0)) {
    return x == 0.0 ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::quiet_NaN();
  }
  if (x == std::numeric_limits<double>::infinity()) {
    return x;
  }
  double result = 0.0;
  if (log2_fast_path(x, result)) {
    return result;
  }
  (void)log2_multiword(x, result);
  return result;
}

}  // namespace synth_detail
