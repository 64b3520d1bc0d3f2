// SPDX-License-Identifier: MIT
// The tone as the command line gives it, shared by synth-tone and synth-play:
// what every other part of tools/ reads, and nothing that computes.
#ifndef SYNTH_TOOLS_COMMON_SETTINGS_H
#define SYNTH_TOOLS_COMMON_SETTINGS_H

#include <cstdint>
#include <vector>

namespace synth::tools {

// Which oscillator renders the tone: ExactSynth, whose correctly rounded
// sine gives the same samples on every platform, or Synth, with the C
// library's std::sin.
enum class Sine { kExact, kLibm };

// A tone of one frequency, or one that sweeps from `frequency` to
// `end_frequency` over the duration: linearly (-f A:B) or exponentially
// (-f A/B), with the library's linear_sweep and exponential_sweep.
enum class Sweep { kNone, kLinear, kExponential };

// The tone as given on the command line: the oscillator's setters clamp
// frequency and amplitude later (see oscillator_for in tone.h).
struct ToneSettings {
  double frequency = 440.0;  // hertz; a sweep's start
  Sweep sweep = Sweep::kNone;
  double end_frequency = 0.0;  // hertz: a sweep's end, else unused
  // The peak amplitude, linear; 1.0 is full scale. With --rms it is -a's
  // value times the square root of 2.
  double amplitude = 0.5;
  std::uint32_t rate = 48000;
  double duration = 1.0;        // seconds
  bool duration_given = false;  // whether -d was on the command line
  double fade_ms = 0.0;         // --fade: each ramp's length; 0 for none
  Sine sine = Sine::kExact;     // --sine
  // --phase: channel c starts at phase_from_degrees(phases[c]); a channel
  // without a value starts at 0.
  std::vector<double> phases;  // degrees, as given
};

}  // namespace synth::tools

#endif  // SYNTH_TOOLS_COMMON_SETTINGS_H
