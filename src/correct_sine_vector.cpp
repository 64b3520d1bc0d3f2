// SPDX-License-Identifier: MIT
// The correctly rounded sine over blocks, several lanes at a time: the lane
// types of each instruction set and the entry points compiled for each (the
// table in sine_variants.cpp chooses among them). The algorithm and why it
// gives the scalar bits are in sine_lanes.h.
#include "correct_sine_vector.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "correct_sine.h"
#include "oscillator_impl.h"
#include "strict_fp.h"

#if SYNTH_SINE_X86_VARIANTS
#include <immintrin.h>
#elif SYNTH_SINE_NEON_VARIANT
#include <arm_neon.h>
#endif

// Fusing a multiplication and an addition changes bits: the build switches
// contraction off, and this keeps it off for this file in a build of one's
// own too. The lane types pass by value only between functions that are all
// inlined into one compiled for their instruction set, so g++'s notes on the
// ABI of vector arguments do not apply.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#pragma GCC diagnostic ignored "-Wpsabi"
// g++ 12's own AVX-512 intrinsics start from an undefined register, which it
// then warns may be used uninitialised (GCC bug 105593).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// A region of functions compiled for an instruction set, whatever the
// build's target: every function defined between BEGIN and END, templates
// included, gets the attribute target(...).
#if defined(__clang__)
#define SYNTH_TARGET_BEGIN(features)                \
  _Pragma(SYNTH_TARGET_STRING(clang attribute push( \
      __attribute__((target(features))), apply_to = function)))
#define SYNTH_TARGET_END _Pragma("clang attribute pop")
#else
#define SYNTH_TARGET_BEGIN(features) \
  _Pragma("GCC push_options") _Pragma(SYNTH_TARGET_STRING(GCC target(features)))
#define SYNTH_TARGET_END _Pragma("GCC pop_options")
#endif
#define SYNTH_TARGET_STRING(text) #text

// The block loop (render_lanes, and render_block for a block's last
// samples) with its sine pass inlined into it: the pass is compiled for the
// variant's instruction set and the shared loop is not, so only inlining
// both into the variant's function lets the one inline the other, which
// saves a call per chunk.
#if defined(__GNUC__)
#define SYNTH_FLATTEN __attribute__((flatten))
#else
#define SYNTH_FLATTEN
#endif

namespace synth_detail {

#if SYNTH_SINE_X86_VARIANTS
// Each variant: its lane type and the block loop, compiled for its
// instruction set; the algorithm is sine_lanes.h's, the same text in each.

SYNTH_TARGET_BEGIN("avx2,fma")
namespace avx2 {
namespace {

struct Lanes {
  static constexpr std::int32_t kLanes = 4;
  using Doubles = double __attribute__((vector_size(32)));
  using Bits = std::int64_t __attribute__((vector_size(32)));
  using Floats = float __attribute__((vector_size(16)));  // vcvtpd2ps ymm

  static SYNTH_SINE_INLINE Doubles fma(Doubles a, Doubles b,
                                       Doubles c) noexcept {
    return _mm256_fmadd_pd(a, b, c);
  }
  // Four rows of {sin hi, sin lo, cos hi, cos lo}, one load each (rather
  // than vgatherqpd, which is slower on the CPUs measured and which qemu 7.2,
  // the CI's emulator for CPUs without AVX-512, gets wrong), transposed.
  static SYNTH_SINE_INLINE void rows(const double* table, Bits row,
                                     Doubles& s_hi, Doubles& s_lo,
                                     Doubles& c_hi, Doubles& c_lo) noexcept {
    const __m256d r0 = _mm256_loadu_pd(table + 4 * row[0]);
    const __m256d r1 = _mm256_loadu_pd(table + 4 * row[1]);
    const __m256d r2 = _mm256_loadu_pd(table + 4 * row[2]);
    const __m256d r3 = _mm256_loadu_pd(table + 4 * row[3]);
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1);  // s_hi 0 1, c_hi 0 1
    const __m256d t1 = _mm256_unpackhi_pd(r0, r1);  // s_lo 0 1, c_lo 0 1
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3);
    const __m256d t3 = _mm256_unpackhi_pd(r2, r3);
    s_hi = _mm256_permute2f128_pd(t0, t2, 0x20);
    c_hi = _mm256_permute2f128_pd(t0, t2, 0x31);
    s_lo = _mm256_permute2f128_pd(t1, t3, 0x20);
    c_lo = _mm256_permute2f128_pd(t1, t3, 0x31);
  }
  static SYNTH_SINE_INLINE bool any(Bits mask) noexcept {
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(mask)) != 0;
  }
};

#include "sine_lanes.h"

}  // namespace

}  // namespace avx2
SYNTH_TARGET_END

SYNTH_TARGET_BEGIN("avx512f")
namespace avx512 {
namespace {

struct Lanes {
  static constexpr std::int32_t kLanes = 8;
  using Doubles = double __attribute__((vector_size(64)));
  using Bits = std::int64_t __attribute__((vector_size(64)));
  using Floats = float __attribute__((vector_size(32)));  // vcvtpd2ps zmm

  static SYNTH_SINE_INLINE Doubles fma(Doubles a, Doubles b,
                                       Doubles c) noexcept {
    return _mm512_fmadd_pd(a, b, c);
  }
  // Eight rows, two to a register (rows l and l + 2 of each group of four,
  // so that the transposition below leaves the lanes in order).
  static SYNTH_SINE_INLINE void rows(const double* table, Bits row,
                                     Doubles& s_hi, Doubles& s_lo,
                                     Doubles& c_hi, Doubles& c_lo) noexcept {
    const auto pair = [table, row](int first, int second) {
      // Into a zeroed register: g++ 12 warns that a cast's undefined upper
      // half may be used.
      return _mm512_insertf64x4(
          _mm512_insertf64x4(_mm512_setzero_pd(),
                             _mm256_loadu_pd(table + 4 * row[first]), 0),
          _mm256_loadu_pd(table + 4 * row[second]), 1);
    };
    const __m512d z0 = pair(0, 2);
    const __m512d z1 = pair(1, 3);
    const __m512d z2 = pair(4, 6);
    const __m512d z3 = pair(5, 7);
    const __m512d t0 = _mm512_unpacklo_pd(z0, z1);  // s_hi, c_hi of 0 1 2 3
    const __m512d t1 = _mm512_unpackhi_pd(z0, z1);  // s_lo, c_lo of 0 1 2 3
    const __m512d t2 = _mm512_unpacklo_pd(z2, z3);  // of 4 5 6 7
    const __m512d t3 = _mm512_unpackhi_pd(z2, z3);
    s_hi = _mm512_shuffle_f64x2(t0, t2, 0x88);
    c_hi = _mm512_shuffle_f64x2(t0, t2, 0xDD);
    s_lo = _mm512_shuffle_f64x2(t1, t3, 0x88);
    c_lo = _mm512_shuffle_f64x2(t1, t3, 0xDD);
  }
  static SYNTH_SINE_INLINE bool any(Bits mask) noexcept {
    const auto m = reinterpret_cast<__m512i>(mask);
    return _mm512_test_epi64_mask(m, m) != 0;
  }
};

#include "sine_lanes.h"  // NOLINT(readability-duplicate-include): once per set

}  // namespace

}  // namespace avx512
SYNTH_TARGET_END

void sin_scaled_avx2(double* x, std::int32_t n, double amplitude) noexcept {
  avx2::block(x, n, amplitude);
}
void render_avx2(double& phase, double* out, std::int32_t length,
                 double frequency, double rate, double amplitude) noexcept {
  avx2::render(phase, out, length, frequency, rate, amplitude);
}
void render_float_avx2(double& phase, float* out, std::int32_t length,
                       double frequency, double rate,
                       double amplitude) noexcept {
  avx2::render_float(phase, out, length, frequency, rate, amplitude);
}
void render_swept_avx2(double& phase, double* out, std::int32_t length,
                       const double* frequencies, double limit, double rate,
                       double amplitude) noexcept {
  avx2::render_swept(phase, out, length, frequencies, limit, rate, amplitude);
}
void render_swept_float_avx2(double& phase, float* out, std::int32_t length,
                             const double* frequencies, double limit,
                             double rate, double amplitude) noexcept {
  avx2::render_swept(phase, out, length, frequencies, limit, rate, amplitude);
}
void sin_scaled_avx512(double* x, std::int32_t n, double amplitude) noexcept {
  avx512::block(x, n, amplitude);
}
void render_avx512(double& phase, double* out, std::int32_t length,
                   double frequency, double rate, double amplitude) noexcept {
  avx512::render(phase, out, length, frequency, rate, amplitude);
}
void render_float_avx512(double& phase, float* out, std::int32_t length,
                         double frequency, double rate,
                         double amplitude) noexcept {
  avx512::render_float(phase, out, length, frequency, rate, amplitude);
}
void render_swept_avx512(double& phase, double* out, std::int32_t length,
                         const double* frequencies, double limit, double rate,
                         double amplitude) noexcept {
  avx512::render_swept(phase, out, length, frequencies, limit, rate, amplitude);
}
void render_swept_float_avx512(double& phase, float* out, std::int32_t length,
                               const double* frequencies, double limit,
                               double rate, double amplitude) noexcept {
  avx512::render_swept(phase, out, length, frequencies, limit, rate, amplitude);
}
#endif  // SYNTH_SINE_X86_VARIANTS

#if SYNTH_SINE_NEON_VARIANT
// Advanced SIMD is part of every 64-bit Arm target: no region needed.
namespace neon {
namespace {

struct Lanes {
  static constexpr std::int32_t kLanes = 2;
  using Doubles = double __attribute__((vector_size(16)));
  using Bits = std::int64_t __attribute__((vector_size(16)));
  using Floats = float __attribute__((vector_size(8)));  // fcvtn

  static SYNTH_SINE_INLINE Doubles fma(Doubles a, Doubles b,
                                       Doubles c) noexcept {
    return reinterpret_cast<Doubles>(vfmaq_f64(
        reinterpret_cast<float64x2_t>(c), reinterpret_cast<float64x2_t>(a),
        reinterpret_cast<float64x2_t>(b)));
  }
  static SYNTH_SINE_INLINE void rows(const double* table, Bits row,
                                     Doubles& s_hi, Doubles& s_lo,
                                     Doubles& c_hi, Doubles& c_lo) noexcept {
    const double* r0 = table + 4 * row[0];
    const double* r1 = table + 4 * row[1];
    s_hi = Doubles{r0[0], r1[0]};
    s_lo = Doubles{r0[1], r1[1]};
    c_hi = Doubles{r0[2], r1[2]};
    c_lo = Doubles{r0[3], r1[3]};
  }
  static SYNTH_SINE_INLINE bool any(Bits mask) noexcept {
    return (mask[0] | mask[1]) != 0;
  }
};

#include "sine_lanes.h"  // NOLINT(readability-duplicate-include): once per set

}  // namespace

}  // namespace neon

void sin_scaled_neon(double* x, std::int32_t n, double amplitude) noexcept {
  neon::block(x, n, amplitude);
}
void render_neon(double& phase, double* out, std::int32_t length,
                 double frequency, double rate, double amplitude) noexcept {
  neon::render(phase, out, length, frequency, rate, amplitude);
}
void render_float_neon(double& phase, float* out, std::int32_t length,
                       double frequency, double rate,
                       double amplitude) noexcept {
  neon::render_float(phase, out, length, frequency, rate, amplitude);
}
void render_swept_neon(double& phase, double* out, std::int32_t length,
                       const double* frequencies, double limit, double rate,
                       double amplitude) noexcept {
  neon::render_swept(phase, out, length, frequencies, limit, rate, amplitude);
}
void render_swept_float_neon(double& phase, float* out, std::int32_t length,
                             const double* frequencies, double limit,
                             double rate, double amplitude) noexcept {
  neon::render_swept(phase, out, length, frequencies, limit, rate, amplitude);
}
#endif  // SYNTH_SINE_NEON_VARIANT

}  // namespace synth_detail
