// SPDX-License-Identifier: MIT
// The library's own exp2 and log2 of a double, correctly rounded to nearest:
// the double nearest to the exact 2^x and log2(x), the same bits on every
// platform. The exponential sweep is built on them. Internal to the library;
// their argument is in exp_log.cpp.
#ifndef SYNTH_EXP_LOG_H
#define SYNTH_EXP_LOG_H

namespace synth_detail {

// 2^x rounded to nearest, over every double: +inf above the overflow
// threshold, the subnormals and then +0 below -1022, 1 at ±0, +inf at
// +inf, +0 at -inf, NaN at NaN.
[[nodiscard]] double exp2_correct(double x) noexcept;

// log2(x) rounded to nearest, over every double: -inf at ±0, NaN below 0
// and at NaN, +inf at +inf; exact at the powers of two.
[[nodiscard]] double log2_correct(double x) noexcept;

}  // namespace synth_detail

#endif  // SYNTH_EXP_LOG_H
