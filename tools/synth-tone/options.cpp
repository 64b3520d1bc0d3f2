// SPDX-License-Identifier: MIT
#include "options.h"

#include <getopt.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace synth_tone {

namespace {

constexpr int kVersionOption = 256;

// A WAV file counts its bytes in 32 bits. 4 KiB of the 4 GiB are kept for
// the header chunks (libsndfile writes 44 to 80 bytes) and a pad byte.
constexpr double kWavMaxDataBytes = 4294967295.0 - 4095.0;
// FLAC's STREAMINFO block counts samples in 36 bits.
constexpr double kFlacMaxFrames = 68719476735.0;

// Skips one leading '+', which std::from_chars does not take.
const char* skip_plus(const char* first, const char* last) {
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
  const auto [end, error] = std::from_chars(first, last, value);
  if (error == std::errc::invalid_argument) {
    why = "not a number";
  } else if (error == std::errc::result_out_of_range) {
    why = "out of range";
  } else if (end != last) {
    why = "trailing characters after the number";
  } else if (!std::isfinite(value)) {
    why = "not a finite number";
  } else {
    return true;
  }
  return false;
}

std::string invalid(const char* what, const std::string& text,
                    const std::string& why) {
  return std::string{"invalid "} + what + " " + quoted(text) + ": " + why;
}

// A finite number that is not negative (-0 counts as zero).
bool parse_non_negative(const char* what, const std::string& text,
                        double& value, std::string& error) {
  std::string why;
  if (!parse_double(text, value, why)) {
    error = invalid(what, text, why);
    return false;
  }
  if (value < 0.0) {
    error = invalid(what, text, "must not be negative");
    return false;
  }
  return true;
}

bool parse_rate(const std::string& text, std::uint32_t& rate,
                std::string& error) {
  double as_double = 0.0;
  std::string why;
  if (!parse_double(text, as_double, why)) {
    error = invalid("sample rate", text, why);
    return false;
  }
  const char* const last = text.data() + text.size();
  const char* const first = skip_plus(text.data(), last);
  std::uint64_t whole = 0;
  const auto [end, parse_error] = std::from_chars(first, last, whole);
  if (parse_error != std::errc{} || end != last || whole < 1 ||
      whole > std::numeric_limits<std::uint32_t>::max()) {
    error = invalid("sample rate", text,
                    "must be a whole number from 1 to 4294967295");
    return false;
  }
  rate = static_cast<std::uint32_t>(whole);
  return true;
}

bool parse_encoding(const std::string& text, Encoding& encoding,
                    std::string& error) {
  if (text == "s16") {
    encoding = Encoding::kS16;
  } else if (text == "s24") {
    encoding = Encoding::kS24;
  } else if (text == "f32") {
    encoding = Encoding::kF32;
  } else if (text == "f64") {
    encoding = Encoding::kF64;
  } else {
    error = invalid("encoding", text, "use s16, s24, f32 or f64");
    return false;
  }
  return true;
}

bool ends_with_ignoring_case(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) {
    return false;
  }
  for (std::size_t i = 0; i < end.size(); ++i) {
    char c = text[text.size() - end.size() + i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != end[i]) {
      return false;
    }
  }
  return true;
}

bool container_of(const std::string& output, Container& container,
                  std::string& error) {
  const std::size_t slash = output.rfind('/');
  const std::string name =
      slash == std::string::npos ? output : output.substr(slash + 1);
  if (name.size() > 4 && ends_with_ignoring_case(name, ".wav")) {
    container = Container::kWav;
  } else if (name.size() > 5 && ends_with_ignoring_case(name, ".flac")) {
    container = Container::kFlac;
  } else {
    error = "cannot tell the file format of " + quoted(output) +
            ": OUTPUT must end in .wav or .flac";
    return false;
  }
  return true;
}

// The checks that tie the values to the container: encoding and length.
bool check_container(ToneOptions& options, std::string& error) {
  if (options.container == Container::kFlac &&
      (options.encoding == Encoding::kF32 ||
       options.encoding == Encoding::kF64)) {
    error = "a FLAC file holds integer samples only: use -e s16 or -e s24";
    return false;
  }
  const double frames =
      std::round(options.duration * static_cast<double>(options.rate));
  const std::string duration = format_number(options.duration);
  if (options.container == Container::kWav &&
      frames * bytes_per_frame(options.encoding) > kWavMaxDataBytes) {
    error = "duration " + duration +
            " s is too long for a WAV file: its sample data would exceed the "
            "format's 4 GiB";
    return false;
  }
  if (options.container == Container::kFlac && frames > kFlacMaxFrames) {
    error = "duration " + duration +
            " s is too long for a FLAC file: more than 68719476735 samples";
    return false;
  }
  options.frames = static_cast<std::int64_t>(frames);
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
  if (is_long && optopt != 0) {
    return "option " + quoted(name) + " doesn't allow an argument";
  }
  if (is_long || optopt == 0) {
    return "unrecognized option " + quoted(text);
  }
  return "invalid option -- " +
         quoted(std::string(1, static_cast<char>(optopt)));
}

ParseResult usage_error(std::string error) {
  ParseResult result;
  result.action = Action::kUsageError;
  result.error = std::move(error);
  return result;
}

}  // namespace

ParseResult parse_arguments(int argc, char** argv) {
  static const option kLongOptions[] = {
      {"frequency", required_argument, nullptr, 'f'},
      {"amplitude", required_argument, nullptr, 'a'},
      {"rate", required_argument, nullptr, 'r'},
      {"duration", required_argument, nullptr, 'd'},
      {"encoding", required_argument, nullptr, 'e'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersionOption},
      {nullptr, 0, nullptr, 0},
  };
  ParseResult result;
  ToneOptions& options = result.options;
  std::string error;

  // 0, not 1: makes glibc's getopt start afresh, so that parsing can run
  // more than once in a process. The leading ':' reports a missing argument
  // as ':', and opterr = 0 keeps getopt's own messages off standard error.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int code =
        getopt_long(argc, argv, ":f:a:r:d:e:h", kLongOptions, nullptr);
    if (code == -1) {
      break;
    }
    bool ok = true;
    switch (code) {
      case 'f':
        ok = parse_non_negative("frequency", optarg, options.frequency, error);
        break;
      case 'a':
        ok = parse_non_negative("amplitude", optarg, options.amplitude, error);
        break;
      case 'r':
        ok = parse_rate(optarg, options.rate, error);
        break;
      case 'd':
        ok = parse_non_negative("duration", optarg, options.duration, error);
        break;
      case 'e':
        ok = parse_encoding(optarg, options.encoding, error);
        break;
      case 'h':
        result.action = Action::kHelp;
        return result;
      case kVersionOption:
        result.action = Action::kVersion;
        return result;
      default:
        return usage_error(option_error(code, argv[optind - 1]));
    }
    if (!ok) {
      return usage_error(error);
    }
  }

  if (optind >= argc) {
    return usage_error("missing OUTPUT file");
  }
  if (argc - optind > 1) {
    return usage_error("more than one OUTPUT file: " + quoted(argv[optind]) +
                       " and " + quoted(argv[optind + 1]));
  }
  options.output = argv[optind];
  if (!container_of(options.output, options.container, error) ||
      !check_container(options, error)) {
    return usage_error(error);
  }
  result.action = Action::kRun;
  return result;
}

std::string usage_text() {
  return "Usage: synth-tone [OPTION]... OUTPUT\n"
         "Write a sine tone to OUTPUT, a WAV (.wav) or FLAC (.flac) file.\n"
         "\n"
         "  -f, --frequency HZ   tone frequency (default 440)\n"
         "  -a, --amplitude A    peak amplitude, 1 is full scale (default "
         "0.5)\n"
         "  -r, --rate HZ        sample rate, a whole number from 1 to "
         "4294967295\n"
         "                       (default 48000)\n"
         "  -d, --duration S     length in seconds (default 1)\n"
         "  -e, --encoding E     s16, s24, f32 or f64 (default s16); FLAC "
         "takes\n"
         "                       s16 and s24\n"
         "  -h, --help           display this help and exit\n"
         "      --version        output version information and exit\n"
         "\n"
         "A frequency above half the sample rate or an amplitude above 1 is\n"
         "clamped, with a note on standard error. OUTPUT is replaced only "
         "once\n"
         "the new file is complete.\n"
         "Exit status: 0 on success, 1 if the file could not be written,\n"
         "2 for bad usage.\n";
}

int bytes_per_frame(Encoding encoding) {
  switch (encoding) {
    case Encoding::kS16:
      return 2;
    case Encoding::kS24:
      return 3;
    case Encoding::kF32:
      return 4;
    case Encoding::kF64:
      return 8;
  }
  return 8;
}

Synth oscillator_for(const ToneOptions& options) {
  Synth synth{options.frequency, options.amplitude, options.rate};
  synth.set_frequency(options.frequency);
  synth.set_amplitude(options.amplitude);
  return synth;
}

std::vector<std::string> clamp_notes(const ToneOptions& options) {
  const Synth synth = oscillator_for(options);
  std::vector<std::string> notes;
  if (synth.frequency != options.frequency) {
    notes.push_back("frequency " + format_number(options.frequency) +
                    " Hz is above half the sample rate; using " +
                    format_number(synth.frequency) + " Hz");
  }
  if (synth.amplitude != options.amplitude) {
    notes.push_back("amplitude " + format_number(options.amplitude) +
                    " is above full scale; using " +
                    format_number(synth.amplitude));
  }
  return notes;
}

std::string format_number(double value) {
  // Plain digits for the values people type (30000, not 3e+04), and the
  // exponent form for the rest; either way the shortest that reads back as
  // the same double.
  const double magnitude = std::fabs(value);
  const bool plain =
      magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e15);
  char buffer[64];
  const auto [end, error] =
      plain ? std::to_chars(buffer, buffer + sizeof buffer, value,
                            std::chars_format::fixed)
            : std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc{}) {
    return "?";
  }
  return std::string(buffer, end);
}

std::string quoted(const std::string& text) {
  std::string result = "'";
  for (const char c : text) {
    result += (c >= ' ' && c <= '~') ? c : '?';
  }
  result += '\'';
  return result;
}

}  // namespace synth_tone
