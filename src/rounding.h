// SPDX-License-Identifier: MIT
// The rounding mode at the library's public entry points. The library's
// arithmetic is written for rounding to nearest, ties to even: the sine's
// reduction rounds k = x 2/π and i = 256 r to whole numbers by adding and
// subtracting 1.5 * 2^52, which under another mode gives the wrong whole
// number and indexes outside the table, and every correctly rounded result
// is correctly rounded to nearest. A caller may have set another mode
// (fesetround), so each public call tests the mode once; where it is not
// nearest, the call does its work under nearest and gives the caller's mode
// back afterwards. Internal to the library.
//
// The test is arithmetic, by the rounding the library's own operations
// get: on x86 one conversion of 1.5 and 0.5 to whole numbers, which gives 2
// and 0 only when rounding to nearest; elsewhere 1 + 2^-60 and 1 - 2^-60,
// which both round to 1 only when rounding to nearest. Either overlaps with
// the call's own work, and raises the inexact flag in every mode, as nearly
// every call's own arithmetic does (docs/exact-sine.md, "Floating-point
// flags"). A read of the control register (stmxcsr on x86)
// would wait for every floating-point operation before it to finish, since
// the register holds their flags too, and so keep successive generate()
// calls from overlapping: docs/performance.md, "The rounding mode", has
// both costs.
//
// The switch reads and writes the register that the library's arithmetic
// uses: MXCSR on x86 with SSE arithmetic (bits 13-14, RC), FPCR on aarch64
// (bits 22-23, RMode); elsewhere fegetround()/fesetround(). On x86 the x87
// control word is switched too (fesetround sets both), for the C library's
// functions that compute with x87 (the sin of some C libraries, which Synth
// calls). Only the rounding bits are restored, from a fresh read of the
// register: the caller's flush-to-zero and denormals-are-zero, its
// exception masks, and the sticky flags that the call raised are all kept.
// WebAssembly has round-to-nearest only.
//
// The compiler does not know that arithmetic depends on the mode (the
// library is not compiled with -frounding-math), and may move arithmetic
// across a write of the register within one function. So the work done
// under the switched mode is a call that the compiler cannot inline:
// at_nearest() switches, calls the body through a noinline function, and
// restores, and does no arithmetic of its own; the arguments it passes on
// are the caller's values, formed by no arithmetic either.
#ifndef SYNTH_ROUNDING_H
#define SYNTH_ROUNDING_H

#include <cstdint>
#include <type_traits>

#if defined(__EMSCRIPTEN__) || defined(__wasm__)
#define SYNTH_ROUNDING_NEAREST_ONLY 1
#elif defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && \
    defined(__SSE2_MATH__)
#define SYNTH_ROUNDING_MXCSR 1
#include <emmintrin.h>
#elif defined(__GNUC__) && defined(__aarch64__)
#define SYNTH_ROUNDING_FPCR 1
#else
#define SYNTH_ROUNDING_FENV 1
#include <cfenv>
#endif

// SYNTH_BODY marks the public calls' bodies, which nearest_call() inlines
// into the call itself (both g++ and clang++ would otherwise keep a large
// body that is used twice out of line, a jump more on the usual path).
#if defined(__GNUC__)
#define SYNTH_BODY inline __attribute__((always_inline))
#define SYNTH_NOINLINE __attribute__((noinline))
#define SYNTH_LIKELY(condition) \
  __builtin_expect(static_cast<bool>(condition), 1)
#elif defined(_MSC_VER)
#define SYNTH_BODY __forceinline
#define SYNTH_NOINLINE __declspec(noinline)
#define SYNTH_LIKELY(condition) (condition)
#else
#define SYNTH_BODY inline
#define SYNTH_NOINLINE
#define SYNTH_LIKELY(condition) (condition)
#endif

namespace synth_detail {

namespace rounding {

#if SYNTH_ROUNDING_MXCSR
// MXCSR.RC, 00 for nearest; the x87 control word's RC, bits 10-11.
constexpr unsigned kMxcsrRounding = 0x6000U;
constexpr std::uint16_t kX87Rounding = 0x0C00U;

struct Saved {
  unsigned mxcsr;
  std::uint16_t x87;
};

inline std::uint16_t x87_control() noexcept {
  std::uint16_t word = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(word) : : "memory");
  return word;
}

inline void set_x87_control(std::uint16_t word) noexcept {
  __asm__ __volatile__("fldcw %0" : : "m"(word) : "memory");
}

// The switches' reads and writes, kept in order with the calls around them.
inline unsigned mxcsr() noexcept {
  unsigned value = 0;
  __asm__ __volatile__("stmxcsr %0" : "=m"(value) : : "memory");
  return value;
}

inline void set_mxcsr(unsigned value) noexcept {
  __asm__ __volatile__("ldmxcsr %0" : : "m"(value) : "memory");
}

inline Saved switch_to_nearest() noexcept {
  const unsigned value = mxcsr();
  const std::uint16_t x87 = x87_control();
  set_mxcsr(value & ~kMxcsrRounding);
  set_x87_control(static_cast<std::uint16_t>(x87 & ~kX87Rounding));
  return {value & kMxcsrRounding,
          static_cast<std::uint16_t>(x87 & kX87Rounding)};
}

inline void restore(Saved saved) noexcept {
  set_mxcsr((mxcsr() & ~kMxcsrRounding) | saved.mxcsr);
  set_x87_control(
      static_cast<std::uint16_t>((x87_control() & ~kX87Rounding) | saved.x87));
}

#elif SYNTH_ROUNDING_FPCR
// FPCR.RMode, 00 for nearest. FPCR holds no flags (FPSR does), so a write
// of FPCR keeps them.
constexpr std::uint64_t kRMode = std::uint64_t{3} << 22U;

using Saved = std::uint64_t;

inline std::uint64_t fpcr() noexcept {
  std::uint64_t value = 0;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(value) : : "memory");
  return value;
}

inline void set_fpcr(std::uint64_t value) noexcept {
  __asm__ __volatile__("msr fpcr, %0" : : "r"(value) : "memory");
}

inline Saved switch_to_nearest() noexcept {
  const std::uint64_t value = fpcr();
  set_fpcr(value & ~kRMode);
  return value & kRMode;
}

inline void restore(Saved saved) noexcept {
  set_fpcr((fpcr() & ~kRMode) | saved);
}

#elif SYNTH_ROUNDING_FENV
using Saved = int;

inline Saved switch_to_nearest() noexcept {
  const int mode = std::fegetround();
  (void)std::fesetround(FE_TONEAREST);
  return mode;
}

inline void restore(Saved saved) noexcept { (void)std::fesetround(saved); }

#else
// Round-to-nearest is the only mode.
using Saved = int;

inline Saved switch_to_nearest() noexcept { return 0; }

inline void restore(Saved /*saved*/) noexcept {}
#endif

}  // namespace rounding

// Whether the calling thread rounds to nearest (see above). In the test by
// two additions, the 1 comes out of an empty volatile asm, so that the
// compiler cannot fold the test.
inline bool rounds_to_nearest() noexcept {
#if SYNTH_ROUNDING_NEAREST_ONLY
  return true;
#elif SYNTH_ROUNDING_MXCSR
  // 1.5 and 0.5 to whole numbers in one conversion, by MXCSR.RC: 2 and 0
  // to nearest (a tie to even each), 2 and 1 upward, 1 and 0 downward and
  // toward zero. The two 32-bit results, read as one 64-bit number (on
  // 32-bit x86, packed to 16 bits each and read as one 32-bit number), are
  // 2 only when rounding to nearest. Neither g++ 12 nor clang++ 14
  // evaluates the conversion at compile time (their output converts at run
  // time), and the rounding-mode tests would fail where a compiler did. An
  // empty asm around the constants, to make sure, measured half a percent
  // more per generate().
  const __m128i whole = _mm_cvtpd_epi32(_mm_set_pd(0.5, 1.5));
#if defined(__x86_64__)
  return _mm_cvtsi128_si64(whole) == 2;
#else
  return _mm_cvtsi128_si32(_mm_packs_epi32(whole, whole)) == 2;
#endif
#else
  // 1 + 2^-60 and 1 - 2^-60 both round to 1 only to nearest: upward rounds
  // the sum up, downward and toward zero the difference down.
  double one = 1.0;
#if SYNTH_ROUNDING_FPCR
  __asm__ __volatile__("" : "+w"(one) : : "memory");
#elif defined(__GNUC__)
  __asm__ __volatile__("" : "+m"(one) : : "memory");
#else
  const volatile double one_stored = 1.0;
  one = one_stored;
#endif
  constexpr double kTiny = 0x1p-60;
  return !(one + kTiny > one - kTiny);
#endif
}

// kBody, an inline function, compiled once more out of line for at_nearest.
// A result is stored through `result` rather than returned, so that even a
// body that reads no memory (phase_from_degrees) writes some: the compiler
// may move a call that touches no memory across the switches, and this
// call it may not.
template <auto kBody, class... Args>
SYNTH_NOINLINE void outlined(Args... args) noexcept {
  kBody(args...);
}
template <auto kBody, class Result, class... Args>
SYNTH_NOINLINE void outlined_with_result(Result* result,
                                         Args... args) noexcept {
  *result = kBody(args...);
}

// body(args...) under rounding to nearest, the caller's rounding mode given
// back afterwards. Out of line and without arithmetic of its own, so that
// nothing is moved across the switches (see above).
template <class... Args>
SYNTH_NOINLINE void at_nearest(void (*body)(Args...) noexcept,
                               Args... args) noexcept {
  const rounding::Saved saved = rounding::switch_to_nearest();
  body(args...);
  rounding::restore(saved);
}

// kBody(args...) run through at_nearest, its result handed back: out of
// line, so that the usual path below needs no room for the result and
// calls this as a tail call.
template <auto kBody, class... Args>
SYNTH_NOINLINE auto through_nearest(Args... args) noexcept {
  using Result = decltype(kBody(args...));
  if constexpr (std::is_void_v<Result>) {
    at_nearest<Args...>(&outlined<kBody, Args...>, args...);
  } else {
    Result result{};
    at_nearest<Result*, Args...>(&outlined_with_result<kBody, Result, Args...>,
                                 &result, args...);
    return result;
  }
}

// kBody(args...) in the caller's thread as it would run under rounding to
// nearest: inline where the mode is nearest (the test and a predicted
// branch, no call), and through at_nearest where it is not. The
// arguments must be values that the caller holds, not the results of
// arithmetic, which the compiler would form under the caller's mode.
template <auto kBody, class... Args>
inline auto nearest_call(Args... args) noexcept {
  if (SYNTH_LIKELY(rounds_to_nearest())) {
    return kBody(args...);
  }
  return through_nearest<kBody, Args...>(args...);
}

}  // namespace synth_detail

#endif  // SYNTH_ROUNDING_H
