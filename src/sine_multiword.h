// SPDX-License-Identifier: MIT
// The correctly rounded sine's multi-word stage, in fixed point, for the
// inputs that the second stage leaves open. Internal to the library; its
// argument is in sine_multiword.cpp.
#ifndef SYNTH_SINE_MULTIWORD_H
#define SYNTH_SINE_MULTIWORD_H

#include <cstdint>

namespace synth_detail {

// For 2^-26 <= |x| < 2π: true with sin x correctly rounded in `result`
// where some precision up to 4096 bits decides it (256 bits decide every
// input of the domain), false with the last approximation rounded to
// nearest otherwise.
[[nodiscard]] bool sin_multiword(double x, double& result) noexcept;

// One attempt's working value before its rounding, for the tests: at
// `fraction_words` words of 32 bits (8, 16, ..., 128), sin x is
// (negative ? -1 : 1) * sum words[j] 2^(32 (j - fraction_words)) over
// j = 0 .. fraction_words, within 20 (terms + 2) units of
// 2^(-32 fraction_words), as sine_multiword.cpp argues. Same domain.
struct MultiwordValue {
  static constexpr int kMaxWords = 129;
  std::uint32_t words[kMaxWords] = {};
  int fraction_words = 0;
  int terms = 0;
  bool negative = false;
};
void sin_multiword_value(double x, int fraction_words,
                         MultiwordValue& value) noexcept;

}  // namespace synth_detail

#endif  // SYNTH_SINE_MULTIWORD_H
