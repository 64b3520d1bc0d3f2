// SPDX-License-Identifier: MIT
// The sweeps and phase_from_degrees: each operation one IEEE double
// rounding to nearest, in the order the header gives, whatever rounding
// mode the caller has set. strict_fp.h keeps
// the compiler from fusing a product with the sum that follows it (which
// would round once where two roundings are written) and from reordering;
// the one such pair here, the linear sweep's start + (end - start) t, also
// passes its product through opaque(), since clang++ under
// -ffp-contract=fast ignores the pragma (see strict_fp.h). The other
// operations are divisions, products and calls, which no compiler fuses.
#include "strict_fp.h"
// (strict_fp.h first: it sets the floating-point state of this file.)

#include <synth/synth.h>

#include <cmath>
#include <cstdint>

#include "exp_log.h"
#include "rounding.h"
#include "two_pi.h"

namespace {

// Whether a call writes anything at all.
bool writes(const double* frequencies, std::int32_t length, std::int64_t first,
            std::int64_t frames) noexcept {
  return frequencies != nullptr && length > 0 && first >= 0 && frames >= 1;
}

SYNTH_BODY void linear_at(double* frequencies, std::int32_t length,
                          double start, double end, std::int64_t first,
                          std::int64_t frames) noexcept {
  if (!writes(frequencies, length, first, frames)) {
    return;
  }
  const double n = static_cast<double>(frames);
  const double d = end - start;
  for (std::int32_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(first + i) / n;
    const double p = synth_detail::opaque(d * t);
    frequencies[i] = start + p;
  }
}

SYNTH_BODY void exponential_at(double* frequencies, std::int32_t length,
                               double start, double end, std::int64_t first,
                               std::int64_t frames) noexcept {
  if (!writes(frequencies, length, first, frames)) {
    return;
  }
  const double n = static_cast<double>(frames);
  const double q = end / start;
  const double l = synth_detail::log2_correct(q);
  for (std::int32_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(first + i) / n;
    const double u = l * t;
    const double e = synth_detail::exp2_correct(u);
    frequencies[i] = start * e;
  }
}

SYNTH_BODY double phase_at(double degrees) noexcept {
  const double turns = std::fmod(degrees, 360.0) / 360.0;
  return turns * synth_detail::kTwoPi;
}

}  // namespace

// Each call runs under rounding to nearest, whatever mode the caller's
// thread has set (rounding.h).
namespace synth {

void linear_sweep(double* frequencies, std::int32_t length, double start,
                  double end, std::int64_t first,
                  std::int64_t frames) noexcept {
  synth_detail::nearest_call<&linear_at>(frequencies, length, start, end, first,
                                         frames);
}

void exponential_sweep(double* frequencies, std::int32_t length, double start,
                       double end, std::int64_t first,
                       std::int64_t frames) noexcept {
  synth_detail::nearest_call<&exponential_at>(frequencies, length, start, end,
                                              first, frames);
}

double phase_from_degrees(double degrees) noexcept {
  return synth_detail::nearest_call<&phase_at>(degrees);
}

}  // namespace synth
