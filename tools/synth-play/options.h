// SPDX-License-Identifier: MIT
// synth-play's command line: the tone's options, shared with synth-tone, and
// its own (-D, -l, --fade), with their defaults and checks.
#ifndef SYNTH_PLAY_OPTIONS_H
#define SYNTH_PLAY_OPTIONS_H

#include <cstdint>
#include <string>

#include "tool_options.h"

namespace synth_play {

using synth_tools::Action;

struct PlayOptions {
  synth_tools::ToneSettings tone;  // without -d: until stopped
  std::string device;              // empty: the default output device
  bool list_devices = false;
  double fade_ms = 10.0;  // ramp at the start and at the end; 0 for none
};

struct ParseResult {
  Action action = Action::kUsageError;
  PlayOptions options;
  std::string error;  // for kUsageError: what was wrong, without the prefix
};

// Parses argv as synth-play does, with the shared parser; it takes options
// only, no operands. argv may be permuted.
ParseResult parse_arguments(int argc, char** argv);

// The usage text that --help prints.
std::string usage_text();

// round(seconds * rate) frames for -d, and round(ms * rate / 1000) for
// --fade; at most kMaxFrames, which lasts longer than any run anyway.
inline constexpr std::int64_t kMaxFrames = std::int64_t{1} << 62;
std::int64_t duration_frames(double seconds, std::uint32_t rate);
std::int64_t fade_frames(double ms, std::uint32_t rate);

}  // namespace synth_play

#endif  // SYNTH_PLAY_OPTIONS_H
