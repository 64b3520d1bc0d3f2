// SPDX-License-Identifier: MIT
#include "synth-play/tone_stream.h"

#include <algorithm>
#include <cstddef>

namespace synth::tools::play {

// Renders a tone as interleaved float samples, one oscillator per distinct channel, in chunks that
// fill each buffer asked for. The position and the end frame belong to the rendering side alone;
// other threads ask for a stop and read progress through atomics. A stop request only moves the
// end nearer, so a natural end and a stop share one fade path.
ToneStream::ToneStream(const ToneSettings& tone, int channels,
                       std::int64_t fade_frames, std::int64_t total_frames)
    : tone_{tone},
      channels_{channels},
      fade_{fitted_fade(fade_frames, total_frames)},
      total_{total_frames},
      end_{total_frames} {
  synths_.reserve(static_cast<std::size_t>(channels));
  sources_.reserve(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    sources_.push_back(
        static_cast<int>(same_as(tone, static_cast<std::size_t>(c))));
    // Copied channels get an oscillator too, unused, so that a channel's number indexes both
    // vectors.
    synths_.emplace_back(tone,
                         channel_phase(tone, static_cast<std::size_t>(c)));
  }
}

void ToneStream::render_chunk(float* out, std::int32_t length) noexcept {
  const bool sweeping = tone_.sweep != Sweep::kNone;
  // Computed once per chunk, as all channels follow the same frequencies.
  if (sweeping) {
    sweep_frequencies(tone_, frequencies_.data(), length, position_, total_);
  }
  // The ramps are the only frames that need the gain; the others stay
  // exactly the oscillator's samples.
  const bool ramp = on_ramp(position_, length, fade_, end_);
  for (int c = 0; c < channels_; ++c) {
    const int source = sources_[static_cast<std::size_t>(c)];
    // The copy reads what this pass has already written, gain included, so a source must be a
    // lower channel.
    if (source != c) {
      for (std::int32_t k = 0; k < length; ++k) {
        out[k * channels_ + c] = out[k * channels_ + source];
      }
      continue;
    }
    Oscillator& synth = synths_[static_cast<std::size_t>(c)];
    if (sweeping) {
      synth.continue_buffer(chunk_.data(), length, frequencies_.data());
    } else {
      synth.continue_buffer(chunk_.data(), length);
    }
    for (std::int32_t k = 0; k < length; ++k) {
      double sample = chunk_[static_cast<std::size_t>(k)];
      if (ramp) {
        // The gain depends on the absolute frame, so chunk borders leave no step in the ramp.
        sample *= fade_gain(position_ + k, fade_, end_);
      }
      out[k * channels_ + c] = static_cast<float>(sample);
    }
  }
}

bool ToneStream::render(float* out, unsigned long frames,
                        bool underflow) noexcept {
  if (underflow) {
    underruns_.fetch_add(1, std::memory_order_relaxed);
  }
  if (!stopping_ && stop_requested_.load(std::memory_order_relaxed)) {
    stopping_ = true;
    // Fade out from here, as docs/tone-stream.md#stop defines it.
    const std::int64_t stop_end = fade_ > 0 ? position_ + fade_ + 1 : position_;
    // The earlier end wins: at position 1000 with a fade of 480, the end becomes 1481, but a tone
    // ending at 1200 still ends there.
    end_ = std::min(end_, stop_end);
  }
  unsigned long left = frames;
  while (left > 0 && position_ < end_) {
    // The minimum is taken in 64 bits; kChunkFrames then keeps the narrowed length in range.
    const auto length = static_cast<std::int32_t>(
        std::min<std::int64_t>({static_cast<std::int64_t>(left),
                                std::int64_t{kChunkFrames}, end_ - position_}));
    render_chunk(out, length);
    out += static_cast<std::ptrdiff_t>(length) * channels_;
    position_ += length;
    left -= static_cast<unsigned long>(length);
  }
  // Silence fills whatever lies past the end, the whole buffer on calls after it.
  std::fill(out, out + left * static_cast<unsigned long>(channels_), 0.0F);
  // Counts tone frames, not that silence, so the value stands still once the tone has ended.
  rendered_.store(position_, std::memory_order_relaxed);
  const bool more = position_ < end_;
  if (!more) {
    // Release pairs with the acquire in finished(): whoever sees true also sees the final frame
    // count stored above.
    finished_.store(true, std::memory_order_release);
  }
  return more;
}

// Takes effect at the start of the next render call; repeating it changes nothing.
void ToneStream::request_stop() noexcept {
  stop_requested_.store(true, std::memory_order_relaxed);
}

bool ToneStream::finished() const noexcept {
  return finished_.load(std::memory_order_acquire);
}

std::int64_t ToneStream::frames_rendered() const noexcept {
  return rendered_.load(std::memory_order_relaxed);
}

std::int64_t ToneStream::underruns() const noexcept {
  return underruns_.load(std::memory_order_relaxed);
}

}  // namespace synth::tools::play
