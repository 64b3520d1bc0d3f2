// SPDX-License-Identifier: MIT
#include <synth/synth.h>

#include <cmath>

#if SYNTH_CORRECTLY_ROUNDED_SINE
#include "correct_sine_impl.h"
#endif

namespace {

// The double nearest to 2π (bit pattern 0x401921FB54442D18): the modulus of
// the phase wrap and the factor of the per-sample phase increment.
constexpr double kTwoPi = 6.283185307179586;

// The phase wrapped into one turn, bit for bit what std::fmod(phase, 2π)
// returns. fmod gives its argument back unchanged (-0.0 included) whenever
// |phase| < 2π, which is nearly every sample, so the call is made only when
// the phase has left the turn or is not finite. std::isless is a quiet
// comparison: a NaN goes on to fmod without raising the invalid flag that a
// plain < would, just as the unconditional call would not have raised it.
inline double wrap(double phase) noexcept {
  if (std::isless(std::fabs(phase), kTwoPi)) {
    return phase;
  }
  return std::fmod(phase, kTwoPi);
}

// The per-sample advance: product, then quotient, each rounded, taken from
// the frequency as it is now.
inline double increment(double frequency, double rate) noexcept {
  return (frequency * kTwoPi) / rate;
}

// The sine of a wrapped phase: the C library's std::sin, or, when the library
// is built with SYNTH_CORRECTLY_ROUNDED_SINE, its own correctly rounded sine,
// inlined here, which gives the same bits on every platform. kFma says
// whether the code may use fused multiply-adds; it changes speed only.
template <bool kFma>
inline double sine(double wrapped) noexcept {
#if SYNTH_CORRECTLY_ROUNDED_SINE
  return synth_detail::correctly_rounded_sin_inline<kFma>(wrapped);
#else
  return std::sin(wrapped);
#endif
}

// One sample, the step that generate() and both block calls share: wrap the
// phase, advance it by `advance`, return the sine of the wrapped phase times
// the amplitude. The next phase does not depend on the sample, so forming it
// before the sine changes no bit; it lets the addition overlap the call.
template <bool kFma>
inline double step(double& phase, double amplitude, double advance) noexcept {
  const double wrapped = wrap(phase);
  phase = wrapped + advance;
  return sine<kFma>(wrapped) * amplitude;
}

// The block loop of continue_buffer. The settings come in as values:
// nothing else can change them while the block renders, and without stores
// through the oscillator the compiler need not assume that writing `out`
// changed them.
template <bool kFma>
void render(double& phase, double* out, std::int32_t length, double amplitude,
            double frequency, double rate) noexcept {
  double p = phase;
  // The increment is written as generate() forms it, afresh in every step;
  // with the settings on locals the compiler lifts it out of the loop, which
  // gives the same bits since nothing can change them during the block.
  for (std::int32_t k = 0; k < length; ++k) {
    out[k] = step<kFma>(p, amplitude, increment(frequency, rate));
  }
  phase = p;
}

#if SYNTH_FMA_DISPATCH
const bool kCpuHasFma = synth_detail::cpu_has_fma();

__attribute__((target("fma"))) double step_fma(double& phase, double amplitude,
                                               double advance) noexcept {
  return step<true>(phase, amplitude, advance);
}

__attribute__((target("fma"))) void render_fma(double& phase, double* out,
                                               std::int32_t length,
                                               double amplitude,
                                               double frequency,
                                               double rate) noexcept {
  render<true>(phase, out, length, amplitude, frequency, rate);
}

#endif

// One sample or one block, with FMA where the CPU has it.
inline double dispatch_step(double& phase, double amplitude,
                            double advance) noexcept {
#if SYNTH_FMA_ALWAYS
  return step<true>(phase, amplitude, advance);
#elif SYNTH_FMA_DISPATCH
  return kCpuHasFma ? step_fma(phase, amplitude, advance)
                    : step<false>(phase, amplitude, advance);
#else
  return step<false>(phase, amplitude, advance);
#endif
}

inline void dispatch_render(double& phase, double* out, std::int32_t length,
                            double amplitude, double frequency,
                            double rate) noexcept {
#if SYNTH_FMA_ALWAYS
  render<true>(phase, out, length, amplitude, frequency, rate);
#elif SYNTH_FMA_DISPATCH
  if (kCpuHasFma) {
    render_fma(phase, out, length, amplitude, frequency, rate);
  } else {
    render<false>(phase, out, length, amplitude, frequency, rate);
  }
#else
  render<false>(phase, out, length, amplitude, frequency, rate);
#endif
}

}  // namespace

void Synth::set_frequency(double requested) noexcept {
  // Unsigned division drops the remainder, so the limit is a whole number of
  // hertz (a rate of 11 gives 5); every uint32 converts to double exactly.
  // NOLINTNEXTLINE(bugprone-integer-division): whole hertz is the contract.
  const double limit = static_cast<double>(sample_rate / 2U);
  // NaN fails both comparisons and is stored unchanged, as is -0.0.
  if (requested < 0.0) {
    frequency = 0.0;
  } else if (requested > limit) {
    frequency = limit;
  } else {
    frequency = requested;
  }
}

void Synth::set_amplitude(double requested) noexcept {
  if (requested < 0.0) {
    amplitude = 0.0;
  } else if (requested > 1.0) {
    amplitude = 1.0;
  } else {
    amplitude = requested;
  }
}

double Synth::generate() noexcept {
  return dispatch_step(phase, amplitude,
                       increment(frequency, static_cast<double>(sample_rate)));
}

void Synth::generate_buffer(double* out, std::int32_t length) noexcept {
  phase = 0.0;
  continue_buffer(out, length);
}

void Synth::continue_buffer(double* out, std::int32_t length) noexcept {
  dispatch_render(phase, out, length, amplitude, frequency,
                  static_cast<double>(sample_rate));
}
