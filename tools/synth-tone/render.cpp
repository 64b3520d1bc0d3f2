// SPDX-License-Identifier: MIT
#include "synth-tone/render.h"

#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "common/tone.h"
#include "synth-tone/sink.h"
#include "synth-tone/temporary_file.h"

namespace synth::tools::tone {

namespace {

// Samples rendered and handed to libsndfile at a time: memory stays the same
// whatever the duration.
constexpr std::int32_t kBlockFrames = 4096;

std::string cannot_write(const ToneOptions& options, const std::string& why) {
  return "cannot write " + output_name(options) + ": " + why;
}

// Renders the frames into an open libsndfile writer, with the fade. A
// stream is released after the first block.
bool render(SNDFILE* file, Sink& sink, const ToneOptions& options,
            Progress& progress) {
  Oscillator synth{options};
  const std::int64_t end = options.frames;
  const std::int64_t fade =
      fitted_fade(fade_frames(options.fade_ms, options.rate), end);
  double block[kBlockFrames];
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t done = 0; done < options.frames;) {
    const std::int64_t left = options.frames - done;
    const auto length =
        static_cast<std::int32_t>(left < kBlockFrames ? left : kBlockFrames);
    synth.continue_buffer(block, length);
    // The ramps are the only frames that need the gain; the others stay
    // exactly the oscillator's samples.
    if (on_ramp(done, length, fade, end)) {
      for (std::int32_t k = 0; k < length; ++k) {
        block[k] *= fade_gain(done + k, fade, end);
      }
    }
    if (sf_write_double(file, block, length) != length) {
      return false;
    }
    if (sink.stream != nullptr) {
      release(sink, options);
      if (sink.error != 0) {
        return false;
      }
    }
    done += length;
    const std::chrono::duration<double> elapsed =
        std::chrono::steady_clock::now() - start;
    progress.update(done, options.frames, elapsed.count());
  }
  return true;
}

// Opens a writer on `sink`, renders the tone into it and closes it: empty,
// or why that failed. The reason must be read while the writer is open;
// closing writes the final header through the sink, so it can fail too.
std::string render_into(Sink& sink, const ToneOptions& options,
                        Progress& progress) {
  SNDFILE* file = open_writer(options, sink);
  if (file == nullptr) {
    return reason(sink, nullptr);
  }
  const bool rendered = render(file, sink, options, progress);
  progress.finish();
  std::string why = rendered ? std::string{} : reason(sink, file);
  if (sf_close(file) != 0 && why.empty()) {
    why = reason(sink, nullptr);
  }
  return why;
}

// Writes the tone to standard output, in order, with no temporary file.
std::string write_stream(const ToneOptions& options, Progress& progress) {
  Stream stream;
  stream.strict = options.container == Container::kWav;
  Sink sink;
  sink.fd = STDOUT_FILENO;
  sink.stream = &stream;
  std::string why = render_into(sink, options, progress);
  if (why.empty()) {
    release(sink, options);  // an empty tone has not been released yet
  }
  if (why.empty() && stream.strict && stream.changed) {
    why = "the header written at the end differs from the one sent";
  }
  if (why.empty() && sink.error != 0) {
    why = std::strerror(sink.error);
  }
  return why.empty() ? std::string{} : cannot_write(options, why);
}

}  // namespace

std::string write_tone(const ToneOptions& options, Progress& progress) {
  if (options.to_stdout) {
    return write_stream(options, progress);
  }
  const mode_t mode = mode_for(options.output);
  TemporaryFile temporary{options.output};
  if (temporary.fd() < 0) {
    return cannot_write(options, std::strerror(errno));
  }
  Sink sink;
  sink.fd = temporary.fd();
  std::string why = render_into(sink, options, progress);
  if (why.empty() && sink.error != 0) {
    why = reason(sink, nullptr);
  }
  if (!why.empty()) {
    return cannot_write(options, why);
  }
  if (!temporary.commit(options.output, mode)) {
    return cannot_write(options, std::strerror(errno));
  }
  return {};
}

}  // namespace synth::tools::tone
