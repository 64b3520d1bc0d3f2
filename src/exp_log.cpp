// SPDX-License-Identifier: MIT
#include "strict_fp.h"
// (strict_fp.h first: it sets the floating-point state of this file.)

#include <cmath>

#include "exp_log.h"

namespace synth_detail {

// Placeholders with the C library's functions until the correctly rounded
// evaluation lands.
double exp2_correct(double x) noexcept { return std::exp2(x); }
double log2_correct(double x) noexcept { return std::log2(x); }

}  // namespace synth_detail
