// SPDX-License-Identifier: MIT
// The tone as the command line gives it, shared by synth-tone and synth-play:
// what every other part of tools/ reads, and nothing that computes.
#ifndef SYNTH_TOOLS_COMMON_SETTINGS_H
#define SYNTH_TOOLS_COMMON_SETTINGS_H

#include <cstdint>

namespace synth::tools {

// Which oscillator renders the tone: ExactSynth, whose correctly rounded
// sine gives the same samples on every platform, or Synth, with the C
// library's std::sin.
enum class Sine { kExact, kLibm };

// The tone as given on the command line: the oscillator's setters clamp
// frequency and amplitude later (see oscillator_for in tone.h).
struct ToneSettings {
  double frequency = 440.0;  // hertz
  double amplitude = 0.5;    // linear; 1.0 is full scale
  std::uint32_t rate = 48000;
  double duration = 1.0;        // seconds
  bool duration_given = false;  // whether -d was on the command line
  double fade_ms = 0.0;         // --fade: each ramp's length; 0 for none
  Sine sine = Sine::kExact;     // --sine
};

}  // namespace synth::tools

#endif  // SYNTH_TOOLS_COMMON_SETTINGS_H
