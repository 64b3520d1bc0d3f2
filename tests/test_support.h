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
#include "correct_sine.h"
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

// The sine that the library's samples take: std::sin, or in a build with
// SYNTH_CORRECTLY_ROUNDED_SINE the library's correctly rounded sine. The
// oscillator's tests check with it how the samples are formed around the
// sine; whether the sine itself is right is for the comparisons with MPFR.
inline double library_sin(double x) {
#if SYNTH_CORRECTLY_ROUNDED_SINE
  return synth_detail::correctly_rounded_sin(x);
#else
  return std::sin(x);
#endif
}

// Names a parameterized case after its `name` field.
template <typename Case>
std::string param_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

}  // namespace synth_test

#endif  // SYNTH_TESTS_TEST_SUPPORT_H
