// SPDX-License-Identifier: MIT
// The correctly rounded sine's multi-word stage, in fixed point, for the
// inputs that the second stage leaves open. Internal to the library; its
// argument is in sine_multiword.cpp.
#ifndef SYNTH_SINE_MULTIWORD_H
#define SYNTH_SINE_MULTIWORD_H

namespace synth_detail {

// For 2^-26 <= |x| < 2π: true with sin x correctly rounded in `result`
// where some precision up to 4096 bits decides it (256 bits decide every
// input of the domain), false with the last approximation rounded to
// nearest otherwise.
[[nodiscard]] bool sin_multiword(double x, double& result) noexcept;

}  // namespace synth_detail

#endif  // SYNTH_SINE_MULTIWORD_H
