// SPDX-License-Identifier: MIT
#include "synth-tone/render.h"

#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "common/tone.h"
#include "synth-tone/dither.h"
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
  Quantiser quantiser{options.encoding, options.dither, options.seed};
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
    if (!write_samples(file, block, length, quantiser)) {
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

// Writes the tone to `fd` (standard output, a FIFO or a character device),
// in order, with no temporary file.
std::string write_stream(int fd, const ToneOptions& options,
                         Progress& progress) {
  Stream stream;
  stream.strict = options.container == Container::kWav;
  Sink sink;
  sink.fd = fd;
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
  return why;
}

// The FIFO or character device at `path`, opened (a FIFO waits for its
// reader), written in order and closed.
std::string write_device(const std::string& path, const ToneOptions& options,
                         Progress& progress) {
  std::string why;
  const int fd = open_stream(path, why);
  if (fd < 0) {
    return why;
  }
  why = write_stream(fd, options, progress);
  if (close(fd) != 0 && why.empty()) {
    why = std::strerror(errno);
  }
  return why;
}

// Writes the tone to a temporary file beside `path` and renames it over
// `path` once it is complete, with the mode of the file it replaces.
std::string write_file(const std::string& path, const ToneOptions& options,
                       Progress& progress) {
  const mode_t mode = mode_for(path);
  TemporaryFile temporary{path};
  if (temporary.fd() < 0) {
    return std::strerror(errno);
  }
  Sink sink;
  sink.fd = temporary.fd();
  std::string why = render_into(sink, options, progress);
  if (why.empty() && sink.error != 0) {
    why = reason(sink, nullptr);
  }
  if (why.empty() && !temporary.commit(path, mode)) {
    why = std::strerror(errno);
  }
  return why;
}

std::string write_to(const Target& target, const ToneOptions& options,
                     Progress& progress) {
  switch (target.destination) {
    case Destination::kStandardOutput:
      return write_stream(STDOUT_FILENO, options, progress);
    case Destination::kStream:
      return write_device(target.path, options, progress);
    case Destination::kFile:
      return write_file(target.path, options, progress);
    case Destination::kUnreachable:
      return std::strerror(target.error);
    case Destination::kRefused:
      break;
  }
  return target.refusal;  // main refuses these before any rendering
}

}  // namespace

std::string write_tone(const ToneOptions& options, const Target& target,
                       Progress& progress) {
  const std::string why = write_to(target, options, progress);
  return why.empty() ? std::string{} : cannot_write(options, why);
}

}  // namespace synth::tools::tone
