// SPDX-License-Identifier: MIT
// Flush-to-zero and denormals-are-zero for a scope, as audio hosts set them
// for their callbacks (MXCSR FTZ and DAZ on x86, FPCR.FZ on aarch64), for
// the tests of what the library does under them. SYNTH_TEST_HAVE_FLUSH_MODES
// says whether this target has them.
#ifndef SYNTH_TESTS_FLUSH_MODES_H
#define SYNTH_TESTS_FLUSH_MODES_H

#include <cfloat>
#include <cstdint>

#if defined(__SSE2__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define SYNTH_TEST_HAVE_FLUSH_MODES 1
#elif defined(__aarch64__) && defined(__GNUC__)
#define SYNTH_TEST_HAVE_FLUSH_MODES 1
#endif

namespace synth_test {

#if SYNTH_TEST_HAVE_FLUSH_MODES
// Sets flush-to-zero and denormals-are-zero for its lifetime.
class FlushToZero {
 public:
#if defined(__aarch64__)
  FlushToZero() {
    std::uint64_t fpcr = 0;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    saved_ = fpcr;
    fpcr |= std::uint64_t{1} << 24U;  // FZ: inputs and results
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
  }
  ~FlushToZero() { __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_)); }
#else
  FlushToZero() : saved_{_mm_getcsr()} {
    // FTZ (bit 15) and DAZ (bit 6).
    _mm_setcsr(static_cast<unsigned>(saved_) | 0x8040U);
  }
  ~FlushToZero() { _mm_setcsr(static_cast<unsigned>(saved_)); }
#endif
  FlushToZero(const FlushToZero&) = delete;
  FlushToZero& operator=(const FlushToZero&) = delete;

 private:
  std::uint64_t saved_;
};

// Whether the modes take effect here (an emulator may ignore them): half the
// least normal double, computed at run time, is then 0.
inline bool flushes() {
  volatile double least_normal = DBL_MIN;
  const double half = least_normal * 0.5;
  return half == 0.0;
}
#endif

}  // namespace synth_test

#endif  // SYNTH_TESTS_FLUSH_MODES_H
