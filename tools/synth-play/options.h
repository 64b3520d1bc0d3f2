// SPDX-License-Identifier: MIT
// synth-play's command line: the tone's options, shared with synth-tone, and
// its own (-D, -l), with their defaults and checks.
#ifndef SYNTH_TOOLS_SYNTH_PLAY_OPTIONS_H
#define SYNTH_TOOLS_SYNTH_PLAY_OPTIONS_H

#include <string>

#include "common/command_line.h"
#include "common/settings.h"

namespace synth::tools::play {

// The fade that synth-play applies unless --fade says otherwise, so that the
// tone neither starts nor stops with a click.
inline constexpr double kDefaultFadeMs = 10.0;

struct PlayOptions {
  ToneSettings tone;   // without -d: until stopped
  std::string device;  // empty: the default output device
  bool list_devices = false;
};

using ParseResult = tools::ParseResult<PlayOptions>;

// Parses argv as synth-play does, with the shared parser; it takes options
// only, no operands. argv may be permuted.
ParseResult parse_arguments(int argc, char** argv);

// The usage text that --help prints.
std::string usage_text();

}  // namespace synth::tools::play

#endif  // SYNTH_TOOLS_SYNTH_PLAY_OPTIONS_H
