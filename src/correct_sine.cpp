// SPDX-License-Identifier: MIT
// The correctly rounded sine's entry points: the exported functions, which
// take the scalar copy that the chosen row of the table of variants says
// (sine_variants.h), the fallback that joins the later stages, and the
// scalar copies with and without FMA.
#include "correct_sine.h"

#include <cassert>
#include <cstdint>

#include "oscillator_impl.h"
#include "sine_fast_path.h"
#include "sine_multiword.h"
#include "sine_second_stage.h"
#include "sine_variants.h"
#include "strict_fp.h"

namespace synth_detail {

bool sin_second_stage(double x, double& result) noexcept {
  const sine_fast::DoubleDouble y = sine_second::second_stage_value(x);
  result = y.hi;
  return y.hi == y.hi + y.lo * sine_second::kSecondStageTestFactor;
}

void sin_second_stage_value(double x, double& hi, double& lo) noexcept {
  const sine_fast::DoubleDouble y = sine_second::second_stage_value(x);
  hi = y.hi;
  lo = y.lo;
}

double sin_fallback(double x) noexcept {
  double result = 0.0;
  if (sin_second_stage(x, result)) {
    return result;
  }
  // 256 bits decide every input of the domain (see sine_multiword.cpp,
  // "Which precision"), so the attempts at more bits, up to 4096, are a
  // margin that is never used. Should all of them fail, the result is the
  // last approximation rounded to nearest: that cannot be shown correctly
  // rounded, which a debug build reports here.
  const bool decided = sin_multiword(x, result);
  assert(decided && "the multi-word stage ran out of precision");
  static_cast<void>(decided);
  return result;
}

namespace {

// The sines of a chunk, scaled, with the fast path inlined, with or
// without FMA: y[k] = sin(x[k]) * amplitude converted to Sample (y is x for
// a chunk of doubles in place).
template <bool kFma, class Sample>
inline void sin_scaled(const double* x, Sample* y, std::int32_t n,
                       double amplitude) noexcept {
  for (std::int32_t k = 0; k < n; ++k) {
    y[k] = static_cast<Sample>(correctly_rounded_sin_inline<kFma>(x[k]) *
                               amplitude);
  }
}

// ExactSynth's block loop with those sines inlined, into doubles or floats.
template <bool kFma, class Sample>
inline void render(double& phase, Sample* out, std::int32_t length,
                   double frequency, double rate, double amplitude) noexcept {
  render_block(phase, out, length, frequency, rate, amplitude,
               [](const double* x, Sample* y, std::int32_t n, double scale) {
                 sin_scaled<kFma>(x, y, n, scale);
               });
}

// The same with a frequency per sample (render_swept_block).
template <bool kFma, class Sample>
inline void render_swept(double& phase, Sample* out, std::int32_t length,
                         const double* frequencies, double limit, double rate,
                         double amplitude) noexcept {
  render_swept_block(phase, out, length, frequencies, limit, rate, amplitude,
                     [](const double* x, Sample* y, std::int32_t n,
                        double scale) { sin_scaled<kFma>(x, y, n, scale); });
}

}  // namespace

double scalar_sin(double x) noexcept {
  return correctly_rounded_sin_inline<false>(x);
}

bool scalar_fast_path(double x, double& result) noexcept {
  return sin_fast_path<false>(x, result);
}

void scalar_sin_scaled(double* x, std::int32_t n, double amplitude) noexcept {
  sin_scaled<false>(x, x, n, amplitude);
}

void scalar_render(double& phase, double* out, std::int32_t length,
                   double frequency, double rate, double amplitude) noexcept {
  render<false>(phase, out, length, frequency, rate, amplitude);
}

void scalar_render_float(double& phase, float* out, std::int32_t length,
                         double frequency, double rate,
                         double amplitude) noexcept {
  render<false>(phase, out, length, frequency, rate, amplitude);
}

void scalar_render_swept(double& phase, double* out, std::int32_t length,
                         const double* frequencies, double limit, double rate,
                         double amplitude) noexcept {
  render_swept<false>(phase, out, length, frequencies, limit, rate, amplitude);
}

void scalar_render_swept_float(double& phase, float* out, std::int32_t length,
                               const double* frequencies, double limit,
                               double rate, double amplitude) noexcept {
  render_swept<false>(phase, out, length, frequencies, limit, rate, amplitude);
}

SYNTH_FMA_TARGET double scalar_sin_fma(double x) noexcept {
  return correctly_rounded_sin_inline<true>(x);
}

SYNTH_FMA_TARGET bool scalar_fast_path_fma(double x, double& result) noexcept {
  return sin_fast_path<true>(x, result);
}

SYNTH_FMA_TARGET void scalar_sin_scaled_fma(double* x, std::int32_t n,
                                            double amplitude) noexcept {
  sin_scaled<true>(x, x, n, amplitude);
}

SYNTH_FMA_TARGET void scalar_render_fma(double& phase, double* out,
                                        std::int32_t length, double frequency,
                                        double rate,
                                        double amplitude) noexcept {
  render<true>(phase, out, length, frequency, rate, amplitude);
}

SYNTH_FMA_TARGET void scalar_render_float_fma(double& phase, float* out,
                                              std::int32_t length,
                                              double frequency, double rate,
                                              double amplitude) noexcept {
  render<true>(phase, out, length, frequency, rate, amplitude);
}

SYNTH_FMA_TARGET void scalar_render_swept_fma(double& phase, double* out,
                                              std::int32_t length,
                                              const double* frequencies,
                                              double limit, double rate,
                                              double amplitude) noexcept {
  render_swept<true>(phase, out, length, frequencies, limit, rate, amplitude);
}

SYNTH_FMA_TARGET void scalar_render_swept_float_fma(double& phase, float* out,
                                                    std::int32_t length,
                                                    const double* frequencies,
                                                    double limit, double rate,
                                                    double amplitude) noexcept {
  render_swept<true>(phase, out, length, frequencies, limit, rate, amplitude);
}

double correctly_rounded_sin(double x) noexcept {
  return chosen_scalar_fma() ? scalar_sin_fma(x) : scalar_sin(x);
}

double correctly_rounded_sin_without_fma(double x) noexcept {
  return scalar_sin(x);
}

bool sin_fast_path_decides(double x, double& result) noexcept {
  return chosen_scalar_fma() ? scalar_fast_path_fma(x, result)
                             : scalar_fast_path(x, result);
}

}  // namespace synth_detail
