// SPDX-License-Identifier: MIT
// The C interface of synth.wasm, which synth.js wraps: one Synth record per
// oscillator in the module's memory, created and released by the caller, and
// one scratch block that the block calls render into before synth.js copies
// the samples out. synth.js reads and writes the record's fields in place, so
// their offsets are part of this interface and fixed here.
#include <synth/synth.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

static_assert(std::is_standard_layout_v<Synth> &&
                  std::is_trivially_destructible_v<Synth>,
              "synth.js addresses the fields by offset and frees with free()");
static_assert(offsetof(Synth, frequency) == 0 &&
                  offsetof(Synth, amplitude) == 8 &&
                  offsetof(Synth, sample_rate) == 16 &&
                  offsetof(Synth, phase) == 24,
              "synth.js has these offsets");

namespace {

// synth.js renders a longer array in pieces of this length, which join bit for
// bit since continue_buffer carries the phase on.
constexpr std::int32_t kScratchLength = 4096;
alignas(8) double scratch[kScratchLength];

}  // namespace

extern "C" {

// A new oscillator, as Synth{frequency, amplitude, rate}; null when the
// memory cannot grow any further.
Synth* synth_new(double frequency, double amplitude,
                 std::uint32_t rate) noexcept {
  void* memory = std::malloc(sizeof(Synth));
  if (memory == nullptr) {
    return nullptr;
  }
  return new (memory) Synth{frequency, amplitude, rate};
}

void synth_free(Synth* synth) noexcept { std::free(synth); }

void synth_set_frequency(Synth* synth, double requested) noexcept {
  synth->set_frequency(requested);
}

void synth_set_amplitude(Synth* synth, double requested) noexcept {
  synth->set_amplitude(requested);
}

double synth_generate(Synth* synth) noexcept { return synth->generate(); }

void synth_generate_buffer(Synth* synth, double* out,
                           std::int32_t length) noexcept {
  synth->generate_buffer(out, length);
}

void synth_continue_buffer(Synth* synth, double* out,
                           std::int32_t length) noexcept {
  synth->continue_buffer(out, length);
}

double* synth_scratch() noexcept { return scratch; }

std::int32_t synth_scratch_length() noexcept { return kScratchLength; }

}  // extern "C"
