// SPDX-License-Identifier: MIT
// The progress line that synth-tone shows on a terminal during a long render.
#ifndef SYNTH_TOOLS_SYNTH_TONE_PROGRESS_H
#define SYNTH_TOOLS_SYNTH_TONE_PROGRESS_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace synth::tools::tone {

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

}  // namespace synth::tools::tone

#endif  // SYNTH_TOOLS_SYNTH_TONE_PROGRESS_H
