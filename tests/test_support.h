// SPDX-License-Identifier: MIT
// Helpers that the test programs share.
#ifndef SYNTH_TESTS_TEST_SUPPORT_H
#define SYNTH_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#if SYNTH_CORRECTLY_ROUNDED_SINE
#if SYNTH_TEST_HAVE_MPFR
#include "mpfr_oracle.h"
#else
#include "correct_sine.h"
#endif
#endif

namespace synth_test {

inline constexpr double kTwoPi = 6.283185307179586;  // the double nearest 2π

inline std::uint64_t bits_of(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Hides a value from the optimiser, so that arithmetic on it, and any
// std::sin of it, runs at run time on the platform under test instead of
// being folded at compile time on the build machine.
inline double opaque(double x) {
  volatile double hidden = x;
  return hidden;
}

// The sine that expected samples are computed with, chosen here for every
// test of the oscillator. The default build takes its sines from the C
// library, so the reference is std::sin, called at run time on the platform
// under test. The correct build rounds every sine correctly, so the
// reference is MPFR's correctly rounded sine. A correct build for a target
// without MPFR (configure says so) can only check the oscillator's stream
// against the library's own sine there; the committed table of MPFR-made
// sample bits (sample_table_test.cpp) checks the sine itself on every target.
inline double reference_sin(double x) {
#if !SYNTH_CORRECTLY_ROUNDED_SINE
  return std::sin(opaque(x));
#elif SYNTH_TEST_HAVE_MPFR
  return mpfr_sin(x);
#else
  return synth_detail::correctly_rounded_sin(x);
#endif
}

// Names a parameterized case after its `name` field.
template <typename Case>
std::string param_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

}  // namespace synth_test

#endif  // SYNTH_TESTS_TEST_SUPPORT_H
