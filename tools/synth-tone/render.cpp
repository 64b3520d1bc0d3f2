// SPDX-License-Identifier: MIT
#include "synth-tone/render.h"

#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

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

// The tone's channels: an oscillator for each, started at its phase.
std::vector<Oscillator> channel_oscillators(const ToneOptions& options) {
  std::vector<Oscillator> synths;
  synths.reserve(static_cast<std::size_t>(options.channels));
  for (int c = 0; c < options.channels; ++c) {
    synths.emplace_back(options,
                        channel_phase(options, static_cast<std::size_t>(c)));
  }
  return synths;
}

// Frames `done` to `done + length` of every channel, interleaved into
// `samples`: each channel's oscillator renders the block (with the block's
// frequencies when the tone sweeps), or the channel copies an earlier one of
// the same phase (same_as), then the fade's gain, the same for every
// channel of a frame, multiplies the frames on a ramp.
void render_block(std::vector<Oscillator>& synths, const ToneOptions& options,
                  std::int64_t done, std::int32_t length, std::int64_t fade,
                  double* samples) noexcept {
  const int channels = options.channels;
  const std::int64_t end = options.frames;
  const bool sweeping = options.sweep != Sweep::kNone;
  double block[kBlockFrames];
  double frequencies[kBlockFrames];
  if (sweeping) {
    sweep_frequencies(options, frequencies, length, done, end);
  }
  for (int c = 0; c < channels; ++c) {
    const auto source =
        static_cast<int>(same_as(options, static_cast<std::size_t>(c)));
    if (source != c) {
      for (std::int32_t k = 0; k < length; ++k) {
        samples[k * channels + c] = samples[k * channels + source];
      }
      continue;
    }
    Oscillator& synth = synths[static_cast<std::size_t>(c)];
    if (sweeping) {
      synth.continue_buffer(block, length, frequencies);
    } else {
      synth.continue_buffer(block, length);
    }
    for (std::int32_t k = 0; k < length; ++k) {
      samples[k * channels + c] = block[k];
    }
  }
  // The ramps are the only frames that need the gain; the others stay
  // exactly the oscillator's samples.
  if (on_ramp(done, length, fade, end)) {
    for (std::int32_t k = 0; k < length; ++k) {
      const double gain = fade_gain(done + k, fade, end);
      for (int c = 0; c < channels; ++c) {
        samples[k * channels + c] *= gain;
      }
    }
  }
}

// Renders the frames into an open libsndfile writer, block by block, every
// channel interleaved, with the fade. A stream is released after the first
// block.
bool render(SNDFILE* file, Sink& sink, const ToneOptions& options,
            Progress& progress) {
  std::vector<Oscillator> synths = channel_oscillators(options);
  const int channels = options.channels;
  const std::int64_t fade =
      fitted_fade(fade_frames(options.fade_ms, options.rate), options.frames);
  std::vector<double> interleaved(static_cast<std::size_t>(kBlockFrames) *
                                  static_cast<std::size_t>(channels));
  double* const samples = interleaved.data();
  Quantiser quantiser{options.encoding, options.dither, options.seed};
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t done = 0; done < options.frames;) {
    const std::int64_t left = options.frames - done;
    const auto length =
        static_cast<std::int32_t>(left < kBlockFrames ? left : kBlockFrames);
    render_block(synths, options, done, length, fade, samples);
    if (!write_samples(file, samples, std::int64_t{length} * channels,
                       quantiser)) {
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
