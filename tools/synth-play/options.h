// SPDX-License-Identifier: MIT
// synth-play's command line: the tone's options, shared with synth-tone, and
// its own (-D, -l), with their defaults and checks.
#ifndef SYNTH_PLAY_OPTIONS_H
#define SYNTH_PLAY_OPTIONS_H

#include <cstdint>
#include <string>

#include "tone.h"
#include "tool_options.h"

namespace synth_play {

using synth_tools::Action;

// The fade that synth-play applies unless --fade says otherwise, so that the
// tone neither starts nor stops with a click.
inline constexpr double kDefaultFadeMs = 10.0;

struct PlayOptions {
  synth_tools::ToneSettings tone;  // without -d: until stopped
  std::string device;              // empty: the default output device
  bool list_devices = false;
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

// The frame counts for -d and --fade, shared with synth-tone (tone.h).
using synth_tools::duration_frames;
using synth_tools::fade_frames;
using synth_tools::kMaxFrames;

}  // namespace synth_play

#endif  // SYNTH_PLAY_OPTIONS_H
