// SPDX-License-Identifier: MIT
#include "common/tone.h"

#include <cmath>
#include <cstring>

namespace synth::tools {

namespace {

// Turns the tone's settings into what rendering needs: oscillators, start phases, sweep
// frequencies and lengths in frames. clamped puts the values through the setters of either
// oscillator type, and both oscillator_for and Oscillator are built on it. same_as compares the
// phases that channel_phase gives, and whole_frames rounds and caps both kinds of length.
template <typename Oscillator>
Oscillator clamped(const ToneSettings& tone) noexcept {
  Oscillator oscillator{tone.frequency, tone.amplitude, tone.rate};
  oscillator.set_frequency(tone.frequency);
  oscillator.set_amplitude(tone.amplitude);
  return oscillator;
}

// The bits of a double: -0 and 0 differ, as their samples do.
std::uint64_t bits_of(double value) noexcept {
  std::uint64_t bits = 0;
  // Compares as bits because == would take -0 and 0 as equal and would never match a NaN with
  // itself.
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::int64_t whole_frames(double frames) {
  const double whole = std::round(frames);
  // Written as a negation so that NaN takes the cap too: the cast below is undefined for NaN and
  // for values beyond 64 bits.
  if (!(whole < static_cast<double>(kMaxFrames))) {
    return kMaxFrames;
  }
  return static_cast<std::int64_t>(whole);
}

}  // namespace

Synth oscillator_for(const ToneSettings& tone) { return clamped<Synth>(tone); }

// Both oscillators are set up with the same phase, but only the one that sine_ names is advanced
// afterwards.
Oscillator::Oscillator(const ToneSettings& tone, double phase) noexcept
    : sine_{tone.sine},
      libm_{clamped<Synth>(tone)},
      exact_{clamped<ExactSynth>(tone)} {
  libm_.phase = phase;
  exact_.phase = phase;
}

void Oscillator::continue_buffer(double* out, std::int32_t length) noexcept {
  if (sine_ == Sine::kExact) {
    exact_.continue_buffer(out, length);
  } else {
    libm_.continue_buffer(out, length);
  }
}

void Oscillator::continue_buffer(double* out, std::int32_t length,
                                 const double* frequencies) noexcept {
  if (sine_ == Sine::kExact) {
    exact_.continue_buffer(out, length, frequencies);
  } else {
    libm_.continue_buffer(out, length, frequencies);
  }
}

double channel_phase(const ToneSettings& tone, std::size_t channel) noexcept {
  return channel < tone.phases.size() ? phase_from_degrees(tone.phases[channel])
                                      : 0.0;
}

std::size_t same_as(const ToneSettings& tone, std::size_t channel) noexcept {
  const std::uint64_t phase = bits_of(channel_phase(tone, channel));
  // With phases 0, 90 and 0, channel 2 gives 0 while channel 1 finds no match and gives itself.
  for (std::size_t earlier = 0; earlier < channel; ++earlier) {
    if (bits_of(channel_phase(tone, earlier)) == phase) {
      return earlier;
    }
  }
  return channel;
}

void sweep_frequencies(const ToneSettings& tone, double* frequencies,
                       std::int32_t length, std::int64_t first,
                       std::int64_t frames) noexcept {
  if (tone.sweep == Sweep::kLinear) {
    linear_sweep(frequencies, length, tone.frequency, tone.end_frequency, first,
                 frames);
  } else if (tone.sweep == Sweep::kExponential) {
    exponential_sweep(frequencies, length, tone.frequency, tone.end_frequency,
                      first, frames);
  }
}

std::int64_t duration_frames(double seconds, std::uint32_t rate) {
  return whole_frames(seconds * static_cast<double>(rate));
}

std::int64_t fade_frames(double ms, std::uint32_t rate) {
  // Multiplies before it divides: 10 ms at 44100 is 441000 / 1000, exactly 441 frames.
  return whole_frames(ms * static_cast<double>(rate) / 1000.0);
}

}  // namespace synth::tools
