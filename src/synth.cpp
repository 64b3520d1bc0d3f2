// SPDX-License-Identifier: MIT
#include <synth/synth.h>

#include <cmath>

#include "correct_sine.h"
#include "correct_sine_impl.h"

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

// The two sines, the only thing in which Synth and ExactSynth differ. `of`
// is the sine of one wrapped phase; kFma says whether the code around it may
// use fused multiply-adds, which changes speed only. `scale_block` replaces
// each wrapped phase of a block by its sine times the amplitude.
struct LibmSine {
  static constexpr bool kUsesFma = false;

  template <bool kFma>
  static double of(double wrapped) noexcept {
    return std::sin(wrapped);
  }

  static void scale_block(double* x, std::int32_t length,
                          double amplitude) noexcept {
    for (std::int32_t k = 0; k < length; ++k) {
      x[k] = std::sin(x[k]) * amplitude;
    }
  }
};

struct CorrectSine {
  static constexpr bool kUsesFma = true;

  template <bool kFma>
  static double of(double wrapped) noexcept {
    return synth_detail::correctly_rounded_sin_inline<kFma>(wrapped);
  }

  static void scale_block(double* x, std::int32_t length,
                          double amplitude) noexcept {
    synth_detail::correctly_rounded_sin_scaled(x, length, amplitude);
  }
};

// One sample, the step of generate(): wrap the phase, advance it by
// `advance`, return the sine of the wrapped phase times the amplitude. The
// next phase does not depend on the sample, so forming it before the sine
// changes no bit; it lets the addition overlap the sine.
template <class Sine, bool kFma>
inline double step(double& phase, double amplitude, double advance) noexcept {
  const double wrapped = wrap(phase);
  phase = wrapped + advance;
  return Sine::template of<kFma>(wrapped) * amplitude;
}

#if SYNTH_FMA_DISPATCH
const bool kCpuHasFma = synth_detail::cpu_has_fma();

__attribute__((target("fma"))) double correct_step_fma(
    double& phase, double amplitude, double advance) noexcept {
  return step<CorrectSine, true>(phase, amplitude, advance);
}
#endif

// One sample, with FMA where the sine uses it and the CPU has it.
template <class Sine>
inline double dispatch_step(double& phase, double amplitude,
                            double advance) noexcept {
  if constexpr (!Sine::kUsesFma) {
    return step<Sine, false>(phase, amplitude, advance);
  } else {
#if SYNTH_FMA_ALWAYS
    return step<Sine, true>(phase, amplitude, advance);
#elif SYNTH_FMA_DISPATCH
    return kCpuHasFma ? correct_step_fma(phase, amplitude, advance)
                      : step<Sine, false>(phase, amplitude, advance);
#else
    return step<Sine, false>(phase, amplitude, advance);
#endif
  }
}

// The first half of a block: the wrapped phase of every sample, in order,
// into out[0] .. out[length - 1], exactly as generate() wraps and advances
// it; the phase is left where the last advance put it. The recurrence runs
// one sample after another; the sines, which depend only on these phases,
// are taken afterwards, over the whole block at once. The settings come in
// as values: nothing can change them while the block renders, and the
// increment written as generate() forms it is then lifted out of the loop by
// the compiler with the same bits.
void wrapped_phases(double& phase, double* out, std::int32_t length,
                    double frequency, double rate) noexcept {
  double p = phase;
  for (std::int32_t k = 0; k < length; ++k) {
    const double wrapped = wrap(p);
    p = wrapped + increment(frequency, rate);
    out[k] = wrapped;
  }
  phase = p;
}

// The members of both records, written once. Record is Synth or ExactSynth,
// which have the same fields.

template <class Record>
void set_frequency_of(Record& r, double requested) noexcept {
  // Unsigned division drops the remainder, so the limit is a whole number of
  // hertz (a rate of 11 gives 5); every uint32 converts to double exactly.
  // NOLINTNEXTLINE(bugprone-integer-division): whole hertz is the contract.
  const double limit = static_cast<double>(r.sample_rate / 2U);
  // NaN fails both comparisons and is stored unchanged, as is -0.0.
  if (requested < 0.0) {
    r.frequency = 0.0;
  } else if (requested > limit) {
    r.frequency = limit;
  } else {
    r.frequency = requested;
  }
}

template <class Record>
void set_amplitude_of(Record& r, double requested) noexcept {
  if (requested < 0.0) {
    r.amplitude = 0.0;
  } else if (requested > 1.0) {
    r.amplitude = 1.0;
  } else {
    r.amplitude = requested;
  }
}

template <class Sine, class Record>
double generate_of(Record& r) noexcept {
  return dispatch_step<Sine>(
      r.phase, r.amplitude,
      increment(r.frequency, static_cast<double>(r.sample_rate)));
}

template <class Sine, class Record>
void continue_buffer_of(Record& r, double* out, std::int32_t length) noexcept {
  wrapped_phases(r.phase, out, length, r.frequency,
                 static_cast<double>(r.sample_rate));
  Sine::scale_block(out, length, r.amplitude);
}

template <class Sine, class Record>
void generate_buffer_of(Record& r, double* out, std::int32_t length) noexcept {
  r.phase = 0.0;
  continue_buffer_of<Sine>(r, out, length);
}

}  // namespace

void Synth::set_frequency(double requested) noexcept {
  set_frequency_of(*this, requested);
}
void Synth::set_amplitude(double requested) noexcept {
  set_amplitude_of(*this, requested);
}
double Synth::generate() noexcept { return generate_of<LibmSine>(*this); }
void Synth::generate_buffer(double* out, std::int32_t length) noexcept {
  generate_buffer_of<LibmSine>(*this, out, length);
}
void Synth::continue_buffer(double* out, std::int32_t length) noexcept {
  continue_buffer_of<LibmSine>(*this, out, length);
}

void ExactSynth::set_frequency(double requested) noexcept {
  set_frequency_of(*this, requested);
}
void ExactSynth::set_amplitude(double requested) noexcept {
  set_amplitude_of(*this, requested);
}
double ExactSynth::generate() noexcept {
  return generate_of<CorrectSine>(*this);
}
void ExactSynth::generate_buffer(double* out, std::int32_t length) noexcept {
  generate_buffer_of<CorrectSine>(*this, out, length);
}
void ExactSynth::continue_buffer(double* out, std::int32_t length) noexcept {
  continue_buffer_of<CorrectSine>(*this, out, length);
}
