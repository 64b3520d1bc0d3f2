// SPDX-License-Identifier: MIT
// The command line that synth-tone and synth-play share: the tone's options,
// their parsing with getopt_long and the checks that refuse bad values, and
// the help lines that describe them. Each program adds its own options and
// operands on top.
#ifndef SYNTH_TOOLS_COMMON_COMMAND_LINE_H
#define SYNTH_TOOLS_COMMON_COMMAND_LINE_H

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/settings.h"

namespace synth::tools {

enum class Action { kRun, kHelp, kVersion, kUsageError };

// An option of one program alone. `code` is its short letter, or a number
// from kFirstLongOnlyCode on for an option that has only a long name; the
// shared options take -f, -a, -r, -d, -h, --fade, --sine, --phase, --rms and
// --version.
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

// What a program's parser gives its main: the action, the program's options
// for kRun, and for kUsageError what was wrong, without the prefix.
template <typename Options>
struct ParseResult {
  Action action = Action::kUsageError;
  Options options;
  std::string error;
};

// A result (CommandLine or ParseResult) that reports bad usage: `error`
// says what was wrong, without the program's name.
template <typename Result>
Result usage_error(const std::string& error) {
  Result result;
  result.action = Action::kUsageError;
  result.error = error;
  return result;
}

// Whether the shared parser's `line` ended the parsing (--help, --version or
// bad usage); if so, `result` takes its action and error.
template <typename Result>
bool ended(const CommandLine& line, Result& result) {
  if (line.action == Action::kRun) {
    return false;
  }
  result.action = line.action;
  result.error = line.error;
  return true;
}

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

// A word of the fixed set that an option takes, and the value it names.
template <typename Value>
struct Choice {
  const char* word;
  Value value;
};

// Reads `text` as one of the words of `choices`; otherwise sets `error` to
// "invalid WHAT 'TEXT': use A, B or C" and returns false.
template <typename Value>
bool parse_choice(const char* what, const std::string& text,
                  std::initializer_list<Choice<Value>> choices, Value& value,
                  std::string& error) {
  std::vector<std::string> words;
  for (const Choice<Value>& choice : choices) {
    if (text == choice.word) {
      value = choice.value;
      return true;
    }
    words.emplace_back(choice.word);
  }
  error = invalid_value(what, text, "use " + or_list(words));
  return false;
}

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

// The usage lines for -f, -a, --rms and -r; for --fade with the program's
// default (its text, such as "10"); for --sine; and those for --help and
// --version.
std::string tone_options_help();
std::string fade_option_help(const char* default_text);
std::string sine_option_help();
std::string standard_options_help();

}  // namespace synth::tools

#endif  // SYNTH_TOOLS_COMMON_COMMAND_LINE_H
