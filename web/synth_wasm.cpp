// SPDX-License-Identifier: MIT
// The C interface of synth.wasm, which synth.js wraps: one oscillator record
// per oscillator in the module's memory, created and released by the caller,
// and one scratch block that the block calls render into before synth.js
// copies the samples out. synth.js reads and writes the record's fields in
// place, so their offsets are part of this interface and fixed here.
//
// Both types are served by the same calls: each takes a type tag first,
// which says what the address points to: 1 for ExactSynth, 0 (synth.js's
// tag for it) or anything else for Synth.
#include <synth/synth.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace {

template <typename Oscillator>
constexpr bool kHasTheLayout =
    std::is_standard_layout_v<Oscillator>&&
        std::is_trivially_destructible_v<Oscillator> &&
    sizeof(Oscillator) == 32 && offsetof(Oscillator, frequency) == 0 &&
    offsetof(Oscillator, amplitude) == 8 &&
    offsetof(Oscillator, sample_rate) == 16 &&
    offsetof(Oscillator, phase) == 24;
static_assert(kHasTheLayout<Synth> && kHasTheLayout<ExactSynth>,
              "synth.js addresses the fields by these offsets and frees "
              "either type with free()");

constexpr std::int32_t kExactSynth = 1;

// Calls `call` with the oscillator at `address` as the type that `type`
// names.
template <typename Call>
decltype(auto) with(std::int32_t type, void* address, Call call) noexcept {
  if (type == kExactSynth) {
    return call(*static_cast<ExactSynth*>(address));
  }
  return call(*static_cast<Synth*>(address));
}

template <typename Oscillator>
void* make(double frequency, double amplitude, std::uint32_t rate) noexcept {
  void* memory = std::malloc(sizeof(Oscillator));
  if (memory == nullptr) {
    return nullptr;
  }
  return new (memory) Oscillator{frequency, amplitude, rate};
}

// synth.js renders a longer array in pieces of this length, which join bit for
// bit since continue_buffer carries the phase on: doubles into `scratch`,
// floats into `scratch_floats`, with the frequencies of the per-sample calls
// copied into `scratch_frequencies` first.
constexpr std::int32_t kScratchLength = 4096;
alignas(8) double scratch[kScratchLength];
alignas(8) float scratch_floats[kScratchLength];
alignas(8) double scratch_frequencies[kScratchLength];

}  // namespace

extern "C" {

// A new oscillator of the given type, as Synth{frequency, amplitude, rate};
// null when the memory cannot grow any further.
void* synth_new(std::int32_t type, double frequency, double amplitude,
                std::uint32_t rate) noexcept {
  return type == kExactSynth ? make<ExactSynth>(frequency, amplitude, rate)
                             : make<Synth>(frequency, amplitude, rate);
}

// Either type: both are trivially destructible.
void synth_free(void* synth) noexcept { std::free(synth); }

void synth_set_frequency(std::int32_t type, void* synth,
                         double requested) noexcept {
  with(type, synth, [=](auto& s) { s.set_frequency(requested); });
}

void synth_set_amplitude(std::int32_t type, void* synth,
                         double requested) noexcept {
  with(type, synth, [=](auto& s) { s.set_amplitude(requested); });
}

double synth_generate(std::int32_t type, void* synth) noexcept {
  return with(type, synth, [](auto& s) { return s.generate(); });
}

void synth_generate_buffer(std::int32_t type, void* synth, double* out,
                           std::int32_t length) noexcept {
  with(type, synth, [=](auto& s) { s.generate_buffer(out, length); });
}

void synth_continue_buffer(std::int32_t type, void* synth, double* out,
                           std::int32_t length) noexcept {
  with(type, synth, [=](auto& s) { s.continue_buffer(out, length); });
}

// The float blocks: each sample the double one rounded to the nearest float.
void synth_generate_buffer_float(std::int32_t type, void* synth, float* out,
                                 std::int32_t length) noexcept {
  with(type, synth, [=](auto& s) { s.generate_buffer(out, length); });
}

void synth_continue_buffer_float(std::int32_t type, void* synth, float* out,
                                 std::int32_t length) noexcept {
  with(type, synth, [=](auto& s) { s.continue_buffer(out, length); });
}

// A frequency per sample, frequency[0 .. length - 1], into doubles or floats.
void synth_continue_buffer_frequency(std::int32_t type, void* synth,
                                     double* out, std::int32_t length,
                                     const double* frequency) noexcept {
  with(type, synth,
       [=](auto& s) { s.continue_buffer(out, length, frequency); });
}

void synth_continue_buffer_frequency_float(std::int32_t type, void* synth,
                                           float* out, std::int32_t length,
                                           const double* frequency) noexcept {
  with(type, synth,
       [=](auto& s) { s.continue_buffer(out, length, frequency); });
}

// A sweep's frequencies into `out` (synth.js passes the frequencies'
// scratch block). `first` and `frames` come as doubles, which hold every
// whole number up to 2^53 that the library takes; synth.js checks them.
void synth_linear_sweep(double* out, std::int32_t length, double start,
                        double end, double first, double frames) noexcept {
  synth::linear_sweep(out, length, start, end, static_cast<std::int64_t>(first),
                      static_cast<std::int64_t>(frames));
}

void synth_exponential_sweep(double* out, std::int32_t length, double start,
                             double end, double first, double frames) noexcept {
  synth::exponential_sweep(out, length, start, end,
                           static_cast<std::int64_t>(first),
                           static_cast<std::int64_t>(frames));
}

double synth_phase_from_degrees(double degrees) noexcept {
  return synth::phase_from_degrees(degrees);
}

double* synth_scratch() noexcept { return scratch; }

float* synth_scratch_floats() noexcept { return scratch_floats; }

double* synth_scratch_frequencies() noexcept { return scratch_frequencies; }

std::int32_t synth_scratch_length() noexcept { return kScratchLength; }

}  // extern "C"
