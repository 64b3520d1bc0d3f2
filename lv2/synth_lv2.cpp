// SPDX-License-Identifier: MIT
// synth.lv2: the tone as an LV2 plugin, urn:synth:tone.
//
// ExactSynth at the host's rate, its frequency and level on control ports,
// added to the input where the host connects one. The control ports are
// read once a run() call, at its first frame; a new level or on/off glides
// there as docs/tone-stream.md#glide defines, and every frame outside a
// glide is the oscillator's own float block sample, bit for bit. Everything
// is allocated in instantiate(): run() allocates nothing, locks nothing and
// logs nothing, so the plugin is hard real-time capable.
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>
#include <synth/synth.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "common/level.h"

namespace {

constexpr const char* kUri = "urn:synth:tone";

// The ports, in the order of synth.ttl.
enum Port : std::uint32_t {
  kIn = 0,
  kOut = 1,
  kFrequency = 2,
  kLevel = 3,
  kGlide = 4,
  kEnabled = 5,
};

// The control ports' defaults (synth.ttl's), which stand until a port gives
// a number.
constexpr double kDefaultFrequency = 440.0;
constexpr double kDefaultLevel = -20.0;
constexpr double kDefaultGlide = 10.0;
constexpr double kMaximumGlide = 1000.0;

// Frames rendered at a time: a longer run() is cut into blocks of this many,
// so its buffers are fixed and the work per frame is bounded.
constexpr std::uint32_t kBlock = 4096;

struct Tone {
  explicit Tone(std::uint32_t rate) noexcept
      : synth{kDefaultFrequency, 0.0, rate} {}

  ExactSynth synth;
  const float* in = nullptr;
  float* out = nullptr;
  const float* frequency_port = nullptr;
  const float* level_port = nullptr;
  const float* glide_port = nullptr;
  const float* enabled_port = nullptr;

  // The last number each control port gave (a NaN leaves the last one).
  double frequency = kDefaultFrequency;
  double level = kDefaultLevel;
  double glide_ms = kDefaultGlide;
  bool enabled = true;

  // Set by activate(): the next run() takes the controls as they are, with
  // no glide.
  bool fresh = true;
  // Frames since activate().
  std::int64_t frame = 0;
  // The glide: from glide_from at frame glide_start to the oscillator's
  // amplitude at frame glide_start + glide_frames; no glide when
  // frame - glide_start >= glide_frames.
  double glide_from = 0.0;
  std::int64_t glide_start = 0;
  std::int64_t glide_frames = 0;

  std::array<double, kBlock> sines{};
  std::array<float, kBlock> tone{};
};

// The gain g(n) of docs/tone-stream.md#glide at frame n >= glide_start.
double gain_at(const Tone& t, std::int64_t n) noexcept {
  const std::int64_t j = n - t.glide_start;
  const double to = t.synth.amplitude;
  if (j >= t.glide_frames) {
    return to;
  }
  return t.glide_from +
         (to - t.glide_from) *
             (static_cast<double>(j) / static_cast<double>(t.glide_frames));
}

// Takes a control port's value where it is connected and a number.
void take(const float* port, double& value) noexcept {
  if (port != nullptr && !std::isnan(*port)) {
    value = static_cast<double>(*port);
  }
}

// The glide's frames, G = round(ms * rate / 1000) as the fade's F is
// computed, the port's value held to its range [0, 1000] ms.
std::int64_t glide_frames(double ms, std::uint32_t rate) noexcept {
  const double held = std::min(std::max(ms, 0.0), kMaximumGlide);
  return static_cast<std::int64_t>(
      std::round((held * static_cast<double>(rate)) / 1000.0));
}

// Reads the control ports, at the first frame of a run() call.
void read_controls(Tone& t) noexcept {
  take(t.frequency_port, t.frequency);
  take(t.level_port, t.level);
  take(t.glide_port, t.glide_ms);
  if (t.enabled_port != nullptr && !std::isnan(*t.enabled_port)) {
    t.enabled = *t.enabled_port > 0.0F;
  }
  t.synth.set_frequency(t.frequency);

  const double from = gain_at(t, t.frame);
  const double previous = t.synth.amplitude;
  t.synth.set_amplitude(
      t.enabled ? synth::tools::amplitude_from_decibels(t.level) : 0.0);
  if (t.fresh) {
    t.fresh = false;
    t.glide_frames = 0;
  } else if (t.synth.amplitude != previous) {
    t.glide_from = from;
    t.glide_start = t.frame;
    t.glide_frames = glide_frames(t.glide_ms, t.synth.sample_rate);
  }
}

// Renders `length` (at most kBlock) frames of the tone into t.tone.
void render(Tone& t, std::uint32_t length) noexcept {
  const auto count = static_cast<std::int32_t>(length);
  const std::int64_t glide_left = t.glide_start + t.glide_frames - t.frame;
  if (glide_left <= 0) {
    t.synth.continue_buffer(t.tone.data(), count);
    return;
  }
  // In the glide: the sines alone, at amplitude 1, each times its gain and
  // then rounded to float; the frames after the glide's end are the
  // oscillator's own samples again.
  const auto gliding =
      static_cast<std::int32_t>(std::min<std::int64_t>(glide_left, count));
  const double amplitude = t.synth.amplitude;
  t.synth.amplitude = 1.0;
  t.synth.continue_buffer(t.sines.data(), gliding);
  t.synth.amplitude = amplitude;
  for (std::int32_t k = 0; k < gliding; ++k) {
    const auto i = static_cast<std::size_t>(k);
    t.tone[i] = static_cast<float>(t.sines[i] * gain_at(t, t.frame + k));
  }
  t.synth.continue_buffer(t.tone.data() + gliding, count - gliding);
}

// A rate the oscillator takes: a whole number of hertz in 1 .. 2^31 - 1.
bool valid_rate(double rate) noexcept {
  return rate >= 1.0 && rate <= 2147483647.0 && std::floor(rate) == rate;
}

// One line through the host's log, where it passes log:log and urid:map;
// nothing otherwise.
void log_error(const LV2_Feature* const* features, double rate) noexcept {
  const LV2_Log_Log* log = nullptr;
  const LV2_URID_Map* map = nullptr;
  for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr;
       ++f) {
    if (std::strcmp((*f)->URI, LV2_LOG__log) == 0) {
      log = static_cast<const LV2_Log_Log*>((*f)->data);
    } else if (std::strcmp((*f)->URI, LV2_URID__map) == 0) {
      map = static_cast<const LV2_URID_Map*>((*f)->data);
    }
  }
  if (log == nullptr || map == nullptr) {
    return;
  }
  const LV2_URID error = map->map(map->handle, LV2_LOG__Error);
  log->printf(log->handle, error,
              "%s: sample rate %.17g Hz refused: it must be a whole number "
              "of hertz from 1 to 2147483647\n",
              kUri, rate);
}

LV2_Handle instantiate(const LV2_Descriptor* /*descriptor*/, double rate,
                       const char* /*bundle_path*/,
                       const LV2_Feature* const* features) {
  if (!valid_rate(rate)) {
    log_error(features, rate);
    return nullptr;
  }
  return new (std::nothrow) Tone{static_cast<std::uint32_t>(rate)};
}

void connect_port(LV2_Handle instance, std::uint32_t port, void* data) {
  Tone& t = *static_cast<Tone*>(instance);
  switch (port) {
    case kIn:
      t.in = static_cast<const float*>(data);
      break;
    case kOut:
      t.out = static_cast<float*>(data);
      break;
    case kFrequency:
      t.frequency_port = static_cast<const float*>(data);
      break;
    case kLevel:
      t.level_port = static_cast<const float*>(data);
      break;
    case kGlide:
      t.glide_port = static_cast<const float*>(data);
      break;
    case kEnabled:
      t.enabled_port = static_cast<const float*>(data);
      break;
    default:
      break;
  }
}

// Phase 0 and the controls taken as the next run() finds them, with no
// glide: from here, at constant settings, the output is the oscillator's
// float block from phase 0.
void activate(LV2_Handle instance) {
  Tone& t = *static_cast<Tone*>(instance);
  t.synth.phase = 0.0;
  t.frame = 0;
  t.glide_start = 0;
  t.glide_frames = 0;
  t.fresh = true;
}

void run(LV2_Handle instance, std::uint32_t frames) {
  Tone& t = *static_cast<Tone*>(instance);
  if (t.out == nullptr) {
    return;
  }
  read_controls(t);
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t length = std::min(frames - done, kBlock);
    render(t, length);
    float* out = t.out + done;
    if (t.in != nullptr) {
      // Each input sample is read before its output sample is written, so
      // in and out may be the same buffer.
      const float* in = t.in + done;
      for (std::uint32_t k = 0; k < length; ++k) {
        out[k] = in[k] + t.tone[k];
      }
    } else {
      std::copy_n(t.tone.data(), length, out);
    }
    t.frame += length;
    done += length;
  }
}

void cleanup(LV2_Handle instance) { delete static_cast<Tone*>(instance); }

const void* extension_data(const char* /*uri*/) { return nullptr; }

constexpr LV2_Descriptor kDescriptor = {
    kUri, instantiate, connect_port, activate,
    run,  nullptr,     cleanup,      extension_data,
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
