// SPDX-License-Identifier: MIT
#include <synth/synth.h>

#include <cmath>
#include <type_traits>

#include "correct_sine.h"
#include "oscillator_impl.h"
#include "rounding.h"
#include "sine_fast_path.h"
#include "sine_variants.h"

namespace {

using synth_detail::advance;
using synth_detail::canonical_sample;
using synth_detail::increment;
using synth_detail::nearest_call;

// The two sines, the only thing in which Synth and ExactSynth differ. `of`
// is the sine of one wrapped phase; kFma says whether the code around it may
// use fused multiply-adds, which changes speed only. `render` is a block of
// doubles or of floats: the shared block loop, taking its sines from
// std::sin here, and from the correct sine's own instantiations of the loop
// for ExactSynth. Each sample that is NaN is made the canonical NaN here,
// as generate() makes it: the C library's sin of a NaN is a NaN, but which
// one is its own choice (std::sin costs far more than the test).
struct LibmSine {
  static constexpr bool kUsesFma = false;

  template <bool kFma>
  static double of(double wrapped) noexcept {
    return std::sin(wrapped);
  }

  template <class Sample>
  static void render(double& phase, Sample* out, std::int32_t length,
                     double frequency, double rate, double amplitude) noexcept {
    synth_detail::render_block<false>(
        phase, out, length, frequency, rate, amplitude,
        [](const double* x, Sample* y, std::int32_t n, double scale) {
          for (std::int32_t k = 0; k < n; ++k) {
            y[k] =
                static_cast<Sample>(canonical_sample(std::sin(x[k]) * scale));
          }
        });
  }
};

struct CorrectSine {
  static constexpr bool kUsesFma = true;

  template <bool kFma>
  static double of(double wrapped) noexcept {
    return synth_detail::correctly_rounded_sin_inline<kFma>(wrapped);
  }

  template <class Sample>
  static void render(double& phase, Sample* out, std::int32_t length,
                     double frequency, double rate, double amplitude) noexcept {
    synth_detail::render_exact_block(phase, out, length, frequency, rate,
                                     amplitude);
  }
};

// One sample, the step of generate(): wrap the phase and advance it by
// `by` (advance()), return the sine of the wrapped phase times the
// amplitude, the canonical NaN if that is NaN. The next phase does not
// depend on the sample, so forming it before the sine changes no bit; it
// lets the addition overlap the sine.
template <class Sine, bool kFma>
inline double step(double& phase, double amplitude, double by) noexcept {
  const double wrapped = advance(phase, by);
  return canonical_sample(Sine::template of<kFma>(wrapped) * amplitude);
}

// One sample of the record r, with or without FMA.
template <class Sine, bool kFma, class Record>
inline double generate_with(Record& r) noexcept {
  return step<Sine, kFma>(
      r.phase, r.amplitude,
      increment(r.frequency, static_cast<double>(r.sample_rate)));
}

// The rare parts of ExactSynth's sample, out of line: the whole step where
// the phase has left the turn (fmod's path; without FMA, which gives the
// same bits), and the sine's fallback times the amplitude.
template <class Record>
__attribute__((noinline, cold)) double generate_wrapping(Record& r) noexcept {
  return generate_with<CorrectSine, false>(r);
}

__attribute__((noinline, cold)) double scaled_sin_fallback(
    double wrapped, double amplitude) noexcept {
  return canonical_sample(synth_detail::sin_fallback(wrapped) * amplitude);
}

// ExactSynth's sample: generate_with's step, written so that the usual path
// (the phase inside the turn, where advance() gives it back and adds the
// increment, and a sine that the fast path decides) calls nothing. The rare
// paths are tail calls, so the usual one needs no stack frame and keeps
// nothing across a call; measured about 5% faster per sample than
// generate_with. On the usual path the sine is finite, so the sample is NaN
// only where the amplitude is NaN, or infinite times a zero sine: one test
// of the product, predicted not taken, makes it the canonical NaN.
template <bool kFma, class Record>
inline double generate_exact(Record& r) noexcept {
  const double phase = r.phase;
  if (!synth_detail::inside_turn(phase)) {
    return generate_wrapping(r);
  }
  r.phase = phase + increment(r.frequency, static_cast<double>(r.sample_rate));
  double sine = 0.0;
  if (synth_detail::sin_fast_path<kFma>(phase, sine)) {
    return canonical_sample(sine * r.amplitude);
  }
  return scaled_sin_fallback(phase, r.amplitude);
}

// ExactSynth's whole sample compiled with FMA, the record's fields read
// and written in it: a copy that took the phase by reference and the
// increment as an argument, with the fields read by its caller, measured
// about a sixth slower per sample.
template <class Record>
SYNTH_FMA_TARGET double generate_exact_fma(Record& r) noexcept {
  return generate_exact<true>(r);
}

// The members of both records, written once. Record is Synth or ExactSynth,
// which have the same fields.

template <class Record>
void set_frequency_of(Record& r, double requested) noexcept {
  r.frequency = synth_detail::clamped_to(
      requested, synth_detail::frequency_limit(r.sample_rate));
}

template <class Record>
void set_amplitude_of(Record& r, double requested) noexcept {
  r.amplitude = synth_detail::clamped_to(requested, 1.0);
}

// One sample, with FMA where the sine uses it and the CPU has it.
template <class Sine, class Record>
double generate_of(Record& r) noexcept {
  if constexpr (!Sine::kUsesFma) {
    return generate_with<Sine, false>(r);
  } else {
    // Where the target leaves FMA to the CPU, the chosen row of the table
    // of variants says whether this one has it: one load and a tail call.
    if constexpr (synth_detail::kFmaAtRunTime) {
      return synth_detail::chosen_scalar_fma() ? generate_exact_fma(r)
                                               : generate_exact<false>(r);
    } else {
      return generate_exact<synth_detail::kFmaAlways>(r);
    }
  }
}

// A block whose amplitude is NaN or infinite, sample by sample through
// generate(): every sample is then NaN or ±inf, so speed does not matter,
// and NaNs of the amplitude's own, or from ±inf times a zero sine, become
// the canonical NaN as generate() makes them, which the block loops (whose
// sines are only NaN for the canonical NaN phase) do not test for.
template <class Sine, class Record, class Sample>
__attribute__((noinline, cold)) void generate_each_of(
    Record& r, Sample* out, std::int32_t length) noexcept {
  for (std::int32_t k = 0; k < length; ++k) {
    out[k] = static_cast<Sample>(generate_of<Sine>(r));
  }
}

template <class Sine, class Record, class Sample>
void continue_buffer_of(Record& r, Sample* out, std::int32_t length) noexcept {
  if (!std::isfinite(r.amplitude)) {
    generate_each_of<Sine>(r, out, length);
    return;
  }
  Sine::render(r.phase, out, length, r.frequency,
               static_cast<double>(r.sample_rate), r.amplitude);
}

template <class Sine, class Record, class Sample>
void generate_buffer_of(Record& r, Sample* out, std::int32_t length) noexcept {
  r.phase = 0.0;
  continue_buffer_of<Sine>(r, out, length);
}

// The setter and generate() for each frequency, in order, so that every
// clamp, every sample and every field is theirs by construction.
template <class Sine, class Record, class Sample>
void set_and_generate_each_of(Record& r, Sample* out, std::int32_t length,
                              const double* frequencies) noexcept {
  for (std::int32_t k = 0; k < length; ++k) {
    set_frequency_of(r, frequencies[k]);
    out[k] = static_cast<Sample>(generate_of<Sine>(r));
  }
}

// A frequency per sample. Synth: set_and_generate_each_of (std::sin
// dominates the cost of a sample either way). ExactSynth: the chosen row's
// block loop, which forms the same advances and phases, and then the last
// clamped frequency stored; with a NaN or infinite amplitude, as Synth (see
// generate_each_of).
template <class Sine, class Record, class Sample>
void continue_swept_of(Record& r, Sample* out, std::int32_t length,
                       const double* frequencies) noexcept {
  if constexpr (std::is_same_v<Sine, LibmSine>) {
    set_and_generate_each_of<Sine>(r, out, length, frequencies);
  } else {
    if (!std::isfinite(r.amplitude)) {
      set_and_generate_each_of<Sine>(r, out, length, frequencies);
      return;
    }
    if (length <= 0) {
      return;
    }
    const double limit = synth_detail::frequency_limit(r.sample_rate);
    synth_detail::render_exact_swept_block(
        r.phase, out, length, frequencies, limit,
        static_cast<double>(r.sample_rate), r.amplitude);
    r.frequency = synth_detail::clamped_to(frequencies[length - 1], limit);
  }
}

// The public calls' bodies, taking the record by pointer, for
// nearest_call (rounding.h), which runs them under rounding to nearest.
template <class Sine, class Record>
SYNTH_BODY double generate_at(Record* r) noexcept {
  return generate_of<Sine>(*r);
}

template <class Sine, class Record, class Sample>
SYNTH_BODY void generate_buffer_at(Record* r, Sample* out,
                                   std::int32_t length) noexcept {
  generate_buffer_of<Sine>(*r, out, length);
}

template <class Sine, class Record, class Sample>
SYNTH_BODY void continue_buffer_at(Record* r, Sample* out,
                                   std::int32_t length) noexcept {
  continue_buffer_of<Sine>(*r, out, length);
}

template <class Sine, class Record, class Sample>
SYNTH_BODY void continue_swept_at(Record* r, Sample* out, std::int32_t length,
                                  const double* frequencies) noexcept {
  continue_swept_of<Sine>(*r, out, length, frequencies);
}

}  // namespace

// The setters compare and store, which no rounding mode changes; every call
// that rounds runs under rounding to nearest (rounding.h).
void Synth::set_frequency(double requested) noexcept {
  set_frequency_of(*this, requested);
}
void Synth::set_amplitude(double requested) noexcept {
  set_amplitude_of(*this, requested);
}
double Synth::generate() noexcept {
  return nearest_call<&generate_at<LibmSine, Synth>>(this);
}
void Synth::generate_buffer(double* out, std::int32_t length) noexcept {
  nearest_call<&generate_buffer_at<LibmSine, Synth, double>>(this, out, length);
}
void Synth::continue_buffer(double* out, std::int32_t length) noexcept {
  nearest_call<&continue_buffer_at<LibmSine, Synth, double>>(this, out, length);
}
void Synth::generate_buffer(float* out, std::int32_t length) noexcept {
  nearest_call<&generate_buffer_at<LibmSine, Synth, float>>(this, out, length);
}
void Synth::continue_buffer(float* out, std::int32_t length) noexcept {
  nearest_call<&continue_buffer_at<LibmSine, Synth, float>>(this, out, length);
}
void Synth::continue_buffer(double* out, std::int32_t length,
                            const double* frequencies) noexcept {
  nearest_call<&continue_swept_at<LibmSine, Synth, double>>(this, out, length,
                                                            frequencies);
}
void Synth::continue_buffer(float* out, std::int32_t length,
                            const double* frequencies) noexcept {
  nearest_call<&continue_swept_at<LibmSine, Synth, float>>(this, out, length,
                                                           frequencies);
}

void ExactSynth::set_frequency(double requested) noexcept {
  set_frequency_of(*this, requested);
}
void ExactSynth::set_amplitude(double requested) noexcept {
  set_amplitude_of(*this, requested);
}
double ExactSynth::generate() noexcept {
  return nearest_call<&generate_at<CorrectSine, ExactSynth>>(this);
}
void ExactSynth::generate_buffer(double* out, std::int32_t length) noexcept {
  nearest_call<&generate_buffer_at<CorrectSine, ExactSynth, double>>(this, out,
                                                                     length);
}
void ExactSynth::continue_buffer(double* out, std::int32_t length) noexcept {
  nearest_call<&continue_buffer_at<CorrectSine, ExactSynth, double>>(this, out,
                                                                     length);
}
void ExactSynth::generate_buffer(float* out, std::int32_t length) noexcept {
  nearest_call<&generate_buffer_at<CorrectSine, ExactSynth, float>>(this, out,
                                                                    length);
}
void ExactSynth::continue_buffer(float* out, std::int32_t length) noexcept {
  nearest_call<&continue_buffer_at<CorrectSine, ExactSynth, float>>(this, out,
                                                                    length);
}
void ExactSynth::continue_buffer(double* out, std::int32_t length,
                                 const double* frequencies) noexcept {
  nearest_call<&continue_swept_at<CorrectSine, ExactSynth, double>>(
      this, out, length, frequencies);
}
void ExactSynth::continue_buffer(float* out, std::int32_t length,
                                 const double* frequencies) noexcept {
  nearest_call<&continue_swept_at<CorrectSine, ExactSynth, float>>(
      this, out, length, frequencies);
}
