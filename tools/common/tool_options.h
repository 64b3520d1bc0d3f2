// SPDX-License-Identifier: MIT
// The command line that synth-tone and synth-play share: the tone's options,
// their parsing with getopt_long and the checks that refuse bad values, and
// the texts built from them (help lines, version, notes, messages). Each
// program adds its own options and operands on top.
#ifndef SYNTH_TOOLS_TOOL_OPTIONS_H
#define SYNTH_TOOLS_TOOL_OPTIONS_H

#include <synth/synth.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace synth_tools {

// Which oscillator renders the tone: ExactSynth, whose correctly rounded
// sine gives the same samples on every platform, or Synth, with the C
// library's std::sin.
enum class Sine { kExact, kLibm };

// The tone as given on the command line: the oscillator's setters clamp
// frequency and amplitude later (see oscillator_for).
struct ToneSettings {
  double frequency = 440.0;  // hertz
  double amplitude = 0.5;    // linear; 1.0 is full scale
  std::uint32_t rate = 48000;
  double duration = 1.0;        // seconds
  bool duration_given = false;  // whether -d was on the command line
  double fade_ms = 0.0;         // --fade: each ramp's length; 0 for none
  Sine sine = Sine::kExact;     // --sine
};

enum class Action { kRun, kHelp, kVersion, kUsageError };

// An option of one program alone. `code` is its short letter, or a number
// from kFirstLongOnlyCode on for an option that has only a long name; the
// shared options take -f, -a, -r, -d, -h and --version.
struct ProgramOption {
  const char* long_name;
  int code;
  bool takes_argument;
};

inline constexpr int kFirstLongOnlyCode = 512;

// Called for each of the program's own options with its code and argument
// (null for an option without one); returns an empty string when the value
// is good, else what was wrong, without the program's name.
using OptionHandler =
    std::function<std::string(int code, const char* argument)>;

struct CommandLine {
  Action action = Action::kUsageError;
  ToneSettings tone;
  std::vector<std::string> operands;  // in order, after "--" too
  std::string error;  // for kUsageError: what was wrong, without the prefix
};

// Parses argv with getopt_long: options and operands may come in any order,
// and "--" ends the options. --help and --version end the parsing at once,
// winning over what follows but not over an error before them. argv may be
// permuted; parsing can run more than once in a process. What the command
// line does not set keeps its value in `defaults` (a program's own default
// fade, say).
CommandLine parse_command_line(int argc, char** argv,
                               const std::vector<ProgramOption>& own,
                               const OptionHandler& handle,
                               const ToneSettings& defaults = ToneSettings{});

// "invalid WHAT 'TEXT': WHY", the message for a value that is refused.
std::string invalid_value(const char* what, const std::string& text,
                          const std::string& why);

// Reads all of `text` as a finite number that is not negative (-0 counts as
// zero), as -f, -a and -d take them; otherwise sets `error` to the message
// that names `what` and returns false.
bool parse_non_negative(const char* what, const std::string& text,
                        double& value, std::string& error);

// Reads -a's value: a linear amplitude as parse_non_negative reads it, or a
// level in decibels relative to full scale, a finite number (of either sign)
// followed by "dB" in any case, such as -6dB, which is 10^(dB / 20). Either
// way a value above 1 is kept, for the oscillator's setter to clamp.
bool parse_amplitude(const std::string& text, double& value,
                     std::string& error);

// The usage lines for -f, -a and -r; for --fade with the program's default
// (its text, such as "10"); for --sine; and those for --help and --version.
std::string tone_options_help();
std::string fade_option_help(const char* default_text);
std::string sine_option_help();
std::string standard_options_help();

// What --version prints for `program`, ending in a newline.
std::string version_text(const char* program);

// The oscillator for these settings: created from them, then given frequency
// and amplitude through the setters, which clamp them.
Synth oscillator_for(const ToneSettings& tone);

// One line for each value that the oscillator's setters will clamp, naming
// the value that is used instead; empty when nothing is clamped.
std::vector<std::string> clamp_notes(const ToneSettings& tone);

// A number in the shortest form that reads back as the same double.
std::string format_number(double value);

// `text` in single quotes, with bytes that are not printable ASCII shown as
// '?', so that a message cannot carry control sequences to a terminal.
std::string quoted(const std::string& text);

// "PROGRAM: ERROR" and the hint line, as bad usage reports it.
std::string usage_error_message(const char* program, const std::string& error);

// Writes `text` to `out` (help, version, lists are output too, and a failure
// to write them is not a success): 0 on success, else 1 after a one-line
// "PROGRAM: write error: REASON" on `err`.
int write_output(std::FILE* out, std::FILE* err, const char* program,
                 const std::string& text);

}  // namespace synth_tools

#endif  // SYNTH_TOOLS_TOOL_OPTIONS_H
