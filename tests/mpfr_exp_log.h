// SPDX-License-Identifier: MIT
// The tests' oracle for exp2, log2, the sweeps and phase_from_degrees: MPFR
// at 53 bits, every operation rounded to nearest (ties to even) as IEEE 754
// binary64 rounds it, with the exponent range of doubles (emin -1073, emax
// 1024) and mpfr_subnormalize for results below 2^-1022, as mpfr_oracle.h
// does for the sine. Each function sets the range for the call and
// restores it.
#ifndef SYNTH_TESTS_MPFR_EXP_LOG_H
#define SYNTH_TESTS_MPFR_EXP_LOG_H

#include <mpfr.h>

#include <cstdint>

namespace synth_test {

class MpfrDoubles {
 public:
  MpfrDoubles() : old_emin_{mpfr_get_emin()}, old_emax_{mpfr_get_emax()} {
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_inits2(53, a_, b_, c_, static_cast<mpfr_ptr>(nullptr));
  }
  ~MpfrDoubles() {
    mpfr_clears(a_, b_, c_, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_emin(old_emin_);
    mpfr_set_emax(old_emax_);
  }
  MpfrDoubles(const MpfrDoubles&) = delete;
  MpfrDoubles& operator=(const MpfrDoubles&) = delete;

  using Unary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
  using Binary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

  // f(x) and f(x, y) rounded once to the nearest double.
  double unary(Unary f, double x) {
    mpfr_set_d(a_, x, MPFR_RNDN);  // exact
    return finish(f(c_, a_, MPFR_RNDN));
  }
  double binary(Binary f, double x, double y) {
    mpfr_set_d(a_, x, MPFR_RNDN);
    mpfr_set_d(b_, y, MPFR_RNDN);
    return finish(f(c_, a_, b_, MPFR_RNDN));
  }

 private:
  double finish(int ternary) {
    ternary = mpfr_check_range(c_, ternary, MPFR_RNDN);
    mpfr_subnormalize(c_, ternary, MPFR_RNDN);
    return mpfr_get_d(c_, MPFR_RNDN);  // exact now
  }

  mpfr_exp_t old_emin_;
  mpfr_exp_t old_emax_;
  mpfr_t a_;
  mpfr_t b_;
  mpfr_t c_;
};

inline double mpfr_exp2_rn(double x) {
  MpfrDoubles m;
  return m.unary(mpfr_exp2, x);
}

inline double mpfr_log2_rn(double x) {
  MpfrDoubles m;
  return m.unary(mpfr_log2, x);
}

// The sweeps' formulas, each operation one rounding, in their order: t = k
// / N; linear f = start + (end - start) t; exponential f = start exp2(log2(
// end / start) t).
inline double mpfr_linear_sweep(double start, double end, std::int64_t k,
                                std::int64_t frames) {
  MpfrDoubles m;
  const double t =
      m.binary(mpfr_div, static_cast<double>(k), static_cast<double>(frames));
  const double d = m.binary(mpfr_sub, end, start);
  const double p = m.binary(mpfr_mul, d, t);
  return m.binary(mpfr_add, start, p);
}

inline double mpfr_exponential_sweep(double start, double end, std::int64_t k,
                                     std::int64_t frames) {
  MpfrDoubles m;
  const double t =
      m.binary(mpfr_div, static_cast<double>(k), static_cast<double>(frames));
  const double q = m.binary(mpfr_div, end, start);
  const double l = m.unary(mpfr_log2, q);
  const double u = m.binary(mpfr_mul, l, t);
  const double e = m.unary(mpfr_exp2, u);
  return m.binary(mpfr_mul, start, e);
}

// (fmod(degrees, 360) / 360) 2π with 2π the double nearest it.
inline double mpfr_phase_from_degrees(double degrees) {
  MpfrDoubles m;
  const double turns = m.binary(mpfr_fmod, degrees, 360.0);
  const double fraction = m.binary(mpfr_div, turns, 360.0);
  return m.binary(mpfr_mul, fraction, 6.283185307179586);
}

}  // namespace synth_test

#endif  // SYNTH_TESTS_MPFR_EXP_LOG_H
