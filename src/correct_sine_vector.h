// SPDX-License-Identifier: MIT
// The correct sine's vector variants that this target has, compiled for
// their instruction sets in correct_sine_vector.cpp (the algorithm is
// sine_lanes.h): each one's entry points, rows of the table in
// sine_variants.cpp. Internal to the library.
#ifndef SYNTH_CORRECT_SINE_VECTOR_H
#define SYNTH_CORRECT_SINE_VECTOR_H

#include <cstdint>

// The x86-64 variants are built with g++ and clang++ on Linux and other ELF
// systems. They are left out on Windows, where MinGW-w64's g++ does not
// align 32-byte stack slots in AVX code (GCC bug 54412). 32-bit x86 and
// WebAssembly take the scalar path.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define SYNTH_SINE_X86_VARIANTS 1
#elif defined(__aarch64__) && defined(__GNUC__)
#define SYNTH_SINE_NEON_VARIANT 1
#endif

namespace synth_detail {

// For each variant: x[j] = correctly_rounded_sin(x[j]) * amplitude for
// 0 <= j < n, in place; and ExactSynth's block, what render_block
// (oscillator_impl.h) gives with these sines, into doubles and into floats,
// and render_swept_block's, with a frequency per sample.
// Only on a CPU that runs the variant's instructions.
#if SYNTH_SINE_X86_VARIANTS
void sin_scaled_avx2(double* x, std::int32_t n, double amplitude) noexcept;
void render_avx2(double& phase, double* out, std::int32_t length,
                 double frequency, double rate, double amplitude) noexcept;
void render_float_avx2(double& phase, float* out, std::int32_t length,
                       double frequency, double rate,
                       double amplitude) noexcept;
void render_swept_avx2(double& phase, double* out, std::int32_t length,
                       const double* frequencies, double limit, double rate,
                       double amplitude) noexcept;
void render_swept_float_avx2(double& phase, float* out, std::int32_t length,
                             const double* frequencies, double limit,
                             double rate, double amplitude) noexcept;
void sin_scaled_avx512(double* x, std::int32_t n, double amplitude) noexcept;
void render_avx512(double& phase, double* out, std::int32_t length,
                   double frequency, double rate, double amplitude) noexcept;
void render_float_avx512(double& phase, float* out, std::int32_t length,
                         double frequency, double rate,
                         double amplitude) noexcept;
void render_swept_avx512(double& phase, double* out, std::int32_t length,
                         const double* frequencies, double limit, double rate,
                         double amplitude) noexcept;
void render_swept_float_avx512(double& phase, float* out, std::int32_t length,
                               const double* frequencies, double limit,
                               double rate, double amplitude) noexcept;
#endif
#if SYNTH_SINE_NEON_VARIANT
void sin_scaled_neon(double* x, std::int32_t n, double amplitude) noexcept;
void render_neon(double& phase, double* out, std::int32_t length,
                 double frequency, double rate, double amplitude) noexcept;
void render_float_neon(double& phase, float* out, std::int32_t length,
                       double frequency, double rate,
                       double amplitude) noexcept;
void render_swept_neon(double& phase, double* out, std::int32_t length,
                       const double* frequencies, double limit, double rate,
                       double amplitude) noexcept;
void render_swept_float_neon(double& phase, float* out, std::int32_t length,
                             const double* frequencies, double limit,
                             double rate, double amplitude) noexcept;
#endif

}  // namespace synth_detail

#endif  // SYNTH_CORRECT_SINE_VECTOR_H
