// SPDX-License-Identifier: MIT
// Helpers that the test programs share.
#ifndef SYNTH_TESTS_TEST_SUPPORT_H
#define SYNTH_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <synth/synth.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if SYNTH_TEST_EXACT
#if SYNTH_TEST_HAVE_MPFR
#include "mpfr_oracle.h"
#else
#include "correct_sine.h"
#endif
#endif

#include "random.h"

namespace synth_test {

inline constexpr double kTwoPi = 6.283185307179586;  // the double nearest 2π

inline std::uint64_t bits_of(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline double from_bits(std::uint64_t b) {
  double x = 0.0;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// Hides a value from the optimiser, so that arithmetic on it, and any
// std::sin of it, runs at run time on the platform under test instead of
// being folded at compile time on the build machine.
inline double opaque(double x) {
  volatile double hidden = x;
  return hidden;
}

// The oscillator that the oscillator's tests (synth_test.cpp and
// phase_table_test.cpp) check, and the sine their expected samples are
// computed with. The two sources are built twice: once for Synth, whose
// sines come from the C library, so the reference is std::sin, called at run
// time on the platform under test; once with SYNTH_TEST_EXACT for
// ExactSynth, which rounds every sine correctly, so the reference is MPFR's
// correctly rounded sine. Where the target has no MPFR (configure says so)
// the ExactSynth build can only check the stream against the library's own
// sine; the committed table of MPFR-made sample bits
// (sample_table_test.cpp) checks the sine itself on every target.
#if SYNTH_TEST_EXACT
using Oscillator = ExactSynth;
#else
using Oscillator = Synth;
#endif

inline double reference_sin(double x) {
#if !SYNTH_TEST_EXACT
  return std::sin(opaque(x));
#elif SYNTH_TEST_HAVE_MPFR
  return mpfr_sin(x);
#else
  return synth_detail::correctly_rounded_sin(x);
#endif
}

// argv for a parser: `program` first, then `args`, then a null pointer.
class Argv {
 public:
  Argv(const std::string& program, const std::vector<std::string>& args) {
    strings_.push_back(program);
    strings_.insert(strings_.end(), args.begin(), args.end());
    for (std::string& s : strings_) {
      pointers_.push_back(s.data());
    }
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(strings_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// The whole content of the file at `path`, or "" where it cannot be read.
inline std::string read_whole_file(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      text.append(buffer, n);
    }
    std::fclose(file);
  }
  return text;
}

// Names a parameterized case after its `name` field.
template <typename Case>
std::string param_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

}  // namespace synth_test

#endif  // SYNTH_TESTS_TEST_SUPPORT_H
