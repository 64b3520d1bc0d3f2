// SPDX-License-Identifier: MIT
// synth-tone: writes the oscillator's tone to a WAV or FLAC file. The work is
// in options.cpp and writer.cpp; this only wires it together and turns the
// results into exit statuses.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "options.h"
#include "writer.h"

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

int usage_error(const std::string& error) {
  std::fprintf(stderr,
               "synth-tone: %s\nTry 'synth-tone --help' for more "
               "information.\n",
               error.c_str());
  return kUsage;
}

// Writes `text` to standard output; the help and version texts are output
// too, and a failure to write them is not a success.
int print(const std::string& text) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "synth-tone: write error: %s\n", std::strerror(error));
    return kFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit, write() then fails with EFBIG and the run is
  // reported as a failure, instead of the process being killed half-way.
  std::signal(SIGXFSZ, SIG_IGN);

  const synth_tone::ParseResult parsed =
      synth_tone::parse_arguments(argc, argv);
  switch (parsed.action) {
    case synth_tone::Action::kHelp:
      return print(synth_tone::usage_text());
    case synth_tone::Action::kVersion:
      return print("synth-tone (synth) " SYNTH_VERSION "\n");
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

  for (const std::string& note : synth_tone::clamp_notes(options)) {
    std::fprintf(stderr, "synth-tone: %s\n", note.c_str());
  }
  synth_tone::Progress progress{
      isatty(STDERR_FILENO) != 0 ? stderr : nullptr,
      "synth-tone: writing " + synth_tone::quoted(options.output)};
  const std::string error = synth_tone::write_tone(options, progress);
  if (!error.empty()) {
    std::fprintf(stderr, "synth-tone: %s\n", error.c_str());
    return kFailure;
  }
  return 0;
}
