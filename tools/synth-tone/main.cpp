// SPDX-License-Identifier: MIT
// synth-tone: writes the oscillator's tone to a WAV or FLAC file. The work is
// in options.cpp and writer.cpp; this only wires it together and turns the
// results into exit statuses.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "options.h"
#include "writer.h"

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

constexpr const char* kProgram = "synth-tone";

int usage_error(const std::string& error) {
  std::fputs(synth_tools::usage_error_message(kProgram, error).c_str(), stderr);
  return kUsage;
}

int print(const std::string& text) {
  return synth_tools::write_output(stdout, stderr, kProgram, text);
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit, write() then fails with EFBIG and the run is
  // reported as a failure, instead of the process being killed half-way.
  std::signal(SIGXFSZ, SIG_IGN);
  // A reader that goes away is a failed write, reported as such (EPIPE),
  // not a silent end by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  const synth_tone::ParseResult parsed =
      synth_tone::parse_arguments(argc, argv);
  switch (parsed.action) {
    case synth_tone::Action::kHelp:
      return print(synth_tone::usage_text());
    case synth_tone::Action::kVersion:
      return print(synth_tools::version_text(kProgram));
    case synth_tone::Action::kUsageError:
      return usage_error(parsed.error);
    case synth_tone::Action::kRun:
      break;
  }
  const synth_tone::ToneOptions& options = parsed.options;
  const std::string unsupported = synth_tone::check_format(options);
  if (!unsupported.empty()) {
    return usage_error(unsupported);
  }
  if (options.to_stdout && isatty(STDOUT_FILENO) != 0) {
    return usage_error(
        "standard output is a terminal: redirect it to a file or a pipe");
  }

  for (const std::string& note : synth_tone::clamp_notes(options)) {
    std::fprintf(stderr, "synth-tone: %s\n", note.c_str());
  }
  synth_tone::Progress progress{
      isatty(STDERR_FILENO) != 0 ? stderr : nullptr,
      "synth-tone: writing " + synth_tone::output_name(options)};
  const std::string error = synth_tone::write_tone(options, progress);
  if (!error.empty()) {
    std::fprintf(stderr, "synth-tone: %s\n", error.c_str());
    return kFailure;
  }
  return 0;
}
