// SPDX-License-Identifier: MIT
// synth-tone's command line: the options, their defaults and the checks that
// refuse bad input before anything is written.
#ifndef SYNTH_TONE_OPTIONS_H
#define SYNTH_TONE_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "synth.h"

namespace synth_tone {

enum class Encoding { kS16, kS24, kF32, kF64 };
enum class Container { kWav, kFlac };

// What to render and where. The values are as given: the oscillator's setters
// clamp frequency and amplitude later (see oscillator_for).
struct ToneOptions {
  double frequency = 440.0;  // hertz
  double amplitude = 0.5;    // linear; 1.0 is full scale
  std::uint32_t rate = 48000;
  double duration = 1.0;  // seconds
  Encoding encoding = Encoding::kS16;
  Container container = Container::kWav;
  std::string output;
  std::int64_t frames = 0;  // round(duration * rate), mono
};

enum class Action { kRun, kHelp, kVersion, kUsageError };

struct ParseResult {
  Action action = Action::kUsageError;
  ToneOptions options;
  std::string error;  // for kUsageError: what was wrong, without the prefix
};

// Parses argv as synth-tone does, with getopt_long: options and OUTPUT may
// come in any order, and "--" ends the options. Every check that needs no
// file system runs here. argv may be permuted.
ParseResult parse_arguments(int argc, char** argv);

// The usage text that --help prints.
std::string usage_text();

// Bytes of sample data per frame for an encoding (mono).
int bytes_per_frame(Encoding encoding);

// The oscillator whose stream the file holds: created from the options, then
// given frequency and amplitude through the setters, which clamp them.
Synth oscillator_for(const ToneOptions& options);

// One line for each value that the oscillator's setters will clamp, naming
// the value that is used instead; empty when nothing is clamped.
std::vector<std::string> clamp_notes(const ToneOptions& options);

// A number in the shortest form that reads back as the same double.
std::string format_number(double value);

// `text` in single quotes, with bytes that are not printable ASCII shown as
// '?', so that a message cannot carry control sequences to a terminal.
std::string quoted(const std::string& text);

}  // namespace synth_tone

#endif  // SYNTH_TONE_OPTIONS_H
