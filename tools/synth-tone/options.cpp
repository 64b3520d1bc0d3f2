// SPDX-License-Identifier: MIT
#include "synth-tone/options.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>
#include <vector>

#include "common/messages.h"

namespace synth::tools::tone {

namespace {

// A WAV file counts its bytes in 32 bits. 4 KiB of the 4 GiB are kept for
// the header chunks (libsndfile writes 44 to 80 bytes) and a pad byte.
constexpr double kWavMaxDataBytes = 4294967295.0 - 4095.0;
// FLAC's STREAMINFO block counts samples in 36 bits.
constexpr double kFlacMaxFrames = 68719476735.0;

// Codes of the options that have only a long name.
constexpr int kDitherCode = kFirstLongOnlyCode + 8;
// Must differ from kDitherCode and from every other code handed to the parser: the switch in
// parse_arguments tells the options apart by this number alone.
constexpr int kSeedCode = kFirstLongOnlyCode + 9;

// Stores into `channels` only on success, so a refused value leaves the earlier one in place. The
// same holds for parse_seed.
bool parse_channels(const std::string& text, int& channels,
                    std::string& error) {
  const char* const last = text.data() + text.size();
  int value = 0;
  const auto [end, parse_error] = std::from_chars(text.data(), last, value);
  // from_chars stops at the first character that it cannot use and still reports success, so "2x"
  // gives 2 with `end` at the x; comparing `end` with `last` refuses it. Empty text and a number
  // too large for an int come back as a parse error, and "-1" parses but fails the range.
  if (parse_error != std::errc{} || end != last || value < 1 ||
      value > kMaxChannels) {
    error = invalid_value(
        "channel count", text,
        "must be a whole number from 1 to " + std::to_string(kMaxChannels));
    return false;
  }
  channels = value;
  return true;
}

// Accepts an encoding without regard to the container, since -t or OUTPUT may come later on the
// command line. check_container refuses the pairs that do not go together.
bool parse_encoding(const std::string& text, Encoding& encoding,
                    std::string& error) {
  return parse_choice("encoding", text,
                      {{"s16", Encoding::kS16},
                       {"s24", Encoding::kS24},
                       {"f32", Encoding::kF32},
                       {"f64", Encoding::kF64}},
                      encoding, error);
}

bool parse_type(const std::string& text, Container& container,
                std::string& error) {
  return parse_choice("type", text,
                      {{"wav", Container::kWav}, {"flac", Container::kFlac}},
                      container, error);
}

bool parse_dither(const std::string& text, Dither& dither, std::string& error) {
  return parse_choice("dither", text,
                      {{"tpdf", Dither::kTpdf}, {"none", Dither::kNone}},
                      dither, error);
}

// A seed is decimal digits alone, 0 to 2^64 - 1: no sign, no point and no
// exponent, so that a seed names one generator and nothing else.
bool parse_seed(const std::string& text, std::uint64_t& seed,
                std::string& error) {
  const char* const first = text.data();
  const char* const last = first + text.size();
  // This check also makes sure that the whole text is used: from_chars would read "12x" as 12 and
  // succeed, and its end pointer is not looked at below.
  const bool digits = !text.empty() && std::all_of(first, last, [](char c) {
    return c >= '0' && c <= '9';
  });
  std::uint64_t value = 0;
  // With digits alone, overflow is the one error left for from_chars to report:
  // 18446744073709551616 is refused, one less is accepted.
  if (!digits || std::from_chars(first, last, value).ec != std::errc{}) {
    error = invalid_value("seed", text,
                          "must be a whole number from 0 to "
                          "18446744073709551615");
    return false;
  }
  seed = value;
  return true;
}

// The spellings are those that parse_encoding accepts, so a message names an encoding as the user
// would type it.
const char* encoding_name(Encoding encoding) {
  switch (encoding) {
    case Encoding::kS16:
      return "s16";
    case Encoding::kS24:
      return "s24";
    case Encoding::kF32:
      return "f32";
    case Encoding::kF64:
      return "f64";
  }
  return "?";
}

// `end` must be in lower case: only the characters of `text` are folded. The folding covers A to Z
// and does not depend on the locale.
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

// The container that OUTPUT's extension names; false for none.
bool extension_of(const std::string& output, Container& container) {
  // Only the last component of the path counts: "takes.wav/one" has no extension, although its
  // folder's name has one.
  const std::size_t slash = output.rfind('/');
  const std::string name =
      slash == std::string::npos ? output : output.substr(slash + 1);
  // The name must be longer than the extension itself, so a file called just ".wav" does not name
  // a container. For ".flac" the bound is one more.
  if (name.size() > 4 && ends_with_ignoring_case(name, ".wav")) {
    container = Container::kWav;
  } else if (name.size() > 5 && ends_with_ignoring_case(name, ".flac")) {
    container = Container::kFlac;
  } else {
    return false;
  }
  return true;
}

// The container: -t's, else OUTPUT's extension's, else WAV for standard
// output. A -t that contradicts the extension is refused rather than
// writing a FLAC file named .wav.
bool container_of(ToneOptions& options, bool type_given, Container type,
                  std::string& error) {
  // A placeholder: `by_name` is read only when `named` is true, and extension_of has then set it.
  Container by_name = Container::kWav;
  const bool named =
      !options.to_stdout && extension_of(options.output, by_name);
  if (type_given) {
    // Only a known extension can contradict -t: "-t flac" with "a.wav" is refused, while with
    // "a.bin" or "-" it simply decides the container.
    if (named && by_name != type) {
      error = "-t " + std::string{type == Container::kWav ? "wav" : "flac"} +
              " does not match the extension of " + quoted(options.output);
      return false;
    }
    options.container = type;
  } else if (named) {
    options.container = by_name;
  } else if (options.to_stdout) {
    options.container = Container::kWav;
  } else {
    error = "cannot tell the file format of " + quoted(options.output) +
            ": OUTPUT must end in .wav or .flac, or use -t";
    return false;
  }
  return true;
}

// The checks that tie the values to the container: rate, encoding and
// length, in that order.
bool check_container(ToneOptions& options, std::string& error) {
  // Needs the final container, encoding and channel count, since the limit depends on them. Eight
  // channels of f64 in a WAV file take 64 bytes a frame, which allows 4294967295 / 64 = 67108863
  // Hz.
  const std::uint32_t most =
      max_rate(options.container, options.encoding, options.channels);
  if (options.rate > most) {
    error = "sample rate " + std::to_string(options.rate) +
            " Hz is too high for a " +
            (options.container == Container::kWav
                 ? std::string{"WAV file of "} +
                       encoding_name(options.encoding) + " samples" +
                       (options.channels > 1
                            ? " in " + std::to_string(options.channels) +
                                  " channels"
                            : std::string{})
                 : std::string{"FLAC file"}) +
            ": at most " + std::to_string(most) + " Hz";
    return false;
  }
  if (options.container == Container::kFlac &&
      (options.encoding == Encoding::kF32 ||
       options.encoding == Encoding::kF64)) {
    error = "a FLAC file holds integer samples only: use -e s16 or -e s24";
    return false;
  }
  // Kept as a double until the limits below have been checked: converting a value that an int64_t
  // cannot hold would be undefined. std::round takes halves away from zero.
  const double frames =
      std::round(options.duration * static_cast<double>(options.rate));
  const std::string duration = format_number(options.duration);
  // The product is the size of the sample data in bytes. One channel of s16 may have 4294963200 /
  // 2 = 2147481600 frames, about 48695.7 s at 44100 Hz; a second channel halves that.
  if (options.container == Container::kWav &&
      frames * bytes_per_frame(options.encoding) * options.channels >
          kWavMaxDataBytes) {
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
  // The cast is exact: the value is already whole, and either limit above keeps it far below 2^63.
  options.frames = static_cast<std::int64_t>(frames);
  return true;
}

}  // namespace

// The callback stores this program's own options as they are met, while the shared settings arrive
// in `line` once parsing is over. Checks that involve more than one option wait until then,
// because their order on the command line is free.
ParseResult parse_arguments(int argc, char** argv) {
  ParseResult result;
  ToneOptions& options = result.options;
  bool type_given = false;
  Container type = Container::kWav;
  const std::vector<ProgramOption> own = {
      {"encoding", 'e', true},   {"type", 't', true},
      {"channels", 'c', true},   {"dither", kDitherCode, true},
      {"seed", kSeedCode, true},
  };
  const CommandLine line =
      parse_command_line(argc, argv, own, [&](int code, const char* argument) {
        std::string error;
        switch (code) {
          case 'e':
            parse_encoding(argument, options.encoding, error);
            break;
          case 'c':
            parse_channels(argument, options.channels, error);
            break;
          case kDitherCode:
            parse_dither(argument, options.dither, error);
            break;
          case kSeedCode:
            parse_seed(argument, options.seed, error);
            break;
          // What remains of the codes in `own` is 't'. The type goes into a local, not into the
          // options, so that container_of can tell a given -t from the default.
          default:
            type_given = parse_type(argument, type, error);
            break;
        }
        return error;
      });
  if (ended(line, result)) {
    return result;
  }
  // The cast selects the base part of the options, so the assignment replaces the shared settings
  // and keeps the channels, encoding, dither and seed that the callback has stored.
  static_cast<ToneSettings&>(options) = line.tone;
  // Fewer phases than channels are accepted; only a surplus is an error.
  if (options.phases.size() > static_cast<std::size_t>(options.channels)) {
    return usage_error<ParseResult>(
        "--phase gives " + std::to_string(options.phases.size()) +
        " phases for " + std::to_string(options.channels) +
        (options.channels == 1 ? " channel" : " channels") +
        ": at most one per channel (-c sets the channels)");
  }

  if (line.operands.empty()) {
    return usage_error<ParseResult>("missing OUTPUT file");
  }
  if (line.operands.size() > 1) {
    return usage_error<ParseResult>(
        "more than one OUTPUT file: " + quoted(line.operands[0]) + " and " +
        quoted(line.operands[1]));
  }
  options.output = line.operands[0];
  options.to_stdout = options.output == "-";
  std::string error;
  // The order matters: container_of reads `to_stdout` and settles the container that
  // check_container then measures against. The first failure skips the rest, so `error` holds one
  // message.
  if (!container_of(options, type_given, type, error) ||
      !check_container(options, error)) {
    return usage_error<ParseResult>(error);
  }
  result.action = Action::kRun;
  return result;
}

// The rates in the text are literals that repeat max_rate's results for one channel, such as
// 4294967295 / 3 = 1431655765 for s24. They and the channel range must be changed by hand along
// with max_rate and kMaxChannels.
std::string usage_text() {
  return "Usage: synth-tone [OPTION]... OUTPUT\n"
         "Write a sine tone to OUTPUT, a WAV (.wav) or FLAC (.flac) file, or "
         "to\n"
         "standard output for OUTPUT -.\n"
         "\n" +
         tone_options_help() +
         "  -d, --duration S     length in seconds (default 1)\n"
         "  -e, --encoding E     s16, s24, f32 or f64 (default s16); FLAC "
         "takes\n"
         "                       s16 and s24\n"
         "  -t, --type T         wav or flac: the container, whatever "
         "OUTPUT's name\n"
         "                       (default: OUTPUT's extension; wav for -)\n"
         "  -c, --channels N     N interleaved channels of the same tone, 1 "
         "to 8\n"
         "                       (default 1)\n"
         "      --phase DEG[,DEG]...\n"
         "                       the start phase of each channel in degrees, "
         "in\n"
         "                       order; 0 for a channel without one\n" +
         "      --dither D       tpdf or none: s16 and s24 samples get TPDF "
         "dither\n"
         "                       (default tpdf); f32 and f64 never do\n"
         "      --seed N         where the dither starts, 0 to "
         "18446744073709551615\n"
         "                       (default 0): the same seed gives the same "
         "file\n" +
         fade_option_help("0") + sine_option_help() + standard_options_help() +
         "\n"
         "A frequency above half the sample rate or an amplitude above 1 is\n"
         "clamped, with a note on standard error. A FLAC file takes rates up "
         "to\n"
         "655350 Hz, a WAV file up to 2147483647 Hz (s16), 1431655765 (s24),\n"
         "1073741823 (f32) or 536870911 (f64), divided by the number of\n"
         "channels, rounded down. OUTPUT is replaced only once the new file "
         "is\n"
         "complete. Standard output must not be a terminal.\n"
         "Exit status: 0 on success, 1 if the file could not be written,\n"
         "2 for bad usage.\n";
}

// These are sizes in the file, not in memory: s24 takes 3 bytes there, although write_int passes
// each sample to libsndfile in a 32-bit int.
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
  // Reached only by a value outside the enumeration; the largest size gives the strictest limits.
  return 8;
}

// `channels` must be at least 1, as it is part of the divisor for WAV. The FLAC limit depends on
// neither the encoding nor the channels.
std::uint32_t max_rate(Container container, Encoding encoding, int channels) {
  if (container == Container::kFlac) {
    return 655350;
  }
  // The division rounds down, so the rate times the bytes per frame never exceeds 32 bits. One
  // channel of s16 gives 4294967295 / 2 = 2147483647, exactly INT_MAX; two give 1073741823.
  const auto by_byte_rate = static_cast<std::uint32_t>(
      UINT32_MAX /
      static_cast<std::uint32_t>(bytes_per_frame(encoding) * channels));
  return by_byte_rate < INT_MAX ? by_byte_rate
                                : static_cast<std::uint32_t>(INT_MAX);
}

std::string output_name(const ToneOptions& options) {
  return options.to_stdout ? std::string{"standard output"}
                           : quoted(options.output);
}

}  // namespace synth::tools::tone
