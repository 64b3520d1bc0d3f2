// SPDX-License-Identifier: MIT
// The library's own exp2 and log2 of a double, correctly rounded to nearest:
// the double nearest to the exact 2^x and log2(x), the same bits on every
// platform. The exponential sweep is built on them. Internal to the library;
// their argument is in exp_log.cpp (the fast paths) and exp_log_multiword.cpp
// (the exact stage).
#ifndef SYNTH_EXP_LOG_H
#define SYNTH_EXP_LOG_H

namespace synth_detail {

// 2^x rounded to nearest, over every double: +inf from the overflow
// threshold on, the subnormals and then +0 toward -1075, 1 at ±0, +inf at
// +inf, +0 at -inf, NaN at NaN.
[[nodiscard]] double exp2_correct(double x) noexcept;

// log2(x) rounded to nearest, over every double: -inf at ±0, NaN below 0
// and at NaN, +inf at +inf; exact at the powers of two.
[[nodiscard]] double log2_correct(double x) noexcept;

// The stages on their own, for the tests. The fast paths: true with the
// correctly rounded value in `result` where their rounding test decides,
// false where the exact stage must; for exp2, -1022 <= x < 1024, and for
// log2, x > 0 finite. The exact stages: true with the correctly rounded
// value where some precision up to 4096 bits decides it (256 bits decide
// every double, see exp_log_multiword.cpp); for exp2, -1075 < x < 1024 with
// x not a whole number and |x| >= 2^-54, and for log2, x > 0 finite and
// not a power of two.
[[nodiscard]] bool exp2_fast_path(double x, double& result) noexcept;
[[nodiscard]] bool log2_fast_path(double x, double& result) noexcept;
[[nodiscard]] bool exp2_multiword(double x, double& result) noexcept;
[[nodiscard]] bool log2_multiword(double x, double& result) noexcept;

}  // namespace synth_detail

#endif  // SYNTH_EXP_LOG_H
