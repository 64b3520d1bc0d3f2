// SPDX-License-Identifier: MIT
// synth: a double-precision sine-wave oscillator, in two types.
//
// Synth takes its sines from the C library (std::sin); ExactSynth takes them
// from this library's own correctly rounded sine, so that its samples are the
// same bits everywhere. Both have the same fields, calls and order of
// operations; only the sine differs.
//
// Every operation is noexcept, allocates nothing and reports nothing: values
// out of range are clamped silently by the setters. All arithmetic is IEEE 754
// double precision, one rounding per operation, in a fixed order, so Synth's
// samples are reproducible bit for bit with the same std::sin and std::fmod.
// Every rounding is to nearest, whatever rounding mode the calling thread has
// set (fesetround): a call that rounds switches to nearest for its own work
// where the thread has another mode, and then gives the thread's rounding
// mode back, its flush modes, exception masks and flags untouched. So every
// call gives the same bits in every rounding mode.
#ifndef SYNTH_SYNTH_H
#define SYNTH_SYNTH_H

#include <cstdint>

// A single-voice sine oscillator: a plain record whose fields may be read (and
// written) directly. One thread uses an oscillator at a time.
struct Synth {
  // Stores the three values unchanged, without clamping, and starts the phase
  // at 0.0. `rate` is in samples per second and must not be zero.
  constexpr Synth(double frequency_hz, double peak_amplitude,
                  std::uint32_t rate) noexcept
      : frequency{frequency_hz}, amplitude{peak_amplitude}, sample_rate{rate} {}

  // Stores `requested` (hertz) clamped to [0, sample_rate / 2], the limit
  // being half the rate rounded down to a whole number. NaN and -0.0 are
  // stored unchanged. The phase is not touched; the new frequency takes effect
  // from the phase advance at the end of the next generate().
  void set_frequency(double requested) noexcept;

  // Stores `requested` (linear, 1.0 is full scale) clamped to [0, 1]. NaN and
  // -0.0 are stored unchanged. The phase is not touched; the next sample
  // returned is already scaled by the new amplitude.
  void set_amplitude(double requested) noexcept;

  // Returns the next sample, amplitude * sin(phase), after wrapping the phase
  // into (-2π, 2π) as std::fmod does; then advances the phase by
  // frequency * 2π / sample_rate radians. The stored phase may exceed 2π by up
  // to one increment until the next call wraps it.
  //
  // A sample that is NaN is always the same NaN, quiet, sign clear, no
  // payload: std::numeric_limits<double>::quiet_NaN(), 0x7ff8000000000000,
  // whatever NaNs the fields hold and on every CPU (every block call too).
  // A phase that wraps to NaN (a NaN or infinite phase) becomes that NaN
  // and stays so, without the increment added; a finite phase plus a NaN
  // increment holds the increment's NaN, propagated from the frequency's,
  // until the next call wraps it. See docs/exact-sine.md, "NaN".
  [[nodiscard]] double generate() noexcept;

  // Restarts the phase at 0.0 and writes `length` successive samples to
  // out[0] .. out[length - 1], exactly as that many generate() calls would.
  // With a length of 0 or less, `out` is not touched (and may be null). The
  // phase is left where the last sample's advance put it.
  void generate_buffer(double* out, std::int32_t length) noexcept;

  // Writes `length` successive samples to out[0] .. out[length - 1] from the
  // current phase, without a restart: bit for bit the values of that many
  // generate() calls, leaving the phase where they would. Consecutive calls
  // render one continuous waveform, as an audio callback needs. With a length
  // of 0 or less nothing changes and `out` is not touched (it may be null).
  void continue_buffer(double* out, std::int32_t length) noexcept;

  // The two block calls into floats, for hosts that take float32 audio:
  // out[k] is the double sample that the call above with a double* would
  // write there, rounded to the nearest float (static_cast<float> under
  // rounding to nearest, in every mode), bit for bit, and the phase and
  // every other field end exactly where that call leaves them. Lengths of 0
  // or less as above (a null `out` must then be typed, double* or float*,
  // since both calls take one). No buffer of doubles is needed.
  //
  // The sample is rounded twice, first to double as generate() returns it,
  // then to float: that is the contract, and it is not always the float
  // nearest to the exact amplitude * sin(phase), since the double may lie
  // exactly on a midpoint between two floats (which then ties to even), or
  // just across one from the exact value. Under flush-to-zero (MXCSR FTZ on
  // x86, FPCR.FZ on Arm), which the library never sets itself, the CPU
  // flushes a float below 2^-126 in magnitude to ±0, exactly as the
  // caller's own static_cast<float> of the double would. A NaN sample, the
  // one NaN of generate(), is the float 0x7fc00000.
  void generate_buffer(float* out, std::int32_t length) noexcept;
  void continue_buffer(float* out, std::int32_t length) noexcept;

  // A frequency per sample, for sweeps and modulation: out[k] is bit for bit
  // what set_frequency(frequencies[k]) followed by generate() returns, for
  // 0 <= k < length, from the current phase (no restart), and every field
  // ends as those calls leave it: the field `frequency` holds the last value
  // clamped as the setter clamps it (NaN, infinities and negative values
  // included), and the phase is where the last sample's advance put it. So
  // frequencies[k] drives the advance after sample k, and sample 0 is taken
  // from the phase as it is. The float call rounds each double sample to the
  // nearest float, as the float blocks above do. A NaN requested makes the
  // phase and every later sample NaN, as generate() does, with the same
  // bits (see generate()), the phase field's included. With a length of 0
  // or less nothing changes and neither array is touched (either may be
  // null, typed as above).
  void continue_buffer(double* out, std::int32_t length,
                       const double* frequencies) noexcept;
  void continue_buffer(float* out, std::int32_t length,
                       const double* frequencies) noexcept;

  double frequency;           // tone frequency, hertz
  double amplitude;           // peak amplitude, linear; 1.0 is full scale
  std::uint32_t sample_rate;  // samples per second; set at creation only
  double phase = 0.0;         // radians; the next sample is taken from here
};

// The same oscillator as Synth, with one difference: the sine of the wrapped
// phase is this library's own, correctly rounded to nearest (the double
// nearest the exact sine), instead of std::sin. Every sample it returns is
// therefore the same bits on every platform, compiler and optimisation level
// (and the same as an arbitrary-precision library would give for that
// phase), where std::sin may differ by an ulp from one C library to another.
// The rounding mode changes none of its samples (see above); flush-to-zero
// and denormals-are-zero change one only where its exact value, or an
// increment, is below 2^-1022 in magnitude (docs/exact-sine.md,
// "Assumptions").
//
// Everything else is exactly as Synth: the constructor, the four fields,
// the setters' clamps, the wrap, the increment, the order of operations and
// the block calls. See Synth for each member.
struct ExactSynth {
  constexpr ExactSynth(double frequency_hz, double peak_amplitude,
                       std::uint32_t rate) noexcept
      : frequency{frequency_hz}, amplitude{peak_amplitude}, sample_rate{rate} {}

  void set_frequency(double requested) noexcept;
  void set_amplitude(double requested) noexcept;
  [[nodiscard]] double generate() noexcept;
  void generate_buffer(double* out, std::int32_t length) noexcept;
  void continue_buffer(double* out, std::int32_t length) noexcept;
  // Rounded to float, as Synth's: each float is the double sample, whose
  // sine is correctly rounded, rounded again to the nearest float, so the
  // same bits on every platform, but not always the float nearest to the
  // exact amplitude * sin(phase) (see Synth).
  void generate_buffer(float* out, std::int32_t length) noexcept;
  void continue_buffer(float* out, std::int32_t length) noexcept;
  // A frequency per sample, as Synth's, with the correctly rounded sine.
  void continue_buffer(double* out, std::int32_t length,
                       const double* frequencies) noexcept;
  void continue_buffer(float* out, std::int32_t length,
                       const double* frequencies) noexcept;

  double frequency;           // tone frequency, hertz
  double amplitude;           // peak amplitude, linear; 1.0 is full scale
  std::uint32_t sample_rate;  // samples per second; set at creation only
  double phase = 0.0;         // radians; the next sample is taken from here
};

// Sweeps and start phases.
//
// Free functions of the library that compute, in the library's exact
// arithmetic, values to hand to the oscillators above: a sweep's
// frequencies for the block calls with a frequency per sample, and a start
// phase from degrees. Every operation is one IEEE double rounding to
// nearest (in every rounding mode, as above), in the order given below, so
// the values are the same bits on every platform. See docs/exact-sine.md,
// "Sweeps".
namespace synth {

// A sweep's frequencies: frequencies[i] = f(first + i) for 0 <= i < length.
// Nothing is written when length <= 0, frequencies is null, first < 0 or
// frames < 1.
//
// With k = first + i and N = frames, both converted to double exactly (they
// must be below 2^53), and t = k / N, the sweep from `start` (at k = 0) to
// `end` (at k = N, one past the last frame of a sweep of N frames) is
//   linear_sweep:      f = start + (end - start) * t
//   exponential_sweep: f = start * exp2(log2(end / start) * t)
// each operation rounded once, in the order d = end - start, p = d t,
// f = start + p, and q = end / start, L = log2(q), u = L t, e = exp2(u),
// f = start e, with no fused multiply-add; exp2 and log2 are the library's
// own, correctly rounded to nearest, so each value is the same bits
// everywhere. f(0) is `start` exactly where end - start is finite
// (linear), or end / start finite and nonzero (exponential); otherwise the
// formula gives NaN there. Passed to continue_buffer(out, n, frequencies),
// frequencies[k] is the frequency of sample k, the frequency of the step
// that follows it. A sweep may be rendered in blocks: the call for frames
// first .. first + length - 1 writes exactly what one longer call writes
// there.
void linear_sweep(double* frequencies, std::int32_t length, double start,
                  double end, std::int64_t first, std::int64_t frames) noexcept;
void exponential_sweep(double* frequencies, std::int32_t length, double start,
                       double end, std::int64_t first,
                       std::int64_t frames) noexcept;
// The phase in radians that `degrees` names.
//
// (fmod(degrees, 360) / 360) * 2π, each operation rounded once, with 2π the
// double nearest it, 6.283185307179586 (the oscillators' own). fmod is
// exact, so 90 gives exactly a quarter of that 2π and -90 its negation;
// the result lies in (-2π, 2π). NaN and infinities give NaN.
[[nodiscard]] double phase_from_degrees(double degrees) noexcept;

// The name of the variant of ExactSynth's sine chosen here: "avx512",
// "avx2", "neon" or "none" (one sine after another). Chosen once per
// process, from what the CPU runs and the environment variable SYNTH_SIMD;
// every variant gives the same bits. See docs/exact-sine.md.
[[nodiscard]] const char* sine_variant() noexcept;

}  // namespace synth

#endif  // SYNTH_SYNTH_H
