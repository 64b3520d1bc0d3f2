// SPDX-License-Identifier: MIT
// The correctly rounded sine on (-2π, 2π), its first stage: an inline fast
// path with a proven error bound and a rounding test, and the reduction that
// the second stage (sine_second_stage.h) shares with it. The inputs that
// the fast path's test leaves open go to the second stage and, where that
// leaves them open too, the multi-word stage (sine_multiword.cpp); each
// stage's argument stands above its code. Internal to the library.
//
// Rounding mode: the fast path and the second stage assume rounding to
// nearest, ties to even, the C++ default; under another rounding mode their
// results are not correctly rounded. Subnormals may be flushed (FTZ/DAZ):
// see 7. below.
//
// Notation: u = 2^-53 is the unit roundoff, RN() rounding to nearest, y the
// exact value of sin r or cos r below (sin x up to its sign), and every bound
// is relative to |y| unless it says otherwise. |RN(a) - a| <= u|a|, and a
// fused multiply-add rounds once, so each rounding bound below holds also
// where a compiler contracts a product and a sum into one, which strict_fp.h
// forbids but clang's -ffp-contract=fast does all the same. There, an exact
// two_sum whose first addition absorbs a product (two_sum(hi(A), hi(B) th)
// and the like) is exact only to a few u^2 of its sum, which both rounding
// tests' margins absorb; Veltkamp's split, which contraction would break,
// is kept from it by opaque() (strict_fp.h).
//
// 7. Flush-to-zero and denormals-are-zero. No result of the sine is
//    subnormal unless x is: below 2^-26 the result is x itself, returned
//    without arithmetic, and above it |sin x| >= 2^-55. Inside the fast path
//    and the second stage, an input or result of an operation flushed to 0
//    moves the value by less than 2^-1022 absolute, so fewer than 200 of
//    them move it by less than 2^-1014, below 2^-959 |y|, far inside the
//    margin of either rounding test (2^-67.7 against 2^-67.0, 2^-101 against
//    2^-99.0). The multi-word stage computes in integers, from and to normal
//    doubles. So FTZ and DAZ change no result of the sine, nor of the
//    vector lanes (sine_lanes.h), which compute the fast path's
//    operations (flush_to_zero_test.cpp checks single sines and blocks).
#ifndef SYNTH_SINE_FAST_PATH_H
#define SYNTH_SINE_FAST_PATH_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "correct_sine_tables.h"
#include "strict_fp.h"
#include "two_pi.h"

// The exact products are cheapest with a fused multiply-add. Where every
// CPU of the target has one (SYNTH_FMA_ALWAYS), it is always used; on x86,
// where the baseline has none (SYNTH_FMA_AT_RUN_TIME), the scalar sine's
// loops are compiled twice, SYNTH_FMA_TARGET marks the copy with FMA, and
// the table of variants (sine_variants.h) chooses it at run time on a CPU
// that has FMA. Being correctly rounded, both copies give the same bits.
// This is the one place that says which of the three the target is.
#if defined(__FP_FAST_FMA) || defined(__ARM_FEATURE_FMA)
#define SYNTH_FMA_ALWAYS 1
#define SYNTH_FMA_TARGET
#elif (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define SYNTH_FMA_AT_RUN_TIME 1
#define SYNTH_FMA_TARGET __attribute__((target("fma")))
#else
#define SYNTH_FMA_TARGET
#endif

// The fast path is inlined into every loop that uses it, also into the FMA
// copies, where a call to an out-of-line copy would lose the FMA.
#if defined(__GNUC__)
#define SYNTH_SINE_INLINE inline __attribute__((always_inline))
#else
#define SYNTH_SINE_INLINE inline
#endif

namespace synth_detail {

// Whether every CPU of the target has FMA, so that code without a choice
// (the second stage) may use it; and whether some CPUs of the target have
// it and others not, so that the scalar code has a copy for each (rows of
// the table of variants).
#if SYNTH_FMA_ALWAYS
inline constexpr bool kFmaAlways = true;
#else
inline constexpr bool kFmaAlways = false;
#endif
#if SYNTH_FMA_AT_RUN_TIME
inline constexpr bool kFmaAtRunTime = true;
#else
inline constexpr bool kFmaAtRunTime = false;
#endif

namespace sine_fast {

// Adding and subtracting this rounds a double of magnitude below 2^51 to a
// whole number (to nearest), which the sum then holds in its low bits.
constexpr double kRoundingShift = 0x1.8p52;

// The whole number held in the low bits of x + kRoundingShift.
inline int low_bits(double sum) noexcept {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &sum, sizeof bits);
  return static_cast<int>(
      static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
}

// The rounding test's factor, 1 + 2^-13; see 5. below.
constexpr double kRoundingTestFactor = 0x1.0008p0;

struct DoubleDouble {
  double hi;
  double lo;
};

// a + b = hi + lo exactly, where |a| >= |b| or a == 0.
inline DoubleDouble fast_two_sum(double a, double b) noexcept {
  const double sum = a + b;
  return {sum, b - (sum - a)};
}

// a + b = hi + lo exactly, for any a and b.
inline DoubleDouble two_sum(double a, double b) noexcept {
  const double sum = a + b;
  const double b_part = sum - a;
  return {sum, (a - (sum - b_part)) + (b - b_part)};
}

// a * b = hi + lo exactly (no overflow or underflow here). With kFma the
// remainder comes from one fused multiply-add; without, from Dekker's
// product of halves split by Veltkamp's method. Both give the same exact
// pair, so the choice changes speed only.
template <bool kFma>
SYNTH_SINE_INLINE DoubleDouble two_product(double a, double b) noexcept {
  const double product = a * b;
  if constexpr (kFma) {
    return {product, std::fma(a, b, -product)};
  } else {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    // Veltkamp's split is exact only if the products are rounded before
    // the subtractions: opaque() keeps them from being fused (strict_fp.h).
    const double a_scaled = opaque(kSplitter * a);
    const double a_hi = a_scaled - (a_scaled - a);
    const double a_lo = a - a_hi;
    const double b_scaled = opaque(kSplitter * b);
    const double b_hi = b_scaled - (b_scaled - b);
    const double b_lo = b - b_hi;
    return {product, ((a_hi * b_hi - product) + a_hi * b_lo + a_lo * b_hi) +
                         a_lo * b_lo};
  }
}

// The reduction and the table row of x, which the fast path and the second
// stage share (the vector lanes, sine_lanes.h, do the same lane by lane).
// With r = x - kπ/2 = i/256 + t:
// Fast path, for 2^-26 <= |x| < 2π (|x| <= RN(2π), which is below 2π):
//
// 1. Reduction. k = RN(x RN(2/π)), a whole number in -4..4, and r = x - kπ/2
//    has |r| <= π/4 (1 + 2^-49). s = x - k*H1 is exact: k*H1 is (H1 has 50
//    bits), and for k != 0, |x| > 0.78, so x and k*H1 are multiples of 2^-53
//    and |s| < 1. (rh, rl) = s - k*H2 is exact (two_sum; k*H2 is exact).
//    Then rl -= k*H3 adds at most u|rl| + u|k*H3| + 4|tail| < 2^-106 |rh| +
//    2^-150 of error (|H3| < 2^-105, |tail| < 2^-152). No double of (-2π, 2π)
//    lies closer than 2^-54 to kπ/2, k != 0 (checked by the table script), so
//    r is known to 2^-106 + 2^-96 relative, and sin and cos are 1-Lipschitz:
//    y is known to (2^-106 + 2^-96)/0.9 < 2^-95 (|y| >= 0.9|r| for even k,
//    and |y| >= 0.7 for odd k).
// 2. Table. i = RN(256 rh) in -201..201 and th = rh - i/256 are exact (256 rh
//    is, and so is its distance to the nearest whole number), |th| <= 2^-9,
//    and r = i/256 + t with t = th + rl. The table holds S = sin(i/256) and
//    C = cos(i/256) as double-doubles, each within u^2 = 2^-106 of its value
//    relative to it. With (A, B) = (S, C) for even k (y = sin r) and (C, -S)
//    for odd k (y = cos r), y = A cos t + B sin t, and |A| <= 2|y| and |B t|
//    <= 1.01|y| (for the sine, |y| >= sin(|i|/256 - 2^-9) >= |S|/2 and |y| >=
//    0.99|t|; for the cosine, y >= 0.7); also |rh| <= 3|y| and |rl| <= u|rh|
//    + 2^-103.8 (k H3), and i = 0 gives S = 0 and C = 1 exactly.
//    The table's errors cost u^2 (|A| + |B t|) <= 2^-104.4.
struct SineReduction {
  double kd;       // k, -4 .. 4, as a double
  DoubleDouble r;  // x - k H1 - k H2, exactly (1.)
  double rl;       // r.lo - k H3, the fast path's low part (1.)
  double th;       // r.hi - i/256, exactly (2.)
  double a_hi;     // A = (S, C) for even k, (C, -S) for odd k (2.)
  double a_lo;
  double b_hi;  // B
  double b_lo;
  double sign;  // sin x = sign y: +1.0 for k & 2 == 0, else -1.0
};

SYNTH_SINE_INLINE SineReduction reduce(double x) noexcept {
  using namespace sine_tables;  // NOLINT(google-build-using-namespace)
  // Written without data-dependent branches or conversions to and from
  // integers, which would lengthen the chain of dependent operations; k and
  // i are rounded to nearest by adding and subtracting 1.5 * 2^52, which
  // also leaves them in the low bits of the sum.
  // 1. k = RN(x RN(2/π)); x - k H1 and the two_sum with -k H2 are exact.
  const double k_sum = x * kTwoOverPi + kRoundingShift;
  const double kd = k_sum - kRoundingShift;  // -4 .. 4
  const DoubleDouble r = two_sum(x - kd * kHalfPi1, -(kd * kHalfPi2));
  // rl -= k H3 (rh is r.hi): below 2^-106 |rh| + 2^-150 of error. The
  // second stage forms k H3 exactly instead and leaves this unused.
  const double rl = r.lo - kd * kHalfPi3;
  // 2. i = RN(256 rh) and th = rh - i/256, both exact.
  const double scaled = r.hi * (1 << kTableStepLog2);  // exact
  const double i_sum = scaled + kRoundingShift;
  const double th = (scaled - (i_sum - kRoundingShift)) *
                    (1.0 / (1 << kTableStepLog2));  // exact
  const int k = low_bits(k_sum);
  const int i = low_bits(i_sum);
  // sin x is sin r, cos r, -sin r, -cos r for k = 0, 1, 2, 3 modulo 4, and
  // sin r = S cos t + C sin t, cos r = C cos t - S sin t: (A, B) = (S, C)
  // for even k and (C, -S) for odd k. The signs are products of ±1.0
  // (exact) rather than conditions, which compilers turn into branches.
  const auto odd = static_cast<std::size_t>(k & 1);
  const double* row = kSinCosTable[i + kTableReach];
  const double a_hi = row[2 * odd];
  const double a_lo = row[2 * odd + 1];
  const double b_sign = static_cast<double>(1 - 2 * (k & 1));
  const double b_hi = b_sign * row[2 - 2 * odd];
  const double b_lo = b_sign * row[3 - 2 * odd];
  const double sign = static_cast<double>(1 - (k & 2));
  return {kd, r, rl, th, a_hi, a_lo, b_hi, b_lo, sign};
}

}  // namespace sine_fast

// The fast path: true with sin x correctly rounded in `result` where its
// rounding test decides, false (result unspecified) where the later stages
// must. After the reduction above:
//
// 3. Polynomials. cos t = 1 + U and sin t = t + V with the Taylor terms up
//    to t^6 and t^7 (|t| <= 2^-9 (1 + 2^-40), t^2 <= 2^-18 (1 + 2^-39)). The
//    neglected cosine term is below t^8/8! < 2^-87.29 absolute, which A (|A|
//    <= 2|y|) scales to 2^-86.29; the neglected sine term is below |t|^9/9!
//    < 2^-90.45 |t|, which B scales to 2^-90.4 (|B t| <= 1.01|y|).
//    t2 = th RN(th + 2 rl) is th (th + 2 rl) = t^2 - rl^2 but for two
//    roundings, 2u. rl^2 <= 2^-106.69 (|rl| <= u π/4 (1 + 2^-49) + 2^-103.8),
//    left out of t2, reaches y through U (slope 1/2) and V (slope |th|/6):
//    rl^2 (|A|/2 + |B th|/6) < 2^-106.4 (|B th| <= 1.02|y|).
//    U = t2 (-1/2 + t2 (c4 + t2 c6)) adds to t2's 2u the roundings of the
//    outer sum (just below 1/2 in magnitude, where half an ulp is 0.5u of
//    it) and of the product (u), 3.5u, and the errors of the inner term t2
//    (c4 + t2 c6), 4.25u of it (t2's 2u, c4 = RN(1/24) 0.5u, the sum near
//    1/24 0.75u, the product u), which weighs 2^-21.58 of the outer sum:
//    2^-19.5 u, below 2^-19 u with the products of these errors. So U is
//    within (3.5 + 2^-19)u of its value, |U| < 2^-19, and A U costs (3.5 +
//    2^-19)u * 2 * 2^-19 < 2^-69.19. The rounding in RN(hi(A) U) is below u
//    * 2 * 2^-19 = 2^-71, and so is the omitted lo(A) U (|lo(A)| <= u|A|):
//    2 * 2^-71.
//    V = th RN(t2 RN(s3 + ...)) is within (5.25 + 2^-20)u of its value: t2
//    (2u), the sum near -1/6, where half an ulp is 0.75u of it, s3 =
//    RN(-1/6) (0.5u), the two products (2u), and the inner term's 4.1u (t2,
//    s5 = RN(1/120) 0.125u, the sum near 1/120 0.94u, the product), which
//    weighs 2^-22.32 of the sum, below 2^-20 u; |V| <= |t|^3/6, so B V costs
//    (5.25 + 2^-20)u * 1.01 * 2^-18 (1 + 2^-39)/6 < 2^-71.17. V takes th
//    where t would be exact: |rl| t^2/6 |B| <= u 3|y| 2^-18 (1 + 2^-39)/6 <
//    2^-71.99 for rl's part u|rh| (|rh| <= 3|y|), and its part k H3, below
//    2^-103.8, adds 2^-103.8 (|t|/6) |B t| < 2^-115.3. The rounding of hi(B)
//    V and the omitted lo(B) V cost u * 1.01 * 2^-18 (1 + 2^-39)/6 < 2^-73.57
//    each: 2 * 2^-73.57.
// 4. Sum. y = hi(A) + B*th + lo(A) + B*rl + A*U + B*V: hi(A) + hi(B)*th is
//    formed exactly (two_product, fast_two_sum: |hi(A)| >= |hi(B) th| or
//    hi(A) = 0). The small terms are head's tail (below u (1 + 2^-17.7)|y|),
//    bt's tail and lo(B) th (below 1.02u|y| each), lo(A) (2u|y|) and hi(B)
//    rl (below 3u|y| + 2^-103.8, where |y| >= 2^-52.86 at the doubles nearest
//    π and 2π, the least for even k != 0): below 2^-49.3|y| together. They
//    are added with six roundings, the products hi(B) rl and lo(B) th and
//    four sums, each below u 2^-49.3 = 2^-102.3: 6 * 2^-102.3. lo(B) rl is
//    omitted, below u (3u + 2^-94.79) < 2^-104.4: rl's part k H3 is 2^-94.79
//    of |y| where |y| >= 2^-9.01 (odd k, or i != 0), and lo(B) = lo(C) = 0
//    where i = 0 and k is even. W = hi(A) U + hi(B) V is rounded twice (into
//    W, then into the low sum, where |W| + |small| <= 2^-17.7), 2u 2^-17.7 =
//    2^-69.7; the final fast_two_sum is exact. The table's errors cost 2^-104.4
//    (2.). Every bound above, where the code has a rounded value in place of
//    an exact one (hi(A) for A, the computed U and V), grows by less than a
//    factor 1 + 8u: the products of two errors, below 8u 2^-67 = 2^-117.
// The total δ is below 2^-69.19 + 2^-69.7 + 2 * 2^-71 + 2^-71.17 + 2^-71.99
// + 2 * 2^-73.57 + 2^-86.29 + 2^-90.4 + 2^-95 + 6 * 2^-102.3 + 2^-104.4 +
// 2^-104.4 + 2^-106.4 + 2^-115.3 + 2^-117 = 2^-67.72 < 2^-67.7 |y|, the
// terms of 1. to 4. by size (error_bounds.py adds them up and checks each
// quoted total; correct_sine_test.cpp's sweeps have met no misrounding).
// 5. Rounding test. (yh, yl) comes from fast_two_sum, so yh = RN(yh + yl).
//    Let g be the gap from yh to the next double on yl's side. Both gaps of
//    yh are at least 2^-53 |yh|, even where yh is a power of two and the gap
//    below it is half the gap above, so g/2 >= 2^-54 |yh|. The test passes
//    if RN(yh + RN(yl c)) == yh, c = 1 + 2^-13 (or RN(yh + yl c), where the
//    product is fused), and then |yl| c (1 - u) <= g/2. The exact value
//    lies within δ|y| <= δ (1 + 2^-52) |yh| of yh + yl, so
//    - on yl's side of yh it is at most |yl| + δ|y| <= g/2 (1/(c (1 - u)) +
//      2^54 δ (1 + 2^-52)) from yh, which is below g/2 while δ < 2^-54 (1 -
//      1/(c (1 - u))) / (1 + 2^-52) = 2^-67.0002: it holds for δ < 2^-67.7;
//    - on the other side (or where yl = 0) it is at most δ|y| < 2^-67 |yh|
//      from yh, far inside that side's half gap, also 2^-54 |yh| or more,
//      which covers the midpoint below a power of two.
//    The exact sine is never a midpoint (see the multi-word stage), so it is
//    nearer to yh than to either midpoint, and RN(sin x) = yh. It fails for
//    about one input in 8400 (measured: see the README).
template <bool kFma>
SYNTH_SINE_INLINE bool sin_fast_path(double x, double& result) noexcept {
  using namespace sine_tables;  // NOLINT(google-build-using-namespace)
  using sine_fast::DoubleDouble;
  const double a = std::fabs(x);
  // Below 2^-26, x - sin x < |x|^3 / 6 is less than half the distance to
  // the next double toward zero, so sin x rounds to x; ±0 and NaN too.
  if (!std::isgreaterequal(a, 0x1p-26)) {  // quiet: a NaN raises no flag
    result = x;
    return true;
  }
  // The double nearest 2π lies below 2π, so it is the largest in the domain.
  if (!std::islessequal(a, kTwoPi)) {
    result = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  const sine_fast::SineReduction red = sine_fast::reduce(x);
  const double th = red.th;
  const double rl = red.rl;

  // 3. t2 within 2u of t^2 - rl^2; U within (3.5 + 2^-19)u, V within (5.25
  // + 2^-20)u of their values.
  const double t2 = th * (th + 2.0 * rl);
  const double u = t2 * (-0.5 + t2 * (kCos4 + t2 * kCos6));
  const double v = th * (t2 * (kSin3 + t2 * (kSin5 + t2 * kSin7)));

  // 4. hi(A) + hi(B) th exactly; the small terms with six roundings, W
  // rounded twice; the final fast_two_sum exact.
  const DoubleDouble bt = sine_fast::two_product<kFma>(red.b_hi, th);
  const DoubleDouble head = sine_fast::fast_two_sum(red.a_hi, bt.hi);
  const double small =
      (head.lo + bt.lo) + (red.a_lo + (red.b_hi * rl + red.b_lo * th));
  const double low = small + (red.a_hi * u + red.b_hi * v);
  const DoubleDouble y = sine_fast::fast_two_sum(head.hi, low);

  // 5. The rounding test, with c = 1 + 2^-13.
  result = y.hi * red.sign;  // exact
  return y.hi == y.hi + y.lo * sine_fast::kRoundingTestFactor;
}

}  // namespace synth_detail

#endif  // SYNTH_SINE_FAST_PATH_H
