// SPDX-License-Identifier: MIT
// Writing the tone: the oscillator's continuous stream, through libsndfile,
// into a temporary file that replaces OUTPUT only once it is complete.
#ifndef SYNTH_TOOLS_SYNTH_TONE_WRITER_H
#define SYNTH_TOOLS_SYNTH_TONE_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "synth-tone/options.h"

namespace synth::tools::tone {

// Empty when libsndfile can write this encoding, container and rate;
// otherwise why not. Nothing touches the file system: the check opens a
// writer on a sink that discards what it is given.
std::string check_format(const ToneOptions& options);

// Shows how far a long render has got on a terminal: a percentage on one
// line, redrawn, and erased when the render ends. Nothing is shown before
// `kDelaySeconds` have passed, so a short render stays silent.
class Progress {
 public:
  static constexpr double kDelaySeconds = 1.0;

  // `out` null: show nothing at all.
  Progress(std::FILE* out, const std::string& label);

  // Called as the render goes on; `elapsed` is in seconds since it started.
  void update(std::int64_t done, std::int64_t total, double elapsed);
  // Erases the line, if one was drawn.
  void finish();

 private:
  std::FILE* out_;
  std::string label_;
  int shown_ = -1;  // the percentage on the line, -1 while there is none
};

// Renders options.frames samples and writes them to options.output. On
// failure returns why ("cannot write 'OUTPUT': reason"), removes the
// temporary file and leaves a file that was at OUTPUT as it was.
std::string write_tone(const ToneOptions& options, Progress& progress);

}  // namespace synth::tools::tone

#endif  // SYNTH_TOOLS_SYNTH_TONE_WRITER_H
