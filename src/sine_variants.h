// SPDX-License-Identifier: MIT
// What runs here: the table of the correct sine's variants, each a way of
// computing it that the target may have (the scalar sine with or without
// FMA, the fast path several lanes at a time), with its CPU test and its
// entry points, and the one row chosen from it for the process.
// Every variant gives the same bits. Internal to the library.
#ifndef SYNTH_SINE_VARIANTS_H
#define SYNTH_SINE_VARIANTS_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "internal_data.h"
#include "sine_fast_path.h"

namespace synth_detail {

// The variants by the name that SYNTH_SIMD takes: one sine after another,
// or the fast path four lanes at a time (AVX2 with FMA), eight (AVX-512F)
// or two (Advanced SIMD on 64-bit Arm).
enum class SineVariant { kNone, kAvx2, kAvx512, kNeon };

// One row of the table.
struct SineVariantRow {
  SineVariant variant;           // its name: sine_variant_name
  const char* description;       // what it computes with, for people
  bool (*runs_here)() noexcept;  // the CPU test
  // Whether the scalar code (correctly_rounded_sin, its fast path, the
  // undecided lanes, ExactSynth::generate()) uses FMA with this row: its
  // scalar copy with FMA or without (correct_sine.h).
  bool scalar_fma;
  void (*block)(double*, std::int32_t, double) noexcept;  // a chunk, scaled
  void (*render)(double&, double*, std::int32_t, double, double,
                 double) noexcept;  // ExactSynth's block
  void (*render_float)(double&, float*, std::int32_t, double, double,
                       double) noexcept;  // the same, rounded to float
  // ExactSynth's block with a frequency per sample, into doubles and floats:
  // phase, out, length, frequencies, limit, rate, amplitude.
  void (*render_swept)(double&, double*, std::int32_t, const double*, double,
                       double, double) noexcept;
  void (*render_swept_float)(double&, float*, std::int32_t, const double*,
                             double, double, double) noexcept;
};

// The row chosen for this process: the best row that this CPU runs, or the
// best one named by SYNTH_SIMD where this CPU runs it (sine_variants.cpp).
// It is chosen once, by whichever code needs it first: the library's own
// initialiser when the library is loaded, or an earlier caller, such as
// another library's static initialiser or a thread that one started. Until
// then it holds nullptr. The choice reads only the CPU's features and the
// environment, so every thread that makes it makes the same one, and a
// second store changes nothing. Atomic, so that any thread may read it at
// any time; the loads are relaxed, since the rows themselves are constant
// data, in place before any code of the process runs. The library's own hot
// paths read it through chosen_row(); being hidden, it is not visible
// outside a shared library, where the tests and the benchmarks call
// chosen_sine().
SYNTH_INTERNAL_DATA extern std::atomic<const SineVariantRow*> chosen_sine_row;

// Makes the choice, stores it in chosen_sine_row and returns it: the path of
// the first call, out of line.
const SineVariantRow& choose_sine_row() noexcept;

// The chosen row: a relaxed load, and the choice on the first call.
[[nodiscard]] inline const SineVariantRow& chosen_row() noexcept {
  const SineVariantRow* const row =
      chosen_sine_row.load(std::memory_order_relaxed);
  if (row != nullptr) {
    return *row;
  }
  return choose_sine_row();
}

// The chosen row's scalar_fma, stored with it: false until the row is
// chosen. ExactSynth::generate() reads it on every call, so it is one byte
// that reading never makes the choice from: before the choice the scalar
// code runs without FMA, as the table's last row does, with the same bits.
SYNTH_INTERNAL_DATA extern std::atomic<bool> chosen_row_fma;

// Whether the scalar code uses FMA: fixed where the target decides it, the
// chosen row's scalar_fma where the CPU does (one relaxed load).
[[nodiscard]] inline bool chosen_scalar_fma() noexcept {
  if constexpr (kFmaAtRunTime) {
    return chosen_row_fma.load(std::memory_order_relaxed);
  } else {
    return kFmaAlways;
  }
}

// The chosen row, for code outside the library's hot paths.
[[nodiscard]] const SineVariantRow& chosen_sine() noexcept;

// The name as SYNTH_SIMD takes it: "none", "avx2", "avx512", "neon".
[[nodiscard]] const char* sine_variant_name(SineVariant variant) noexcept;

// Whether this build has the variant and this CPU can run it.
[[nodiscard]] bool sine_variant_available(SineVariant variant) noexcept;

// The whole table, best row first, for the tests, which call each row that
// runs here (its runs_here) directly: `count` receives the number of rows.
[[nodiscard]] const SineVariantRow* sine_variant_rows(
    std::size_t& count) noexcept;

// The chosen row's variant.
[[nodiscard]] SineVariant chosen_sine_variant() noexcept;

// x[j] = correctly_rounded_sin(x[j]) * amplitude for 0 <= j < n, in place,
// with the best row of the given variant that this CPU runs; false, and x
// untouched, if the variant is not available.
bool correctly_rounded_sin_scaled_variant(SineVariant variant, double* x,
                                          std::int32_t n,
                                          double amplitude) noexcept;

// ExactSynth's block, with the chosen row: out[0] .. out[length - 1]
// receive the samples that `length` generate() calls would return.
inline void render_exact_block(double& phase, double* out, std::int32_t length,
                               double frequency, double rate,
                               double amplitude) noexcept {
  chosen_row().render(phase, out, length, frequency, rate, amplitude);
}

// The same block rounded to float: out[k] is static_cast<float> of the
// double that the block above writes there, and the phase ends where it
// leaves it.
inline void render_exact_block(double& phase, float* out, std::int32_t length,
                               double frequency, double rate,
                               double amplitude) noexcept {
  chosen_row().render_float(phase, out, length, frequency, rate, amplitude);
}

// ExactSynth's block with a frequency per sample, with the chosen row: the
// samples of set_frequency(frequencies[k]) and generate() for each k, the
// setter's clamp to `limit` (frequency_limit of the rate) included. The
// caller stores the last clamped frequency.
inline void render_exact_swept_block(double& phase, double* out,
                                     std::int32_t length,
                                     const double* frequencies, double limit,
                                     double rate, double amplitude) noexcept {
  chosen_row().render_swept(phase, out, length, frequencies, limit, rate,
                            amplitude);
}

inline void render_exact_swept_block(double& phase, float* out,
                                     std::int32_t length,
                                     const double* frequencies, double limit,
                                     double rate, double amplitude) noexcept {
  chosen_row().render_swept_float(phase, out, length, frequencies, limit, rate,
                                  amplitude);
}

}  // namespace synth_detail

#endif  // SYNTH_SINE_VARIANTS_H
