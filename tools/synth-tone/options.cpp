// SPDX-License-Identifier: MIT
#include "options.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace synth_tone {

namespace {

// A WAV file counts its bytes in 32 bits. 4 KiB of the 4 GiB are kept for
// the header chunks (libsndfile writes 44 to 80 bytes) and a pad byte.
constexpr double kWavMaxDataBytes = 4294967295.0 - 4095.0;
// FLAC's STREAMINFO block counts samples in 36 bits.
constexpr double kFlacMaxFrames = 68719476735.0;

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
    error = synth_tools::invalid_value("encoding", text,
                                       "use s16, s24, f32 or f64");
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

ParseResult usage_error(std::string error) {
  ParseResult result;
  result.action = Action::kUsageError;
  result.error = std::move(error);
  return result;
}

}  // namespace

ParseResult parse_arguments(int argc, char** argv) {
  ParseResult result;
  ToneOptions& options = result.options;
  std::string encoding_error;
  const std::vector<synth_tools::ProgramOption> own = {
      {"encoding", 'e', true},
  };
  const synth_tools::CommandLine line = synth_tools::parse_command_line(
      argc, argv, own, [&](int /*code*/, const char* argument) {
        std::string error;
        parse_encoding(argument, options.encoding, error);
        return error;
      });
  if (line.action != Action::kRun) {
    result.action = line.action;
    result.error = line.error;
    return result;
  }
  static_cast<synth_tools::ToneSettings&>(options) = line.tone;

  if (line.operands.empty()) {
    return usage_error("missing OUTPUT file");
  }
  if (line.operands.size() > 1) {
    return usage_error(
        "more than one OUTPUT file: " + quoted(line.operands[0]) + " and " +
        quoted(line.operands[1]));
  }
  options.output = line.operands[0];
  std::string error;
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
         "\n" +
         synth_tools::tone_options_help() +
         "  -d, --duration S     length in seconds (default 1)\n"
         "  -e, --encoding E     s16, s24, f32 or f64 (default s16); FLAC "
         "takes\n"
         "                       s16 and s24\n" +
         synth_tools::standard_options_help() +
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

}  // namespace synth_tone
