// SPDX-License-Identifier: MIT
// The library's own sine, correctly rounded to nearest, which ExactSynth uses
// instead of std::sin. Being correctly rounded, it gives the same bits on
// every platform and compiler. Its stages: the fast path (sine_fast_path.h),
// the second stage (sine_second_stage.h), the multi-word stage
// (sine_multiword.h); the table of variants (sine_variants.h) says which
// compiled copy runs on this CPU.
#ifndef SYNTH_CORRECT_SINE_H
#define SYNTH_CORRECT_SINE_H

#include <cstdint>

#include "sine_fast_path.h"

namespace synth_detail {

// sin(x) correctly rounded to nearest for every double with |x| < 2π (the
// oscillator's wrapped phases): ±0 for ±0, and a NaN for a NaN. Any other x
// is outside the domain and gives a NaN. It assumes the default rounding
// mode, to nearest (see sine_fast_path.h); flush-to-zero and
// denormals-are-zero change none of its results. It takes the chosen
// variant's scalar copy (with FMA where the CPU has it).
[[nodiscard]] double correctly_rounded_sin(double x) noexcept;

// The same function as computed without fused multiply-adds (Dekker's exact
// products), the path of CPUs that lack them. This lets the tests check that
// path on a CPU with FMA too. The two give the same bits.
[[nodiscard]] double correctly_rounded_sin_without_fma(double x) noexcept;

// The fast path on its own, as correctly_rounded_sin takes it on this CPU,
// for the tests and for measurements; defined for 2^-26 <= |x| < 2π. True
// with sin x correctly rounded in `result` where it decides, false where it
// leaves x to the second stage.
[[nodiscard]] bool sin_fast_path_decides(double x, double& result) noexcept;

// The second stage (sine_second_stage.h) on its own, for 2^-26 <= |x| < 2π:
// true with sin x correctly rounded in `result` where the stage's rounding
// test decides, false where it leaves x to the multi-word stage (result is
// then its best guess). And its unrounded approximation of sin x, hi + lo
// (relative error below 2^-100.5), for the tests and for measurements.
[[nodiscard]] bool sin_second_stage(double x, double& result) noexcept;
void sin_second_stage_value(double x, double& hi, double& lo) noexcept;

// The later stages: sin x, correctly rounded, for 2^-26 <= |x| < 2π, from
// the second stage (tens of nanoseconds, about one call in 8400) or, where
// that leaves x open, the multi-word stage (microseconds, almost never).
[[nodiscard]] double sin_fallback(double x) noexcept;

// sin x correctly rounded to nearest on the oscillator's domain, inlined
// into its caller: the fast path, else the fallback.
template <bool kFma>
SYNTH_SINE_INLINE double correctly_rounded_sin_inline(double x) noexcept {
  double result = 0.0;
  if (sin_fast_path<kFma>(x, result)) {
    return result;
  }
  return sin_fallback(x);
}

// The scalar copies, the entry points of the table's rows "none" (and the
// scalar part of every row): the sine, its fast path, a chunk of sines
// (x[j] = sin(x[j]) * amplitude for 0 <= j < n, in place) and ExactSynth's
// block (render_block, oscillator_impl.h, with those sines inlined), into
// doubles and into floats, and the same with a frequency per sample
// (render_swept_block, `limit` being frequency_limit), each compiled without
// FMA and with it (SYNTH_FMA_TARGET, for the CPUs that have it where the target
// does not promise it).
double scalar_sin(double x) noexcept;
bool scalar_fast_path(double x, double& result) noexcept;
void scalar_sin_scaled(double* x, std::int32_t n, double amplitude) noexcept;
void scalar_render(double& phase, double* out, std::int32_t length,
                   double frequency, double rate, double amplitude) noexcept;
void scalar_render_float(double& phase, float* out, std::int32_t length,
                         double frequency, double rate,
                         double amplitude) noexcept;
void scalar_render_swept(double& phase, double* out, std::int32_t length,
                         const double* frequencies, double limit, double rate,
                         double amplitude) noexcept;
void scalar_render_swept_float(double& phase, float* out, std::int32_t length,
                               const double* frequencies, double limit,
                               double rate, double amplitude) noexcept;
double scalar_sin_fma(double x) noexcept;
bool scalar_fast_path_fma(double x, double& result) noexcept;
void scalar_sin_scaled_fma(double* x, std::int32_t n,
                           double amplitude) noexcept;
void scalar_render_fma(double& phase, double* out, std::int32_t length,
                       double frequency, double rate,
                       double amplitude) noexcept;
void scalar_render_float_fma(double& phase, float* out, std::int32_t length,
                             double frequency, double rate,
                             double amplitude) noexcept;

void scalar_render_swept_fma(double& phase, double* out, std::int32_t length,
                             const double* frequencies, double limit,
                             double rate, double amplitude) noexcept;
void scalar_render_swept_float_fma(double& phase, float* out,
                                   std::int32_t length,
                                   const double* frequencies, double limit,
                                   double rate, double amplitude) noexcept;

}  // namespace synth_detail

#endif  // SYNTH_CORRECT_SINE_H
