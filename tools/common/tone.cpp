// SPDX-License-Identifier: MIT
#include "common/tone.h"

#include <cmath>

namespace synth::tools {

namespace {

template <typename Oscillator>
Oscillator clamped(const ToneSettings& tone) noexcept {
  Oscillator oscillator{tone.frequency, tone.amplitude, tone.rate};
  oscillator.set_frequency(tone.frequency);
  oscillator.set_amplitude(tone.amplitude);
  return oscillator;
}

std::int64_t whole_frames(double frames) {
  const double whole = std::round(frames);
  if (!(whole < static_cast<double>(kMaxFrames))) {
    return kMaxFrames;
  }
  return static_cast<std::int64_t>(whole);
}

}  // namespace

Synth oscillator_for(const ToneSettings& tone) { return clamped<Synth>(tone); }

Oscillator::Oscillator(const ToneSettings& tone) noexcept
    : sine_{tone.sine},
      libm_{clamped<Synth>(tone)},
      exact_{clamped<ExactSynth>(tone)} {}

void Oscillator::continue_buffer(double* out, std::int32_t length) noexcept {
  if (sine_ == Sine::kExact) {
    exact_.continue_buffer(out, length);
  } else {
    libm_.continue_buffer(out, length);
  }
}

std::int64_t duration_frames(double seconds, std::uint32_t rate) {
  return whole_frames(seconds * static_cast<double>(rate));
}

std::int64_t fade_frames(double ms, std::uint32_t rate) {
  return whole_frames(ms * static_cast<double>(rate) / 1000.0);
}

}  // namespace synth::tools
