#include "synth.h"

#include <cmath>

namespace {

// The double nearest to 2π (bit pattern 0x401921FB54442D18): the modulus of
// the phase wrap and the factor of the per-sample phase increment.
constexpr double kTwoPi = 6.283185307179586;

}  // namespace

void Synth::set_frequency(double requested) noexcept {
  // Unsigned division drops the remainder, so the limit is a whole number of
  // hertz (a rate of 11 gives 5); every uint32 converts to double exactly.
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
  phase = std::fmod(phase, kTwoPi);
  const double sample = std::sin(phase) * amplitude;
  // Product, then quotient, then sum, each rounded: the increment is taken
  // from the current frequency in every call, never cached.
  phase = phase + (frequency * kTwoPi) / static_cast<double>(sample_rate);
  return sample;
}

void Synth::generate_buffer(double* out, std::int32_t length) noexcept {
  phase = 0.0;
  for (std::int32_t k = 0; k < length; ++k) {
    out[k] = generate();
  }
}
