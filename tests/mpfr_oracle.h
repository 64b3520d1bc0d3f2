// SPDX-License-Identifier: MIT
// The tests' oracle for the correctly rounded sine: MPFR, an independent,
// correctly rounded implementation. Used by the tests of ExactSynth and its
// sine, the tools that wrote the committed tables and the hard-case search.
#ifndef SYNTH_TESTS_MPFR_ORACLE_H
#define SYNTH_TESTS_MPFR_ORACLE_H

#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace synth_test {

// sin(x) rounded to the nearest double, ties to even, as IEEE 754 binary64
// would round the exact value: 53 bits, and the exponent range of doubles
// (MPFR's significands lie in [1/2, 1), so emin -1073 is the least subnormal
// 2^-1074 and emax 1024 the overflow threshold), with mpfr_subnormalize
// rounding a tiny result once more, to the subnormal grid, without a second
// rounding error (it uses the first rounding's ternary value). sin(±0) is
// ±0 and sin(NaN) NaN, as MPFR defines them. The exponent range is set for
// the call and restored after it; MPFR keeps it per thread where it is built
// thread-safe (Debian's is: mpfr_buildopt_tls_p()), which the hard-case
// search, the one user with several threads, needs.
class MpfrSine {
 public:
  MpfrSine() {
    mpfr_init2(x_, 53);
    mpfr_init2(y_, 53);
  }
  ~MpfrSine() {
    mpfr_clear(x_);
    mpfr_clear(y_);
    mpfr_free_cache();
  }
  MpfrSine(const MpfrSine&) = delete;
  MpfrSine& operator=(const MpfrSine&) = delete;

  double operator()(double x) {
    const mpfr_exp_t old_emin = mpfr_get_emin();
    const mpfr_exp_t old_emax = mpfr_get_emax();
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_set_d(x_, x, MPFR_RNDN);  // exact: x_ has 53 bits and x's range
    int ternary = mpfr_sin(y_, x_, MPFR_RNDN);
    ternary = mpfr_check_range(y_, ternary, MPFR_RNDN);
    mpfr_subnormalize(y_, ternary, MPFR_RNDN);
    const double y = mpfr_get_d(y_, MPFR_RNDN);  // exact now
    mpfr_set_emin(old_emin);
    mpfr_set_emax(old_emax);
    return y;
  }

 private:
  mpfr_t x_;
  mpfr_t y_;
};

// One oracle per thread, freed (with MPFR's constant caches) at its exit.
inline double mpfr_sin(double x) {
  thread_local MpfrSine sine;
  return sine(x);
}

// The oscillator's step with the sine from MPFR: the phase arithmetic is
// plain double, each operation rounded in the order of the definition
// (wrap with fmod, sample = sin(phase) * amplitude, then phase += (frequency
// * 2π) / rate), so only the sine differs from the C library's reference.
// A NaN is the oscillator's one NaN, the quiet NaN with the sign clear, as
// its header defines: a sample that is NaN, and a phase that wraps to NaN,
// which then stays so without the increment added.
struct MpfrReference {
  double frequency;
  double amplitude;
  std::uint32_t rate;
  double phase = 0.0;

  static constexpr double kTwoPi = 6.283185307179586;  // 0x401921FB54442D18

  static constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

  double step() {
    phase = std::fmod(phase, kTwoPi);
    if (std::isnan(phase)) {
      phase = kNan;
      return kNan;
    }
    const double sample = mpfr_sin(phase) * amplitude;
    const double product = frequency * kTwoPi;
    const double increment = product / static_cast<double>(rate);
    phase = phase + increment;
    return std::isnan(sample) ? kNan : sample;
  }
};

}  // namespace synth_test

#endif  // SYNTH_TESTS_MPFR_ORACLE_H
