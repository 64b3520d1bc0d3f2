// SPDX-License-Identifier: MIT
#include "synth-play/options.h"

#include <vector>

#include "common/messages.h"

namespace synth::tools::play {

// Turns the command line into PlayOptions, or into a result that tells the caller to end instead.
// The shared parser reads the tone's options and passes -D and -l to the lambda here, which writes
// straight into the result. Two checks on the whole line follow, and the action becomes kRun only
// once both have passed. The usage text below describes the same options and has to change with
// them.
ParseResult parse_arguments(int argc, char** argv) {
  ParseResult result;
  PlayOptions& options = result.options;
  const std::vector<ProgramOption> own = {
      {"device", 'D', true},
      {"list-devices", 'l', false},
  };
  ToneSettings defaults;
  defaults.fade_ms = kDefaultFadeMs;
  const CommandLine line = parse_command_line(
      argc, argv, own,
      [&](int code, const char* argument) {
        // With two entries in `own`, a code other than 'D' can only be 'l'; a third entry would
        // need its own branch here.
        if (code == 'D') {
          options.device = argument;
        } else {
          options.list_devices = true;
        }
        return std::string{};
      },
      defaults);
  if (ended(line, result)) {
    return result;
  }
  // The tone arrives as a whole from the parser, so the fade default set above counts only because
  // `defaults` was passed in.
  options.tone = line.tone;
  if (!line.operands.empty()) {
    return usage_error<ParseResult>("extra operand " +
                                    quoted(line.operands[0]));
  }
  // A sweep is spread over the tone's total length, which an endless tone lacks: -f 100:1000 alone
  // is refused, with -d 5 it is accepted.
  if (options.tone.sweep != Sweep::kNone && !options.tone.duration_given) {
    return usage_error<ParseResult>("a sweep needs a duration: use -d");
  }
  result.action = Action::kRun;
  return result;
}

// The "10" given to fade_option_help repeats kDefaultFadeMs by hand, so the two must change
// together.
std::string usage_text() {
  return "Usage: synth-play [OPTION]...\n"
         "Play a sine tone on an audio output until it is stopped, or for a\n"
         "given duration.\n"
         "\n" +
         tone_options_help() +
         "  -d, --duration S     length in seconds (default: until stopped)\n"
         "  -D, --device NAME    output device, by name or by the index that "
         "-l\n"
         "                       prints (default: the default output device)\n"
         "  -l, --list-devices   list the output devices and their host APIs, "
         "and exit\n"
         "      --phase DEG[,DEG]...\n"
         "                       each channel's start phase in degrees, in "
         "order;\n"
         "                       the tone plays on as many channels as there "
         "are\n"
         "                       values, or on 2 (1 on a mono device) if that "
         "is more\n" +
         fade_option_help("10") + sine_option_help() + standard_options_help() +
         "\n"
         "Ctrl-C (SIGINT), SIGTERM or SIGHUP fades the tone out and stops it.\n"
         "A frequency above half the sample rate or an amplitude above 1 is\n"
         "clamped, with a note on standard error. A sweep (-f A:B or A/B) "
         "needs -d.\n"
         "Exit status: 0 on success, 1 if the audio output failed, 2 for bad\n"
         "usage.\n";
}

}  // namespace synth::tools::play
