// SPDX-License-Identifier: MIT
// The work of synth-play's audio callback: the oscillator's continuous stream
// with the fades, as interleaved float samples. It knows nothing of
// PortAudio, so that tests can drive it block by block.
#ifndef SYNTH_TOOLS_SYNTH_PLAY_TONE_STREAM_H
#define SYNTH_TOOLS_SYNTH_PLAY_TONE_STREAM_H

#include <synth/synth.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "common/settings.h"
#include "common/tone.h"

namespace synth::tools::play {

// Everything that the callback needs, made before the stream starts: render
// allocates nothing, takes no lock and makes no system call. The callback and
// the rest of the program share only the atomics below.
//
// The frames are the tone stream as docs/tone-stream.md defines it (see
// #fade-in, #fade-out and #stop there): the oscillator's samples, with the
// sine that the settings name, times the fade's gain (fade_gain), rounded to
// the nearest float. Each channel has its own oscillator, started at its
// --phase (channel_phase); a sweep's frequencies are those of the frames of
// -d's duration (sweep_frequencies), the same for every channel. The tone
// ends after -d's frames, or with the fade out that a stop request starts;
// silence follows.
class ToneStream {
 public:
  // The oscillator renders this many frames at a time into a buffer that the
  // object holds, whatever the block size the device asks for.
  static constexpr std::int32_t kChunkFrames = 256;
  static constexpr std::int64_t kEndless = tools::kEndless;

  // `channels` is 1 or more; every channel gets the same samples but for
  // its start phase. `total_frames` is kEndless to play until stopped (a
  // sweep needs an end). A fade longer than half of `total_frames` is cut
  // to that (fitted_fade). The oscillators are made here, once.
  ToneStream(const ToneSettings& tone, int channels, std::int64_t fade_frames,
             std::int64_t total_frames);

  // Writes `frames` interleaved frames to `out`; `underflow` says that the
  // device ran dry before this block, which is counted. Returns false once
  // the tone has ended (the block is then filled up with silence).
  bool render(float* out, unsigned long frames, bool underflow) noexcept;

  // Asks the tone to fade out and end; safe from any thread and from a
  // signal handler.
  void request_stop() noexcept;

  // Whether render has written the tone's last frame.
  [[nodiscard]] bool finished() const noexcept;
  [[nodiscard]] std::int64_t frames_rendered() const noexcept;
  [[nodiscard]] std::int64_t underruns() const noexcept;

 private:
  // The next `length` frames of the tone, from position_, every channel.
  void render_chunk(float* out, std::int32_t length) noexcept;

  ToneSettings tone_;
  std::vector<Oscillator> synths_;  // one per channel
  std::vector<int> sources_;        // per channel: same_as, the one it copies
  std::array<double, kChunkFrames> chunk_{};
  std::array<double, kChunkFrames> frequencies_{};  // a sweep's, per chunk
  int channels_;
  std::int64_t fade_;
  std::int64_t total_;  // the sweep's frames: -d's, whatever stops it
  std::int64_t end_;
  std::int64_t position_ = 0;
  bool stopping_ = false;

  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> finished_{false};
  std::atomic<std::int64_t> rendered_{0};
  std::atomic<std::int64_t> underruns_{0};

  // A lock inside an atomic would make the callback wait on the main thread.
  static_assert(std::atomic<bool>::is_always_lock_free);
  static_assert(std::atomic<std::int64_t>::is_always_lock_free);
};

}  // namespace synth::tools::play

#endif  // SYNTH_TOOLS_SYNTH_PLAY_TONE_STREAM_H
