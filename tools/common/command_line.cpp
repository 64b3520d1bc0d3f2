// SPDX-License-Identifier: MIT
#include "common/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <system_error>

#include "common/level.h"
#include "common/messages.h"

namespace synth::tools {

namespace {

// These codes stand in the same switch as the short letters, so they start at 256, above the value
// of any letter, and stay below kFirstLongOnlyCode (512), where the programs' own long-only codes
// begin. A new shared code must keep to that range and be unique.
constexpr int kVersionCode = 256;
constexpr int kFadeCode = 257;
constexpr int kSineCode = 258;
constexpr int kPhaseCode = 259;
constexpr int kRmsCode = 260;

// √2 rounded to the nearest double: --rms's peak is -a's value times this,
// one rounding.
constexpr double kSqrt2 = 1.4142135623730951;

// Skips one leading '+', which std::from_chars does not take; a sign after
// it is left for from_chars to refuse, so that "+-5" and "++5" are no
// numbers.
const char* skip_plus(const char* first, const char* last) {
  // The length test guards the read of first[1] and leaves a lone "+" in place, which from_chars
  // then refuses as no number.
  if (last - first > 1 && first[0] == '+' && first[1] != '-' &&
      first[1] != '+') {
    return first + 1;
  }
  return first;
}

// Reads all of `text` as a finite double; otherwise says why not.
bool parse_double(const std::string& text, double& value, std::string& why) {
  const char* const last = text.data() + text.size();
  const char* const first = skip_plus(text.data(), last);
  // from_chars skips no white space and ignores the locale, so " 5" and "" are no numbers and the
  // decimal mark is always a point. It stops at the first character that does not fit: "5x" sets
  // `value` to 5 and is refused only by the test of `end`. A caller may therefore use `value` only
  // after true is returned.
  const auto [end, error] = std::from_chars(first, last, value);
  if (error == std::errc::invalid_argument) {
    why = "not a number";
  } else if (error == std::errc::result_out_of_range) {
    why = "out of range";
  } else if (end != last) {
    // The finite test is needed because from_chars accepts the words "inf" and "nan".
    why = "trailing characters after the number";
  } else if (!std::isfinite(value)) {
    why = "not a finite number";
  } else {
    return true;
  }
  return false;
}

// Reads -f's value: one frequency, as parse_non_negative reads it, or a
// sweep, A:B (linear) or A/B (exponential), whose two frequencies must each
// be a finite number above 0.
bool parse_frequency(const std::string& text, ToneSettings& tone,
                     std::string& error) {
  // The first mark of either kind splits the text, so "100:200/300" gives "100" and "200/300", and
  // the second half is refused for its trailing characters.
  const std::size_t mark = text.find_first_of(":/");
  if (mark == std::string::npos) {
    if (!parse_non_negative("frequency", text, tone.frequency, error)) {
      return false;
    }
    // Clears what an earlier -f may have set: in "-f 100:200 -f 440" the last one wins and no
    // sweep remains.
    tone.sweep = Sweep::kNone;
    tone.end_frequency = 0.0;
    return true;
  }
  double start = 0.0;
  double end = 0.0;
  std::string why;
  // The || stops at the first bad half, so `why` belongs to that half, while the message quotes
  // the whole value. A missing half, as in ":200", is an empty text and so not a number.
  if (!parse_double(text.substr(0, mark), start, why) ||
      !parse_double(text.substr(mark + 1), end, why)) {
    error = invalid_value("frequency", text, why);
    return false;
  }
  if (!(start > 0.0) || !(end > 0.0)) {
    error = invalid_value("frequency", text,
                          "a sweep's frequencies must be above 0");
    return false;
  }
  // Written only once both halves have passed, so a refused sweep leaves `tone` as it was.
  tone.frequency = start;
  tone.end_frequency = end;
  tone.sweep = text[mark] == ':' ? Sweep::kLinear : Sweep::kExponential;
  return true;
}

// Reads --phase's value: one or more finite numbers of degrees, of either
// sign, separated by commas.
bool parse_phases(const std::string& text, std::vector<double>& phases,
                  std::string& error) {
  // Collected apart from `phases`, which a refused list leaves untouched and a good one replaces:
  // a second --phase does not add to the first.
  std::vector<double> values;
  for (std::size_t first = 0;;) {
    const std::size_t comma = text.find(',', first);
    const std::string item = text.substr(
        first, comma == std::string::npos ? std::string::npos : comma - first);
    // Catches an empty text, a doubled comma and a trailing one. In "0,90," the second comma is at
    // 4, so `first` becomes 5, the text's length; substr allows that position and returns an empty
    // item.
    if (item.empty()) {
      error = invalid_value("phase", text, "an empty value in the list");
      return false;
    }
    double degrees = 0.0;
    std::string why;
    if (!parse_double(item, degrees, why)) {
      // A single value is already quoted as the whole text, so only `why` follows. In a longer
      // list the item is named too: "0,x" adds 'x' before the reason.
      error = invalid_value("phase", text,
                            values.empty() && comma == std::string::npos
                                ? why
                                : quoted(item) + ": " + why);
      return false;
    }
    values.push_back(degrees);
    if (comma == std::string::npos) {
      break;
    }
    first = comma + 1;
  }
  phases = values;
  return true;
}

bool parse_rate(const std::string& text, std::uint32_t& rate,
                std::string& error) {
  double as_double = 0.0;
  std::string why;
  // This first reading only serves the message: text that is no number gets the same reasons as
  // the other options, and its result is then dropped. "44100.5" passes here but fails below,
  // where the integer reading stops at the point.
  if (!parse_double(text, as_double, why)) {
    error = invalid_value("sample rate", text, why);
    return false;
  }
  const char* const last = text.data() + text.size();
  const char* const first = skip_plus(text.data(), last);
  // 64 bits wide, so that 4294967296 is read in full and refused by the comparison instead of
  // wrapping to 0. A number too long even for 64 bits sets parse_error and gets the same message,
  // as does "-5", since an unsigned reading takes no minus sign.
  std::uint64_t whole = 0;
  const auto [end, parse_error] = std::from_chars(first, last, whole);
  if (parse_error != std::errc{} || end != last || whole < 1 ||
      whole > std::numeric_limits<std::uint32_t>::max()) {
    error = invalid_value("sample rate", text,
                          "must be a whole number from 1 to 4294967295");
    return false;
  }
  rate = static_cast<std::uint32_t>(whole);
  return true;
}

// The message for an option that getopt_long refused; `code` is what it
// returned (':' for a missing argument, '?' otherwise).
std::string option_error(int code, const char* element) {
  const std::string text = element != nullptr ? element : "";
  const bool is_long = text.rfind("--", 0) == 0;
  const std::string name = text.substr(0, text.find('='));
  if (code == ':') {
    if (is_long) {
      return "option " + quoted(name) + " requires an argument";
    }
    return "option requires an argument -- " +
           quoted(std::string(1, static_cast<char>(optopt)));
  }
  // For a known long option given an argument it does not take, getopt_long leaves that option's
  // code in optopt; for an unknown one it leaves 0. So "--rms=1" is reported here, under its name
  // without "=1", and "--foo" below.
  if (is_long && optopt != 0) {
    return "option " + quoted(name) + " doesn't allow an argument";
  }
  if (is_long || optopt == 0) {
    return "unrecognized option " + quoted(text);
  }
  return "invalid option -- " +
         quoted(std::string(1, static_cast<char>(optopt)));
}

// The shared options first, then the program's own, then the end marker.
std::vector<option> long_options(const std::vector<ProgramOption>& own) {
  // The null third member makes getopt_long return the fourth as its result, which is what the
  // switch in parse_command_line selects on.
  std::vector<option> table = {
      {"frequency", required_argument, nullptr, 'f'},
      {"amplitude", required_argument, nullptr, 'a'},
      {"rate", required_argument, nullptr, 'r'},
      {"duration", required_argument, nullptr, 'd'},
      {"fade", required_argument, nullptr, kFadeCode},
      {"sine", required_argument, nullptr, kSineCode},
      {"phase", required_argument, nullptr, kPhaseCode},
      {"rms", no_argument, nullptr, kRmsCode},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersionCode},
  };
  std::transform(own.begin(), own.end(), std::back_inserter(table),
                 [](const ProgramOption& o) {
                   // Only the pointer to the name is copied, so the strings in `own` must live as
                   // long as the table is in use.
                   return option{
                       o.long_name,
                       o.takes_argument ? required_argument : no_argument,
                       nullptr, o.code};
                 });
  // getopt_long finds the end of the table by this null name, so nothing may be added after it.
  table.push_back(option{nullptr, 0, nullptr, 0});
  return table;
}

// The leading ':' makes getopt report a missing argument as ':'.
std::string short_options(const std::vector<ProgramOption>& own) {
  std::string text = ":f:a:r:d:h";
  for (const ProgramOption& o : own) {
    // A long-only code has no letter and must stay out of the string: 512 cast to char would be 0
    // and end the string early for getopt_long.
    if (o.code < kFirstLongOnlyCode) {
      text += static_cast<char>(o.code);
      if (o.takes_argument) {
        text += ':';
      }
    }
  }
  return text;
}

// The words must match exactly, unlike the dB suffix: "Exact" is refused, and `sine` keeps its
// value.
bool parse_sine(const std::string& text, Sine& sine, std::string& error) {
  return parse_choice("sine", text,
                      {{"exact", Sine::kExact}, {"libm", Sine::kLibm}}, sine,
                      error);
}

// Whether `text` ends in "dB", in any case.
bool has_decibel_suffix(const std::string& text) {
  // Keeps size() - 2, which is unsigned, from wrapping round. "dB" alone passes; its empty number
  // is refused by the caller.
  if (text.size() < 2) {
    return false;
  }
  const char d = text[text.size() - 2];
  const char b = text[text.size() - 1];
  return (d == 'd' || d == 'D') && (b == 'b' || b == 'B');
}

}  // namespace

std::string invalid_value(const char* what, const std::string& text,
                          const std::string& why) {
  return std::string{"invalid "} + what + " " + quoted(text) + ": " + why;
}

bool parse_non_negative(const char* what, const std::string& text,
                        double& value, std::string& error) {
  std::string why;
  if (!parse_double(text, value, why)) {
    error = invalid_value(what, text, why);
    return false;
  }
  // `value` already holds the negative number here, so it counts only when true is returned.
  if (value < 0.0) {
    error = invalid_value(what, text, "must not be negative");
    return false;
  }
  return true;
}

bool parse_amplitude(const std::string& text, double& value,
                     std::string& error) {
  if (!has_decibel_suffix(text)) {
    return parse_non_negative("amplitude", text, value, error);
  }
  double decibels = 0.0;
  std::string why;
  // Read with parse_double because a level may be negative: "-6dB" gives 10^(-6 / 20), about
  // 0.501. "-6 dB" is refused, as the space is left after the number.
  if (!parse_double(text.substr(0, text.size() - 2), decibels, why)) {
    error = invalid_value("amplitude", text, why);
    return false;
  }
  // A level so high that its power overflows is as out of range as a
  // linear value that does.
  const double amplitude = amplitude_from_decibels(decibels);
  // "20dB" gives 10 and is kept, but "7000dB" would be 10^350, beyond the largest double, about
  // 1.8e308.
  if (!std::isfinite(amplitude)) {
    error = invalid_value("amplitude", text, "out of range");
    return false;
  }
  value = amplitude;
  return true;
}

CommandLine parse_command_line(int argc, char** argv,
                               const std::vector<ProgramOption>& own,
                               const OptionHandler& handle,
                               const ToneSettings& defaults) {
  // The table and the string are named variables because getopt_long is given pointers into them
  // on each pass of the loop.
  const std::vector<option> table = long_options(own);
  const std::string shorts = short_options(own);
  CommandLine result;
  result.tone = defaults;
  ToneSettings& tone = result.tone;
  std::string error;
  bool rms = false;

  // 0, not 1: makes glibc's getopt start afresh, so that parsing can run
  // more than once in a process. opterr = 0 keeps getopt's own messages off
  // standard error.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int code =
        getopt_long(argc, argv, shorts.c_str(), table.data(), nullptr);
    if (code == -1) {
      break;
    }
    bool ok = true;
    switch (code) {
      case 'f':
        ok = parse_frequency(optarg, tone, error);
        break;
      case 'a':
        ok = parse_amplitude(optarg, tone.amplitude, error);
        break;
      case 'r':
        ok = parse_rate(optarg, tone.rate, error);
        break;
      case 'd':
        ok = parse_non_negative("duration", optarg, tone.duration, error);
        // Records that -d was given at all, which the duration cannot show when it equals the
        // default. A refused value discards the whole result, this flag included.
        tone.duration_given = true;
        break;
      case kFadeCode:
        ok = parse_non_negative("fade", optarg, tone.fade_ms, error);
        break;
      case kSineCode:
        ok = parse_sine(optarg, tone.sine, error);
        break;
      case kPhaseCode:
        ok = parse_phases(optarg, tone.phases, error);
        break;
      case kRmsCode:
        rms = true;
        break;
      case 'h':
        result.action = Action::kHelp;
        // Leaves before --rms is applied and the operands are collected, so `tone` and `operands`
        // are complete only for kRun.
        return result;
      case kVersionCode:
        result.action = Action::kVersion;
        return result;
      case ':':
      case '?':
        return usage_error<CommandLine>(option_error(code, argv[optind - 1]));
      default:
        // A code not matched above belongs to the program. The handler's empty string means
        // success, so `error` is empty again after each good option.
        error = handle(code, optarg);
        ok = error.empty();
        break;
    }
    if (!ok) {
      // Builds a fresh result, so the settings read before the error are not passed on.
      return usage_error<CommandLine>(error);
    }
  }
  // Applied after the loop so that order and repetition do not matter: "--rms -a 0.5" and "-a 0.5
  // --rms" both give a peak of about 0.707. Without -a, the default amplitude is scaled.
  if (rms) {
    tone.amplitude *= kSqrt2;
  }
  // Must follow the loop: only when getopt_long has returned -1 are the operands gathered at the
  // end of argv, from optind on.
  result.operands.assign(argv + optind, argv + argc);
  result.action = Action::kRun;
  return result;
}

std::string tone_options_help() {
  // The defaults and limits are written out as text here, so a change to the settings' defaults or
  // to the parsers has to be repeated in these lines.
  return "  -f, --frequency HZ   tone frequency (default 440); A:B sweeps "
         "linearly,\n"
         "                       A/B exponentially, from A to B Hz over the\n"
         "                       duration\n"
         "  -a, --amplitude A    peak amplitude: linear, 1 is full scale "
         "(default\n"
         "                       0.5), or in decibels of full scale, such as "
         "-6dB;\n"
         "                       above 1 (0dB) it is clamped to 1\n"
         "      --rms            -a gives the RMS level: the peak is that "
         "times the\n"
         "                       square root of 2\n"
         "  -r, --rate HZ        sample rate, a whole number from 1 to "
         "4294967295\n"
         "                       (default 48000)\n";
}

std::string fade_option_help(const char* default_text) {
  // The std::string comes first because two character pointers cannot be joined with +.
  // `default_text` is inserted as it stands and must not be null.
  return std::string{
             "      --fade MS        ramp the amplitude up over the first MS\n"
             "                       milliseconds and down over the last; 0 "
             "for none\n"
             "                       (default "} +
         default_text + ")\n";
}

std::string sine_option_help() {
  // The two words must stay those that parse_sine accepts.
  return "      --sine S         exact: the library's correctly rounded "
         "sine, the\n"
         "                       same samples everywhere (the default); "
         "libm: the\n"
         "                       C library's sin\n";
}

std::string standard_options_help() {
  // Like the other help texts, this ends in a newline, so a program can join them and its own
  // lines in any order.
  return "  -h, --help           display this help and exit\n"
         "      --version        output version information and exit\n";
}

}  // namespace synth::tools
