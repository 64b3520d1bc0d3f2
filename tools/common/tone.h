// SPDX-License-Identifier: MIT
// The tone that synth-tone and synth-play render, apart from the command
// line: the oscillator with the sine chosen by --sine, and the fade that
// both programs apply at the start and at the end. Nothing here allocates,
// locks or makes a system call, so that synth-play's audio callback can use
// all of it.
#ifndef SYNTH_TOOLS_COMMON_TONE_H
#define SYNTH_TOOLS_COMMON_TONE_H

#include <synth/synth.h>

#include <cstddef>
#include <cstdint>

#include "common/settings.h"

namespace synth::tools {

// The oscillator for these settings: created from them, then given frequency
// and amplitude through the setters, which clamp them.
Synth oscillator_for(const ToneSettings& tone);

// The oscillator for these settings, with the sine that they name: created
// from the values, then given frequency and amplitude through the setters,
// which clamp them. The choice is made once, here; each block then takes
// one branch, and every sample is that type's own, bit for bit.
class Oscillator {
 public:
  // `phase`, in radians, is where the first sample is taken from: the
  // oscillator's phase member, set before any sample.
  explicit Oscillator(const ToneSettings& tone, double phase = 0.0) noexcept;

  // The next `length` samples of the continuous stream (continue_buffer).
  void continue_buffer(double* out, std::int32_t length) noexcept;
  // The same with one frequency per sample: frequencies[k] is set (and
  // clamped) before sample k, and drives the step after it.
  void continue_buffer(double* out, std::int32_t length,
                       const double* frequencies) noexcept;

 private:
  Sine sine_;
  Synth libm_;
  ExactSynth exact_;
};

// The start phase of channel `channel` (from 0), in radians:
// phase_from_degrees of its --phase value, or 0 for a channel without one.
double channel_phase(const ToneSettings& tone, std::size_t channel) noexcept;

// The first channel, of 0 to `channel`, that starts at the same phase as
// `channel`, bit for bit: the two render the same samples, so a channel
// that shares an earlier one's phase (every channel, without --phase) copies
// that one's instead of rendering them again.
std::size_t same_as(const ToneSettings& tone, std::size_t channel) noexcept;

// Fills frequencies[0, length) with a sweep's frequencies for the frames from
// `first` of a tone of `frames` frames (linear_sweep or exponential_sweep
// from tone.frequency to tone.end_frequency); nothing for Sweep::kNone.
void sweep_frequencies(const ToneSettings& tone, double* frequencies,
                       std::int32_t length, std::int64_t first,
                       std::int64_t frames) noexcept;

// round(seconds * rate) frames for -d, and round(ms * rate / 1000) for
// --fade, halves away from zero; at most kMaxFrames, which lasts longer than
// any run anyway.
inline constexpr std::int64_t kMaxFrames = std::int64_t{1} << 62;
std::int64_t duration_frames(double seconds, std::uint32_t rate);
std::int64_t fade_frames(double ms, std::uint32_t rate);

// The end of a tone that plays until it is stopped.
inline constexpr std::int64_t kEndless = INT64_MAX;

// The fade that a tone of `end` frames gets for a requested `fade` frames:
// at most half the tone, rounded down, so that the fade in and the fade out
// never overlap (docs/tone-stream.md#frames-and-lengths). A tone without an
// end keeps the fade it asks for.
constexpr std::int64_t fitted_fade(std::int64_t fade,
                                   std::int64_t end) noexcept {
  return end != kEndless && fade > end / 2 ? end / 2 : fade;
}

// The gain of frame `frame` (from 0) of a tone that ends at frame `end`, with
// a fade of `fade` frames, as docs/tone-stream.md defines it (see #fade-in
// and #fade-out there).
inline double fade_gain(std::int64_t frame, std::int64_t fade,
                        std::int64_t end) noexcept {
  double result = 1.0;
  if (frame < fade) {
    result = static_cast<double>(frame) / static_cast<double>(fade);
  }
  const std::int64_t left = end - 1 - frame;
  if (left < fade) {
    const double fall = static_cast<double>(left) / static_cast<double>(fade);
    result = fall < result ? fall : result;
  }
  return result;
}

// Whether any of the `length` frames from `first` lies on a ramp: the other
// frames keep the oscillator's samples exactly, with no multiplication.
inline bool on_ramp(std::int64_t first, std::int64_t length, std::int64_t fade,
                    std::int64_t end) noexcept {
  return first < fade || end - first - length < fade;
}

}  // namespace synth::tools

#endif  // SYNTH_TOOLS_COMMON_TONE_H
