// SPDX-License-Identifier: MIT
#include "options.h"

#include <cmath>
#include <vector>

namespace synth_play {

namespace {

constexpr int kFadeCode = synth_tools::kFirstLongOnlyCode;

ParseResult usage_error(std::string error) {
  ParseResult result;
  result.action = Action::kUsageError;
  result.error = std::move(error);
  return result;
}

// Halves round away from zero, as std::round does.
std::int64_t whole_frames(double frames) {
  const double whole = std::round(frames);
  if (!(whole < static_cast<double>(kMaxFrames))) {
    return kMaxFrames;
  }
  return static_cast<std::int64_t>(whole);
}

}  // namespace

ParseResult parse_arguments(int argc, char** argv) {
  ParseResult result;
  PlayOptions& options = result.options;
  const std::vector<synth_tools::ProgramOption> own = {
      {"device", 'D', true},
      {"list-devices", 'l', false},
      {"fade", kFadeCode, true},
  };
  const synth_tools::CommandLine line = synth_tools::parse_command_line(
      argc, argv, own, [&](int code, const char* argument) {
        std::string error;
        if (code == 'D') {
          options.device = argument;
        } else if (code == 'l') {
          options.list_devices = true;
        } else {
          synth_tools::parse_non_negative("fade", argument, options.fade_ms,
                                          error);
        }
        return error;
      });
  if (line.action != Action::kRun) {
    result.action = line.action;
    result.error = line.error;
    return result;
  }
  options.tone = line.tone;
  if (!line.operands.empty()) {
    return usage_error("extra operand " +
                       synth_tools::quoted(line.operands[0]));
  }
  result.action = Action::kRun;
  return result;
}

std::string usage_text() {
  return "Usage: synth-play [OPTION]...\n"
         "Play a sine tone on an audio output until it is stopped, or for a\n"
         "given duration.\n"
         "\n" +
         synth_tools::tone_options_help() +
         "  -d, --duration S     length in seconds (default: until stopped)\n"
         "  -D, --device NAME    output device, by name or by the index that "
         "-l\n"
         "                       prints (default: the default output device)\n"
         "  -l, --list-devices   list the output devices and their host APIs, "
         "and exit\n"
         "      --fade MS        ramp the amplitude up over the first MS\n"
         "                       milliseconds and down over the last; 0 for "
         "none\n"
         "                       (default 10)\n" +
         synth_tools::standard_options_help() +
         "\n"
         "Ctrl-C (SIGINT), SIGTERM or SIGHUP fades the tone out and stops it.\n"
         "A frequency above half the sample rate or an amplitude above 1 is\n"
         "clamped, with a note on standard error.\n"
         "Exit status: 0 on success, 1 if the audio output failed, 2 for bad\n"
         "usage.\n";
}

std::int64_t duration_frames(double seconds, std::uint32_t rate) {
  return whole_frames(seconds * static_cast<double>(rate));
}

std::int64_t fade_frames(double ms, std::uint32_t rate) {
  return whole_frames(ms * static_cast<double>(rate) / 1000.0);
}

}  // namespace synth_play
