// SPDX-License-Identifier: MIT
// The correctly rounded sine on (-2π, 2π): an inline fast path with a proven
// error bound and a rounding test, and out of line (correct_sine.cpp) a
// double-double second stage and a multi-word fixed-point stage for the
// inputs that the fast path's test leaves open. Internal to the library.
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
// Fast path, for 2^-26 <= |x| < 2π (|x| <= RN(2π), which is below 2π):
//
// 1. Reduction. k = RN(x RN(2/π)), a whole number in -4..4, and r = x - kπ/2
//    has |r| <= π/4 (1 + 2^-49). s = x - k*H1 is exact: k*H1 is (H1 has 50
//    bits), and for k != 0, |x| > 0.78, so x and k*H1 are multiples of 2^-53
//    and |s| < 1. (rh, rl) = s - k*H2 is exact (two_sum; k*H2 is exact).
//    Then rl -= k*H3 adds at most u|rl| + u|k*H3| + 4|tail| < 2^-106 |rh| +
//    2^-150 of error (|H3| < 2^-105, |tail| < 2^-152). No double of (-2π, 2π)
//    lies closer than 2^-54 to kπ/2, k != 0 (checked by the table script), so
//    r is known to 2^-95 relative, and sin and cos are 1-Lipschitz.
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
// 3. Polynomials. cos t = 1 + U and sin t = t + V with the Taylor terms up
//    to t^6 and t^7 (|t| <= 2^-9 (1 + 2^-40)). The neglected cosine term is
//    below t^8/8! < 2^-87.3 absolute, which A (|A| <= 2|y|) scales to
//    2^-86.3; the neglected sine term is below |t|^9/9! < 2^-90.4 |t|, which
//    B scales to 2^-90.4 (|B t| <= 1.01|y|).
//    t2 = th RN(th + 2 rl) is t^2 but for rl^2 (below 2^-106.6 absolute) and
//    two roundings, 2u. U = t2 (-1/2 + t2 (c4 + t2 c6)) adds the roundings of
//    the outer sum (just below 1/2 in magnitude, where half an ulp is 0.5u
//    of it) and of the product (u), and the errors of the inner terms, which
//    weigh 2^-21.6 of U, below 2^-20 u: U is within 3.5u of its value, |U| <=
//    2^-19, so A*U costs 3.5u * 2 * 2^-19 = 2^-69.2, its rounding in
//    RN(hi(A) U) u * 2 * 2^-19 = 2^-71, and the omitted lo(A) U below 2^-71.
//    V = th RN(t2 RN(s3 + ...)) is within 5.25u of its value: t2 (2u), the
//    sum near -1/6, where half an ulp is 0.75u of it, s3 = RN(-1/6) (0.5u),
//    the two products (2u), and the inner terms (below 2^-20 u); |V| <=
//    |t|^3/6, so B*V costs 5.25u * 1.01 * 2^-18/6 = 2^-71.2. V takes th
//    where t would be exact: |rl| t^2/6 |B| <= u 3|y| 2^-18/6 = 2^-72 (the
//    part 2^-103.8 of rl adds less than 2^-120). The rounding of hi(B) V
//    and the omitted lo(B) V cost u * 2^-20.6 = 2^-73.6 each.
// 4. Sum. y = hi(A) + B*th + lo(A) + B*rl + A*U + B*V: hi(A) + hi(B)*th is
//    formed exactly (two_product, fast_two_sum: |hi(A)| >= |hi(B) th| or
//    hi(A) = 0); the small terms (each below 2^-49.7 |y|, hi(B) rl the
//    largest, near multiples of π/2; lo(B) rl, below 3u^2, is omitted) are
//    added with four roundings, below 2^-100 in all; W = hi(A) U + hi(B) V
//    has |W| <= 2^-17.7 and is rounded twice (into W, then into the low
//    sum), 2u 2^-17.7 = 2^-69.7; the final fast_two_sum is exact.
// The total δ is below 2^-69.2 + 2^-69.7 + 3 * 2^-71 + 2^-71.2 + 2^-72 +
// 2 * 2^-73.6 + 2^-86.3 + 2^-90.4 + 2^-95 + 2^-100 + 2^-104.4 < 2^-67.7 |y|
// (2^-67.73; correct_sine_test.cpp's sweeps have met no misrounding).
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
//
// 6. Second stage (correct_sine.cpp), for the inputs that the fast path's
//    test leaves open: the same k, i, A and B, everything else in
//    double-double, relative error δ2 < 31u^2 < 2^-101 (claimed, and tested,
//    as 2^-100.5). Units below are u^2 = 2^-106 relative to |y|.
//    - Reduction: r = x - kπ/2 with π/2 = H1 + H2 + H3 + H4 + tail (|H4| <
//      2^-156, |tail| < 2^-208). x - k H1 and (r0, e) = two_sum(x - k H1,
//      -k H2) are exact as above, (c0, c1) = k H3 is an exact two_product,
//      and (q0, q1) = two_sum(e, -c0) is exact. th = r0 - i/256 is exact and
//      a multiple of ulp(r0), so th = 0 or |th| >= ulp(r0) > |q0| (|q0| <=
//      ulp(r0)/2 + 2^-103.8), and fast_two_sum(th, q0) = (t0, t') is exact.
//      t1 = RN(t' + RN(RN(q1 - c1) - RN(k H4))): t0 + t1 is t but for u|t1|
//      <= u^2 |t0| and below 2^-205 absolute, which cost 1.01 u^2 (|t| <=
//      1.01|y| for even k, and |y| >= 0.7 >> |t| for odd k).
//    - z = t^2 = two_product(t0, t0) + RN(2 t0 t1), renormalised: within
//      4.01u^2 |z|, |z| <= 2^-18 (1 + 2^-39).
//    - U = z W, W = -1/2 + z (c4 + q), q = RN(lo(c4) + z0 RN(c6 + z0 c8)),
//      with z0 c4 an exact product and -1/2 + hi(z0 c4) an exact two_sum:
//      the neglected z^5/10! < 2^-111.8 absolute, q within 2^-78.1 (|q| <=
//      2^-27.4; five roundings or omissions of 2^-80.5, c6's among them), W
//      within 2^-95.2 (q's error times z, and five of 2^-98.5 of its own;
//      |W lo| <= 2^-45.4), z W formed from two_product(z0, hi(W)) with the
//      cross terms rounded, within 2^-114.8 more:
//      U is within 2^-111.2 absolute, and A U (|A| <= 2|y|) costs 2^-110.2,
//      0.06 u^2, with the products that form it (two_product(hi(A), hi(U))
//      and rounded cross terms) below 2^-122.
//    - V = t z X, X = s3 + z (s5 + r), r = RN(lo(s5) + z0 RN(s7 + z0 s9)),
//      formed the same way: the neglected t z^5/11! < 2^-115.2 |t|, r within
//      2^-81, X within 2^-97.8, z X within 2^-115.8, t (z X) within 2^-117
//      |t| more: V is within 2^-113.9 |t|, and B V (|B t| <= 1.01|y|) costs
//      0.004 u^2.
//    - y = hi(A) + hi(B) t0 + hi(A) U + hi(B) V + low terms: hi(A) + hi(hi(B)
//      t0), hi(A U) + hi(B V) and their sum are exact two_sums; the cross
//      terms of B t, RN(RN(hi(B) t1) + RN(lo(B) t0)), cost 4.05 u^2; the low
//      sum (the tails of the two_sums and products, lo(A), the cross terms:
//      below 9.2u|y| in all) is added from the smallest term up, and its
//      roundings cost u (1.02 + 2.03 + 4.04 + 6.09 + 9.12) u = 22.3 u^2; the
//      final fast_two_sum is exact.
//    In all: 3.01 (table) + 1.01 + 4.05 + 22.3 + 0.06 + 0.004 < 31 u^2 =
//    2^-101.04. correct_sine_test.cpp measures it against MPFR at 300 bits
//    (the largest relative error met is about 2^-103.8). Its rounding test is
//    that of 5. with c = 1 + 2^-45, which holds while δ2 < 2^-99.01.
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
//    vector lanes (correct_sine_vector.h), which compute the fast path's
//    operations (flush_to_zero_test.cpp checks single sines and blocks).
//
// Multi-word stage (correct_sine.cpp): the same reduction and Taylor series
// in fixed point, with 32n fraction bits, n = 8, 16, ..., 128 (256 up to 4096
// bits). With ulp = 2^-32n, a is exact, kπ/2 is truncated (error <= 4 ulp),
// so ρ is within 5 ulp and ρ^2 within 9 ulp; each term T_m = T_{m-1} ρ^2 /
// d_m (d_m >= 2) then stays within 20 ulp of its value (if E_{m-1} <= 20:
// E_m <= (0.65 E_{m-1} + 10) / 2 + 1 <= 20), the series stops at the first
// term that is 0 in fixed point (its value below 20 ulp bounds the
// alternating tail), and additions are exact: the value is within 20 (terms
// + 2) ulp, and 32 (terms + 2) ulp is used. If both ends of that interval
// round to the same double the result is decided; otherwise the precision
// doubles. sin x for a double x != 0 is transcendental (Lindemann-
// Weierstrass), never a midpoint between two doubles (a rational), so some
// precision decides every input.
//
// Which precision: at 256 bits (at most 40 terms) the interval's half width
// is below 2^-245 absolute, 2^-190 relative (|sin x| >= 2^-55), so the
// attempt decides every input whose exact sine has fewer than about 130
// equal bits after the rounding bit (its distance from a midpoint is then
// above 2^-(54 + 130) relative). The exhaustive searches for the worst cases
// of correct rounding of the binary64 sine, by V. Lefèvre and J.-M. Muller
// ("Worst cases for correct rounding of the elementary functions in double
// precision", 15th IEEE Symposium on Computer Arithmetic, 2001) and
// Lefèvre's later complete searches (their results tabulated in J.-M.
// Muller, "Elementary Functions: Algorithms and Implementation", 3rd ed.,
// 2016, and J.-M. Muller et al., "Handbook of Floating-Point Arithmetic",
// 2nd ed., 2018), cover the doubles of this domain above the range where
// sin x rounds to x, and the longest runs they report are well under 100
// bits; this project's own search (tests/hard_case_search.cpp, 2^43 phases
// and the tiny phases solved for) found none above 52. So the first
// attempt decides every input of the domain, and the doubling to 4096 bits
// is a margin that is never used. Were it used up, the stage would return
// the last approximation rounded to nearest, which cannot be shown
// correctly rounded: a debug build asserts there, a release build returns
// it (the library neither throws nor logs).
#ifndef SYNTH_CORRECT_SINE_IMPL_H
#define SYNTH_CORRECT_SINE_IMPL_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "strict_fp.h"

// The fast path's exact products are cheapest with a fused multiply-add.
// Where every CPU of the target has one, it is always used; on x86, where
// the baseline has none, the callers compile their loops twice and choose
// the FMA copy at run time on a CPU that has it. Being correctly rounded,
// both copies give the same bits.
#if defined(__FP_FAST_FMA) || defined(__ARM_FEATURE_FMA)
#define SYNTH_FMA_ALWAYS 1
#elif (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define SYNTH_FMA_DISPATCH 1
#endif

// The fast path is inlined into every loop that uses it, also into the FMA
// copies, where a call to an out-of-line copy would lose the FMA.
#if defined(__GNUC__)
#define SYNTH_SINE_INLINE inline __attribute__((always_inline))
#else
#define SYNTH_SINE_INLINE inline
#endif

namespace synth_detail {

#if SYNTH_FMA_DISPATCH
// Whether this CPU has FMA (and the system saves its registers). Callers
// read it once, when the library is loaded, into a constant of their own;
// code that runs before that (another library's static initialiser) sees
// false and takes the copy without FMA, which gives the same bits.
inline bool cpu_has_fma() noexcept {
  __builtin_cpu_init();
  return static_cast<bool>(__builtin_cpu_supports("fma"));
}
#endif

namespace sine_tables {
#include "correct_sine_tables.inc"
}  // namespace sine_tables

// The fallback: sin x, correctly rounded, for 2^-26 <= |x| < 2π, from the
// second stage (tens of nanoseconds, about one call in 8400) or, where that
// leaves x open, the multi-word stage (microseconds, almost never).
[[nodiscard]] double sin_fallback(double x) noexcept;

namespace sine_fast {

constexpr double kTwoPi = 6.283185307179586;  // the double nearest 2π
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

// The rounding test's factor, 1 + 2^-13; see the argument above.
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

}  // namespace sine_fast

// The fast path: true with sin x correctly rounded in `result` where its
// rounding test decides, false (result unspecified) where the fallback must;
// see the argument at the top of this file.
template <bool kFma>
SYNTH_SINE_INLINE bool sin_fast_path(double x, double& result) noexcept {
  using namespace sine_tables;  // NOLINT(google-build-using-namespace)
  using sine_fast::DoubleDouble;
  const double a = std::fabs(x);
  // Below 2^-26, x - sin x < |x|^3 / 6 is less than half the distance to
  // the next double toward zero, so sin x rounds to x; ±0 and NaN too.
  if (!(a >= 0x1p-26)) {
    result = x;
    return true;
  }
  // The double nearest 2π lies below 2π, so it is the largest in the domain.
  if (!(a <= sine_fast::kTwoPi)) {
    result = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // Written without data-dependent branches or conversions to and from
  // integers, which would lengthen the chain of dependent operations; k and
  // i are rounded to nearest by adding and subtracting 1.5 * 2^52, which
  // also leaves them in the low bits of the sum.
  const double k_sum = x * kTwoOverPi + sine_fast::kRoundingShift;
  const double kd = k_sum - sine_fast::kRoundingShift;  // -4 .. 4
  const DoubleDouble r =
      sine_fast::two_sum(x - kd * kHalfPi1, -(kd * kHalfPi2));
  const double rh = r.hi;
  const double rl = r.lo - kd * kHalfPi3;
  const double scaled = rh * (1 << kTableStepLog2);  // exact
  const double i_sum = scaled + sine_fast::kRoundingShift;
  const double th = (scaled - (i_sum - sine_fast::kRoundingShift)) *
                    (1.0 / (1 << kTableStepLog2));  // exact
  const int k = sine_fast::low_bits(k_sum);
  const int i = sine_fast::low_bits(i_sum);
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

  const double t2 = th * (th + 2.0 * rl);
  const double u = t2 * (-0.5 + t2 * (kCos4 + t2 * kCos6));
  const double v = th * (t2 * (kSin3 + t2 * (kSin5 + t2 * kSin7)));

  const DoubleDouble bt = sine_fast::two_product<kFma>(b_hi, th);
  const DoubleDouble head = sine_fast::fast_two_sum(a_hi, bt.hi);
  const double small = (head.lo + bt.lo) + (a_lo + (b_hi * rl + b_lo * th));
  const double low = small + (a_hi * u + b_hi * v);
  const DoubleDouble y = sine_fast::fast_two_sum(head.hi, low);

  result = y.hi * sign;  // exact
  return y.hi == y.hi + y.lo * sine_fast::kRoundingTestFactor;
}

// sin x correctly rounded to nearest on the oscillator's domain.
template <bool kFma>
SYNTH_SINE_INLINE double correctly_rounded_sin_inline(double x) noexcept {
  double result = 0.0;
  if (sin_fast_path<kFma>(x, result)) {
    return result;
  }
  return sin_fallback(x);
}

}  // namespace synth_detail

#endif  // SYNTH_CORRECT_SINE_IMPL_H
