// SPDX-License-Identifier: MIT
// The oscillator's phase arithmetic and block loop, shared by Synth and
// ExactSynth (synth.cpp) and by the correct sine's block renderers
// (correct_sine.cpp, correct_sine_vector.cpp), which compile the loop once
// for each way of taking the sines. Internal to the library.
#ifndef SYNTH_OSCILLATOR_IMPL_H
#define SYNTH_OSCILLATOR_IMPL_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "strict_fp.h"
#include "two_pi.h"

namespace synth_detail {

// Whether the phase lies inside one turn, |phase| < 2π, where std::fmod(
// phase, 2π) gives it back unchanged (-0.0 included). std::isless is a quiet
// comparison: a NaN is outside without raising the invalid flag that a
// plain < would.
inline bool inside_turn(double phase) noexcept {
  return std::isless(std::fabs(phase), kTwoPi);
}

// The one NaN that a sample, and a phase that has become NaN, ever hold:
// the quiet NaN with the sign clear and no payload, 0x7ff8000000000000.
// Whatever NaNs come in (a phase, a frequency or an amplitude set to one,
// signalling or quiet, either sign) and whatever NaN the CPU makes itself
// (its default NaN for fmod(±inf, 2π) or ±inf * 0 has the sign set on x86
// and clear on Arm), the samples are then the same bits on every CPU and in
// every path.
inline constexpr double kCanonicalNan =
    std::numeric_limits<double>::quiet_NaN();

// A phase wrapped into one turn, and the phase after it.
struct Advanced {
  double wrapped;  // the phase of the sample: inside the turn, or NaN
  double next;     // the phase after the sample's advance
};

// advance()'s path where the phase has left the turn or is not finite,
// about once a period: the phase wrapped, bit for bit what std::fmod(phase,
// 2π) returns (fmod raises no flag for a NaN either), then advanced by
// `step`. Where fmod gives NaN (the phase was NaN or ±inf), both are the
// canonical NaN: the step is not added, since a NaN phase plus a NaN step
// would leave whichever of the two NaNs the CPU picks. Out of line, as the
// call to fmod itself would be, and by value, so that the loops around
// advance() keep their phase in a register.
__attribute__((noinline, cold)) inline Advanced advance_outside_turn(
    double phase, double step) noexcept {
  const double wrapped = std::fmod(phase, kTwoPi);
  if (std::isnan(wrapped)) {
    return {kCanonicalNan, kCanonicalNan};
  }
  return {wrapped, wrapped + step};
}

// The phase of one sample, and p advanced from it by `step`: the only phase
// step, which generate() and every block loop take, so that they cannot
// differ. Inside the turn (nearly every sample) the phase is its own wrap
// and p becomes p + step, one rounding; a finite phase plus a NaN step is
// that NaN, the frequency's, propagated. Outside it, advance_outside_turn.
// Always inlined, into the cold paths too (the vector loops' path for a
// vector that leaves the turn), where a call per sample measured about 1%
// of a block's time.
inline __attribute__((always_inline)) double advance(double& p,
                                                     double step) noexcept {
  const double phase = p;
  if (inside_turn(phase)) {
    p = phase + step;
    return phase;
  }
  const Advanced a = advance_outside_turn(phase, step);
  p = a.next;
  return a.wrapped;
}

// The canonical NaN, out of line, so that the test before it stays a
// branch that is predicted not taken instead of a conditional move on the
// usual path.
__attribute__((noinline, cold)) inline double canonical_nan() noexcept {
  return kCanonicalNan;
}

// The sample as the oscillator returns it: `sample` itself, or the
// canonical NaN if it is NaN.
inline double canonical_sample(double sample) noexcept {
  if (std::isnan(sample)) {
    return canonical_nan();
  }
  return sample;
}

// The per-sample advance: product, then quotient, each rounded, taken from
// the frequency as it is now.
inline double increment(double frequency, double rate) noexcept {
  return (frequency * kTwoPi) / rate;
}

// The highest frequency that set_frequency stores for a rate: half the rate,
// rounded down to a whole number of hertz by the unsigned division (a rate of
// 11 gives 5); every uint32 converts to double exactly.
inline double frequency_limit(std::uint32_t rate) noexcept {
  // NOLINTNEXTLINE(bugprone-integer-division): whole hertz is the contract.
  return static_cast<double>(rate / 2U);
}

// What set_frequency (limit frequency_limit of the rate) and set_amplitude
// (limit 1.0) store for `requested`: clamped to [0, limit]. NaN fails both
// comparisons and is kept unchanged, as is -0.0. The comparisons
// are made on the bit patterns read as signed integers, which order +0.0 up
// to +∞ as their values with the positive NaNs above, and below zero -0.0
// (INT64_MIN) first, then the negative doubles up to -∞, then the negative
// NaNs: so requested < 0.0 is INT64_MIN < bits <= bits(-∞), and requested >
// limit (limit >= +0.0) is bits(limit) < bits <= bits(+∞). They raise no
// flag for a NaN, as std::isless would, but also where a compiler would
// turn floating-point comparisons into a minimum and a select (clang does),
// which signal on a NaN.
inline double clamped_to(double requested, double limit) noexcept {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const auto pattern = [](double x) {
    std::int64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
  };
  const std::int64_t value = pattern(requested);
  if (value > std::numeric_limits<std::int64_t>::min() &&
      value <= pattern(-kInfinity)) {
    return 0.0;
  }
  if (value > pattern(limit) && value <= pattern(kInfinity)) {
    return limit;
  }
  return requested;
}

// In the code that follows it in a block, clang keeps the flags that the
// operations as written raise: otherwise it assumes that nothing reads
// them, and may move a product through a select (sine_lanes.h).
#if defined(__clang__)
#define SYNTH_KEEP_FP_FLAGS _Pragma("clang fp exceptions(maytrap)")
#else
#define SYNTH_KEEP_FP_FLAGS
#endif

// How many samples the block loop takes at a time: the wrapped phases of a
// chunk are formed first, then its sines. With kLookAhead the loop forms the
// next chunk's phases, a chain of dependent additions, before it takes this
// chunk's sines, which do not depend on them: the CPU then works on both at
// once (ExactSynth's scalar sines take it; its vector sines form their
// phases in registers instead, see sine_lanes.h). A chunk of calls
// to the C library's sin does better without: each call is long enough for
// the chain of the chunk's own phases to run beside it, and the look-ahead
// measured about a tenth slower there. 16 was the fastest of 8 to 256
// measured.
inline constexpr std::int32_t kChunk = 16;

// A block: out[0] .. out[length - 1] receive the samples that `length`
// generate() calls would return, each converted to Sample (double, or float
// for the float blocks: the double sample rounded to float), and the phase
// is left where they would leave it. The phases run one sample after
// another, each from advance() as generate() takes it (the recurrence is
// the contract); the sines, which depend only on those phases, are taken a
// chunk at a time by scale(x, y, n, amplitude), which sets y[k] to
// sin(x[k]) * amplitude, converted to Sample, for 0 <= k < n. The amplitude
// is finite (the callers take a block with a NaN or infinite one through
// generate(), sample by sample), so the only NaN phase is the canonical NaN
// from advance(), and scale must give the canonical NaN for it: the correct
// sine returns a NaN as it is, and that one quiet NaN times a finite
// amplitude is the product on every CPU; Synth's scale, whose std::sin
// promises no particular NaN, makes each NaN sample canonical. A double
// block forms its phases in `out` itself and y is x: the chunk is replaced
// in place. A float block forms them in two chunks of doubles on the stack
// (the one being scaled and, with kLookAhead, the next), and y is `out`, so
// each float is stored once, from the register that holds its double. The
// settings come in as values: nothing can change them while the block
// renders. The advance after sample k is step(k): one increment for the
// whole block (render_block, below), or one per sample (render_swept_block).
template <bool kLookAhead, class Sample, class Step, class Scale>
inline void render_block_with(double& phase, Sample* out, std::int32_t length,
                              Step step, double amplitude,
                              Scale scale) noexcept {
  static_assert(std::is_same_v<Sample, double> || std::is_same_v<Sample, float>,
                "a block holds doubles or floats");
  double p = phase;
  // A float block's two chunks; each is written before it is read, through
  // the pointer that `slots` returns.
  // cppcheck-suppress constVariable
  [[maybe_unused]] double staged[2][kChunk];
  // Where the phases of the chunk from `start` are formed.
  const auto slots = [&](std::int32_t start) -> double* {
    if constexpr (std::is_same_v<Sample, double>) {
      return out + start;
    } else {
      return staged[(start / kChunk) % 2];
    }
  };
  // The phases of the chunk from `start`, in order.
  const auto phases = [&](std::int32_t start) {
    double* const x = slots(start);
    const std::int32_t end = length - start < kChunk ? length : start + kChunk;
    for (std::int32_t k = start; k < end; ++k) {
      x[k - start] = advance(p, step(k));
    }
  };
  if (kLookAhead && length > 0) {
    phases(0);
  }
  // Stepping by n and comparing differences keeps every index within
  // [0, length]: a block of up to INT32_MAX samples never overflows them.
  for (std::int32_t start = 0; start < length;) {
    const std::int32_t n = length - start < kChunk ? length - start : kChunk;
    if (!kLookAhead) {
      phases(start);
    } else if (length - start > kChunk) {
      phases(start + kChunk);
    }
    scale(slots(start), out + start, n, amplitude);
    start += n;
  }
  phase = p;
}

// The block at a fixed frequency, the increment written as generate() forms
// it, which the compiler then lifts out of the loop with the same bits.
template <bool kLookAhead = true, class Sample, class Scale>
inline void render_block(double& phase, Sample* out, std::int32_t length,
                         double frequency, double rate, double amplitude,
                         Scale scale) noexcept {
  render_block_with<kLookAhead>(
      phase, out, length,
      [frequency, rate](std::int32_t /*k*/) {
        return increment(frequency, rate);
      },
      amplitude, scale);
}

// The block with a frequency per sample: the advance after sample k is the
// increment of frequencies[k] clamped as set_frequency clamps it to `limit`
// (frequency_limit of the rate), which is what set_frequency(frequencies[k])
// and then generate() form. The caller stores the last clamped frequency.
template <bool kLookAhead = true, class Sample, class Scale>
inline void render_swept_block(double& phase, Sample* out, std::int32_t length,
                               const double* frequencies, double limit,
                               double rate, double amplitude,
                               Scale scale) noexcept {
  render_block_with<kLookAhead>(
      phase, out, length,
      [frequencies, limit, rate](std::int32_t k) {
        return increment(clamped_to(frequencies[k], limit), rate);
      },
      amplitude, scale);
}

}  // namespace synth_detail

#endif  // SYNTH_OSCILLATOR_IMPL_H
