// SPDX-License-Identifier: MIT
// The correctly rounded sine over a block of phases, several at a time where
// the CPU has vector instructions for it. Internal to the library.
#ifndef SYNTH_CORRECT_SINE_BLOCK_H
#define SYNTH_CORRECT_SINE_BLOCK_H

#include <cstdint>

namespace synth_detail {

// The ways of evaluating a block: one sine after another, or the fast path
// four lanes at a time (AVX2 with FMA), eight (AVX-512F) or two (Advanced
// SIMD on 64-bit Arm). Every one gives the same bits.
enum class SineVariant { kNone, kAvx2, kAvx512, kNeon };

// The variant's name as SYNTH_SIMD takes it: "none", "avx2", "avx512",
// "neon".
[[nodiscard]] const char* sine_variant_name(SineVariant variant) noexcept;

// Whether this build has the variant and this CPU can run it.
[[nodiscard]] bool sine_variant_available(SineVariant variant) noexcept;

// The variant that render_exact_block (correct_sine.h) uses, chosen
// once when the library is loaded: the one that SYNTH_SIMD names if it is
// available, else the best available one (AVX-512F, AVX2, Advanced SIMD, none).
[[nodiscard]] SineVariant chosen_sine_variant() noexcept;

// x[j] = correctly_rounded_sin(x[j]) * amplitude for 0 <= j < n, in place,
// one sine after another: the variant "none" (correct_sine.cpp).
void correctly_rounded_sin_scaled(double* x, std::int32_t n,
                                  double amplitude) noexcept;

// correctly_rounded_sin_scaled with the given variant: x[j] =
// correctly_rounded_sin(x[j]) * amplitude for 0 <= j < n, in place; false,
// and x untouched, if the variant is not available.
bool correctly_rounded_sin_scaled_variant(SineVariant variant, double* x,
                                          std::int32_t n,
                                          double amplitude) noexcept;

// ExactSynth's block (render_exact_block, correct_sine.h) with the sines one
// after another, the path of the variant "none" (correct_sine.cpp).
void render_exact_block_scalar(double& phase, double* out, std::int32_t length,
                               double frequency, double rate,
                               double amplitude) noexcept;

}  // namespace synth_detail

#endif  // SYNTH_CORRECT_SINE_BLOCK_H
