// SPDX-License-Identifier: MIT
// The correctly rounded sine's second stage, for the inputs that the fast
// path's rounding test (sine_fast_path.h) leaves open: the same reduction
// and table, everything else in double-double arithmetic. Its one caller is
// correct_sine.cpp (sin_second_stage, and through it sin_fallback), which
// also holds the fast path's scalar copies: the stage is compiled there so
// that the library carries one copy of the table fewer. Internal to the
// library.
//
// 6. Second stage, for the inputs that the fast path's test leaves open:
//    the same k, i, A and B, everything else in double-double, relative
//    error δ2 < 32 u^2 = 2^-101 (tested as 2^-100.5). Units below are u^2 =
//    2^-106 relative to |y|.
//    - Reduction: r = x - kπ/2 with π/2 = H1 + H2 + H3 + H4 + tail (|H4| <
//      2^-156, |tail| < 2^-208). x - k H1 and (r0, e) = two_sum(x - k H1,
//      -k H2) are exact as above, (c0, c1) = k H3 is an exact two_product,
//      and (q0, q1) = two_sum(e, -c0) is exact. th = r0 - i/256 is exact and
//      a multiple of ulp(r0), so th = 0 or |th| >= ulp(r0) > |q0| (|q0| <=
//      ulp(r0)/2 + 2^-103.8), and fast_two_sum(th, q0) = (t0, t') is exact.
//      t1 = RN(t' + RN(RN(q1 - c1) - RN(k H4))): t0 + t1 is t but for u|t1|
//      <= u^2 |t0| <= 1.001 u^2 |y| (|t| <= 1.001|y| for even k, and |y| >=
//      0.7 >> |t| for odd k), the inner roundings (below 2u^2 (|q0| + |c0|)
//      + 2^-209) and the tail (4 * 2^-208), below 2^-150|y| together (|y| >=
//      2^-52.86 at the doubles nearest π and 2π): 1.01 u^2. Leaving k H4
//      out (|k H4| < 2^-157.8) would change no result: it would cost at most
//      0.99 u^2 more, at the double nearest π or 2π, where |y| = 2^-52.86 or
//      2^-51.86 is least for even k != 0, so δ2 would stay below 32.5 u^2,
//      far inside the rounding test's 2^-99.01 (124 u^2); it keeps δ2 below
//      2^-101.
//    - z = t^2 = two_product(t0, t0) + RN(2 t0 t1), renormalised: within
//      6u^2 |z| (t1^2 omitted, u^2; RN(t0 t1), doubled, 2u^2; its sum with
//      lo(t0 t0), below 3u|z|, 3u^2), |z| <= 2^-18 (1 + 2^-39). U and V
//      below carry it, 6u^2 of their size.
//    - U = z W, W = -1/2 + z (c4 + q), q = RN(lo(c4) + z0 RN(c6 + z0 c8)),
//      with z0 c4 an exact product and -1/2 + hi(z0 c4) an exact two_sum:
//      the neglected z^5/10! < 2^-111.79 absolute, q within 2^-78.1 (|q| <=
//      2^-27.4; five roundings or omissions of u|z c6| = 2^-80.49, c6's
//      among them), W within 2^-95 (q's error times z, 2^-96.1, and five of
//      u|W lo| = 2^-98.4 of its own; |W lo| <= 2^-45.4), z W formed from
//      two_product(z0, hi(W)) with the cross terms rounded and lo(z) lo(W)
//      omitted, four of u 2^-63.39 (the cross terms, lo(U), are below
//      2^-63.39 together) and u 2^-72 more,
//      and z's 6u^2 |U|: U is within 2^-111.1 absolute, and A U (|A| <=
//      2|y|) costs 2^-110.1, 0.06 u^2. It is formed from two_product(hi(A),
//      hi(U)), the cross terms rounded and lo(A) lo(U) omitted: four of u 2
//      2^-63.39, and with B V's four below, 0.007 u^2.
//    - V = t z X, X = s3 + z (s5 + r), r = RN(lo(s5) + z0 RN(s7 + z0 s9)),
//      formed the same way: the neglected t z^5/11! < 2^-115.2 |t|, r within
//      2^-81, X within 2^-97.8, z X within 2^-115.8 for X's error and four
//      of 2^-119.3 for its own, t (z X) within four of 2^-119.3 |t| more, and
//      z's 6u^2 |V|: V is within 2^-113.9 |t| (|lo(V)| <= 2^-66.2 |t|), and
//      B V (|B t| <= 1.01|y|) costs 0.005 u^2. B V's four roundings and
//      omissions of its cross terms are below u 1.01 2^-66.2 each.
//    - y = hi(A) + hi(B) t0 + hi(A) U + hi(B) V + low terms: hi(A) + hi(hi(B)
//      t0), hi(A U) + hi(B V) and their sum are exact two_sums; the cross
//      terms of B t, RN(RN(hi(B) t1) + RN(lo(B) t0)) with lo(B) t1 omitted,
//      cost five of u^2 |B t0| <= 1.001 u^2 (the omission, the two products'
//      roundings, and the sum's, below u (|hi(B) t1| + |lo(B) t0|)), 5.01
//      u^2; the low sum (the tails of the two_sums
//      and products, lo(A), the cross terms: below 9.2u|y| in all) is added
//      from the smallest term up, and its seven roundings cost u (0.002 +
//      0.002 + 1.02 + 2.03 + 4.04 + 6.09 + 9.12) u < 22.31 u^2; the final
//      fast_two_sum is exact. Every term above grows by less than a factor 1
//      + 10u where the code has a rounded value in place of an exact one:
//      below 0.001 u^2 in all.
//    In all: 3.01 (table) + 1.01 (reduction) + 5.01 (B t's cross terms) +
//    22.31 (the low sum) + 0.06 (A U) + 0.005 (B V) + 0.007 (their cross
//    terms) + 0.001 (products of errors) = 31.42 u^2 < 32 u^2 = 2^-101.
//    error_bounds.py adds them up; correct_sine_test.cpp measures δ2 against
//    MPFR at 300 bits (the largest relative error met is about 2^-103.8).
//    Its rounding test is that of 5. (sine_fast_path.h) with c = 1 + 2^-45,
//    which holds while δ2 < 2^-99.01.
#ifndef SYNTH_SINE_SECOND_STAGE_H
#define SYNTH_SINE_SECOND_STAGE_H

#include "sine_fast_path.h"
#include "strict_fp.h"

namespace synth_detail {

namespace sine_second {

// The exact products use an FMA where every CPU of the target has one,
// Dekker's method elsewhere: both give the same exact pairs.
inline constexpr bool kStageFma = kFmaAlways;

inline sine_fast::DoubleDouble second_stage_value(double x) noexcept {
  using namespace sine_tables;  // NOLINT(google-build-using-namespace)
  using sine_fast::DoubleDouble;
  using sine_fast::fast_two_sum;
  using sine_fast::two_sum;
  const auto product = [](double a, double b) noexcept {
    return sine_fast::two_product<kStageFma>(a, b);
  };
  // Reduction: r = x - kπ/2 = r0 + e + c, every part exact; the shared
  // reduction (sine_fast_path.h) gives k, r0 + e, th and the row.
  const sine_fast::SineReduction red = sine_fast::reduce(x);
  const double kd = red.kd;
  const DoubleDouble r = red.r;
  // (c0, c1) = k H3 exactly, (q0, q1) = two_sum(e, -c0) exactly.
  const DoubleDouble c = product(kd, kHalfPi3);
  const DoubleDouble q = two_sum(r.lo, -c.hi);
  const double r_rest = (q.lo - c.lo) - kd * kHalfPi4;
  // fast_two_sum(th, q0) is exact; t0 + t1 is t within 1.01 u^2.
  const DoubleDouble t_head = fast_two_sum(red.th, q.hi);
  const double t0 = t_head.hi;
  const double t1 = t_head.lo + r_rest;
  const double a0 = red.a_hi;
  const double a1 = red.a_lo;
  const double b0 = red.b_hi;
  const double b1 = red.b_lo;
  const double sign = red.sign;

  // z = t^2, within 6u^2 |z|.
  const DoubleDouble tt = product(t0, t0);
  const DoubleDouble z = fast_two_sum(tt.hi, tt.lo + 2.0 * (t0 * t1));
  // U = cos t - 1 = z (-1/2 + z (c4 + z (c6 + z c8))), within 2^-111.1.
  const double cq = kCos4Lo + z.hi * (kCos6 + z.hi * kCos8);
  const DoubleDouble cm = product(z.hi, kCos4);
  const DoubleDouble cw = two_sum(-0.5, cm.hi);
  const double cw_lo = cw.lo + (cm.lo + (z.lo * kCos4 + z.hi * cq));
  const DoubleDouble un = product(z.hi, cw.hi);
  const double u_lo = un.lo + (z.hi * cw_lo + z.lo * cw.hi);
  // V = sin t - t = t z (s3 + z (s5 + z (s7 + z s9))), within 2^-113.9 |t|.
  const double sr = kSin5Lo + z.hi * (kSin7 + z.hi * kSin9);
  const DoubleDouble sm = product(z.hi, kSin5);
  const DoubleDouble sx = two_sum(kSin3, sm.hi);
  const double sx_lo = sx.lo + (kSin3Lo + (sm.lo + (z.lo * kSin5 + z.hi * sr)));
  const DoubleDouble mn = product(z.hi, sx.hi);
  const double m_lo = mn.lo + (z.hi * sx_lo + z.lo * sx.hi);
  const DoubleDouble vn = product(t0, mn.hi);
  const double v_lo = vn.lo + (t0 * m_lo + t1 * mn.hi);
  // y = A + B t + A U + B V: exact two_sums, the cross terms of B t
  // (5.01 u^2), the low sum from the smallest term up (22.31 u^2).
  const DoubleDouble bt = product(b0, t0);
  const DoubleDouble au = product(a0, un.hi);
  const double au_lo = au.lo + (a0 * u_lo + a1 * un.hi);
  const DoubleDouble bv = product(b0, vn.hi);
  const double bv_lo = bv.lo + (b0 * v_lo + b1 * vn.hi);
  const DoubleDouble h = two_sum(a0, bt.hi);
  const DoubleDouble g = two_sum(au.hi, bv.hi);
  const DoubleDouble s = two_sum(h.hi, g.hi);
  const double cross = b0 * t1 + b1 * t0;
  const double low =
      (((((((au_lo + bv_lo) + g.lo) + bt.lo) + s.lo) + a1) + cross) + h.lo);
  const DoubleDouble y = fast_two_sum(s.hi, low);
  return {y.hi * sign, y.lo * sign};  // exact
}

// The rounding test's factor, 1 + 2^-45 (see 6. above).
inline constexpr double kSecondStageTestFactor = 0x1.000000000008p0;

}  // namespace sine_second

}  // namespace synth_detail

#endif  // SYNTH_SINE_SECOND_STAGE_H
