// SPDX-License-Identifier: MIT
// synth-tone: writes the oscillator's tone to a WAV or FLAC file. The work is
// in options.cpp, output.cpp and render.cpp (with sink.cpp,
// temporary_file.cpp and progress.cpp); this only wires it together and
// turns the results into exit statuses.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "common/messages.h"
#include "common/program.h"
#include "synth-tone/options.h"
#include "synth-tone/output.h"
#include "synth-tone/progress.h"
#include "synth-tone/render.h"
#include "synth-tone/sink.h"

namespace {

namespace tools = synth::tools;
namespace tone = synth::tools::tone;

constexpr const char* kProgram = "synth-tone";

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit, write() then fails with EFBIG and the run is
  // reported as a failure, instead of the process being killed half-way.
  std::signal(SIGXFSZ, SIG_IGN);
  // A reader that goes away is a failed write, reported as such (EPIPE),
  // not a silent end by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  const tone::ParseResult parsed = tone::parse_arguments(argc, argv);
  if (parsed.action != tools::Action::kRun) {
    return tools::answer(kProgram, parsed.action, tone::usage_text,
                         parsed.error);
  }
  const tone::ToneOptions& options = parsed.options;
  const std::string unsupported = tone::check_format(options);
  if (!unsupported.empty()) {
    return tools::bad_usage(kProgram, unsupported);
  }
  if (options.to_stdout && isatty(STDOUT_FILENO) != 0) {
    return tools::bad_usage(
        kProgram,
        "standard output is a terminal: redirect it to a file or a pipe");
  }
  // Where OUTPUT leads, before any rendering: a directory, socket or block
  // device is refused as bad usage, with nothing written.
  tone::Target target;
  if (!options.to_stdout) {
    target = tone::find_target(options.output);
    if (target.destination == tone::Destination::kRefused) {
      return tools::bad_usage(kProgram, target.refusal);
    }
  }

  for (const std::string& note : tools::clamp_notes(options, options.frames)) {
    std::fprintf(stderr, "synth-tone: %s\n", note.c_str());
  }
  tone::Progress progress{isatty(STDERR_FILENO) != 0 ? stderr : nullptr,
                          "synth-tone: writing " + tone::output_name(options)};
  const std::string error = tone::write_tone(options, target, progress);
  if (!error.empty()) {
    std::fprintf(stderr, "synth-tone: %s\n", error.c_str());
    return tools::kFailure;
  }
  return 0;
}
