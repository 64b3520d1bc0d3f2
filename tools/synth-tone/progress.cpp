// SPDX-License-Identifier: MIT
#include "synth-tone/progress.h"

namespace synth::tools::tone {

Progress::Progress(std::FILE* out, const std::string& label)
    : out_{out}, label_{label} {}

void Progress::update(std::int64_t done, std::int64_t total, double elapsed) {
  if (out_ == nullptr || elapsed < kDelaySeconds || total <= 0) {
    return;
  }
  const auto percent = static_cast<int>(done * 100 / total);
  if (percent != shown_) {
    std::fprintf(out_, "\r%s: %d%%", label_.c_str(), percent);
    std::fflush(out_);
    shown_ = percent;
  }
}

void Progress::finish() {
  if (out_ != nullptr && shown_ >= 0) {
    // Back to the start of the line and erase it.
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
    shown_ = -1;
  }
}

}  // namespace synth::tools::tone
