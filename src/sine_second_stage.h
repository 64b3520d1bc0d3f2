// SPDX-License-Identifier: MIT
// The correctly rounded sine's second stage, in double-double arithmetic,
// for the inputs that the fast path's rounding test leaves open. Internal to
// the library; its argument is in sine_second_stage.cpp.
#ifndef SYNTH_SINE_SECOND_STAGE_H
#define SYNTH_SINE_SECOND_STAGE_H

namespace synth_detail {

// For 2^-26 <= |x| < 2π: true with sin x correctly rounded in `result`
// where the stage's rounding test decides, false where it leaves x to the
// multi-word stage (result is then its best guess).
[[nodiscard]] bool sin_second_stage(double x, double& result) noexcept;

// The stage's unrounded approximation of sin x, hi + lo (relative error
// below 2^-100.5), for the tests and for measurements.
void sin_second_stage_value(double x, double& hi, double& lo) noexcept;

}  // namespace synth_detail

#endif  // SYNTH_SINE_SECOND_STAGE_H
