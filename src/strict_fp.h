// SPDX-License-Identifier: MIT
// Keeps the library's floating-point arithmetic as written, whatever flags a
// build of its sources passes. Internal: included first by every source of
// the library, whose functions it then covers to the end of the file (it
// sets the translation unit's state, so no public header includes it).
//
// The library's results are exact IEEE double arithmetic, each operation
// rounded to nearest as written: the phase recurrence, and the correctly
// rounded sine, whose exact two_product without FMA (Dekker's) is wrong if
// a multiplication is fused with the subtraction that follows it.
//
// - Options that let the compiler reorder, reassociate or assume away
//   values (-ffast-math, -funsafe-math-optimizations, -fassociative-math,
//   -freciprocal-math, -ffinite-math-only, clang++'s -fno-honor-nans and
//   -fno-honor-infinities) cannot be undone from the source, so the build
//   stops with a message that names them. g++ defines a macro for each it
//   has, which the preprocessor checks below. clang++ defines none but for
//   -ffast-math and -ffinite-math-only: there the probe at the end of this
//   file, which only those options let the optimiser fold into a call
//   declared an error, stops the build at -O1 and above. At -O0 nothing
//   folds, and clang++ is told to make every operation a strict one, which
//   it neither reassociates nor splits (std::fma included): the same bits.
//   (Not under -fno-honor-nans, whose backend then compares as if no NaN
//   could come; no source can see that at -O0.) x87 arithmetic stops the
//   build too.
// - Contraction (-ffp-contract=fast, which is also g++'s default outside
//   the strict -std=c++NN modes): g++ takes fp-contract=off from the pragma
//   below for every function that follows. clang++ honours its pragma under
//   -ffp-contract=on (its default) and =fast-honor-pragmas but ignores it
//   under =fast, and says nothing about that; so the one place that a
//   contraction makes wrong, Veltkamp's split, also passes its product
//   through opaque() below, which no compiler can fuse across. Elsewhere a
//   fused product changes no result of the sine, only its error by far less
//   than the rounding tests' margins (see sine_fast_path.h). CI
//   compiles the sources with -O3 -march=native -ffp-contract=fast with
//   both compilers and checks the bits (.ci/strict_fp_check.sh).
#ifndef SYNTH_STRICT_FP_H
#define SYNTH_STRICT_FP_H

#include <cstdint>

#if defined(__FAST_MATH__)
#error \
    "synth: the library's results are exact IEEE arithmetic; compile its sources without -ffast-math"
#endif
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error \
    "synth: the library handles NaN and infinities; compile its sources without -ffinite-math-only"
#endif
// x87 arithmetic (32-bit x86 without -msse2 -mfpmath=sse) keeps 80-bit
// intermediates, which no source can round away one by one.
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error \
    "synth: double arithmetic must be evaluated in double precision (on 32-bit x86: -msse2 -mfpmath=sse)"
#endif
#if defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__)
#error \
    "synth: the library's results are exact IEEE arithmetic; compile its sources without -funsafe-math-optimizations, -fassociative-math and -freciprocal-math"
#endif

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#if !defined(__OPTIMIZE__)
// -O0, where the probe below cannot see the options: every operation that
// follows is a strict one, which no pass may rewrite, whatever fast-math
// flags it carries (the pragma cannot take them off a call to std::fma, say).
#pragma clang fp exceptions(strict)
#pragma clang fp reassociate(off)
#endif
#elif defined(__GNUC__)
// g++ drops a -fassociative-math that comes without -fno-signed-zeros and
// -fno-trapping-math (no macro then), but its optimize pragma would take it
// back for the functions that follow: the pragma turns it off again.
#pragma GCC optimize("fp-contract=off", "no-associative-math")
#endif

namespace synth_detail {

// v itself, as the result of an (empty) instruction that the compiler cannot
// look into: a product that v holds is rounded and cannot be fused with
// what uses v. It costs no instruction where v stays in its register.
inline double opaque(double v) noexcept {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && \
    defined(__SSE2_MATH__)
  __asm__("" : "+x"(v));
#elif defined(__GNUC__) && defined(__aarch64__)
  __asm__("" : "+w"(v));
#elif defined(__GNUC__) && defined(__FP_FAST_FMA)
  // Another target with a fused multiply-add: through memory.
  __asm__("" : "+m"(v));
#endif
  return v;
}

#if defined(__GNUC__) && defined(__OPTIMIZE__)
// The probe of the options that clang++ shows with no macro. x is a
// parameter that the compiler cannot know, so in IEEE arithmetic none of
// the values tested below is a constant: x = 2^-60 gives (x + 1) - 1 = 0,
// DBL_MAX gives (x * 3) * (1/3) = inf, 5 gives x / 3 != x * (1/3), a NaN
// gives x != x, an infinity isinf(x). Reassociation folds the first two to
// x, reciprocal math x / 3 to x * (1/3), no-NaN and no-infinity math the
// last two to false; __builtin_constant_p, which the optimiser answers
// after those folds, then keeps a call to a function declared an error, and
// the build stops with its message (or, with a compiler that lacks the
// attribute, at the link, as the function is not defined). Without those
// options the branches are dead and the probe is a bare return, one per
// program (inline, and used so that every source compiles it).
#if defined(__has_attribute)
#if __has_attribute(error)
#define SYNTH_REFUSED(message) __attribute__((error(message)))
#endif
#endif
#if !defined(SYNTH_REFUSED)
#define SYNTH_REFUSED(message)  // then the build stops at the link
#endif
SYNTH_REFUSED(
    "synth: the library's results are exact IEEE arithmetic; compile its "
    "sources without -funsafe-math-optimizations, -fassociative-math and "
    "-freciprocal-math")
void unsafe_math_optimizations_refused() noexcept;
SYNTH_REFUSED(
    "synth: the library handles NaN and infinities; compile its sources "
    "without -ffinite-math-only, -fno-honor-nans and -fno-honor-infinities")
void finite_math_only_refused() noexcept;
#undef SYNTH_REFUSED

// Hidden where the target has visibility, so that a shared library does
// not export it.
#if defined(_WIN32)
#define SYNTH_PROBE_VISIBILITY
#else
#define SYNTH_PROBE_VISIBILITY __attribute__((visibility("hidden")))
#endif
__attribute__((used)) SYNTH_PROBE_VISIBILITY inline void strict_fp_probe(
    double x) noexcept {
  // Each value to its own integer, so that the folds reach the tests.
  const double sum = (x + 1.0) - 1.0;
  const double product = (x * 3.0) * (1.0 / 3.0);
  const double quotient = x / 3.0;
  const double reciprocal_product = x * (1.0 / 3.0);
  std::uint64_t x_bits = 0;
  std::uint64_t sum_bits = 0;
  std::uint64_t product_bits = 0;
  std::uint64_t quotient_bits = 0;
  std::uint64_t reciprocal_product_bits = 0;
  __builtin_memcpy(&x_bits, &x, sizeof x);
  __builtin_memcpy(&sum_bits, &sum, sizeof sum);
  __builtin_memcpy(&product_bits, &product, sizeof product);
  __builtin_memcpy(&quotient_bits, &quotient, sizeof quotient);
  __builtin_memcpy(&reciprocal_product_bits, &reciprocal_product,
                   sizeof reciprocal_product);
  if (__builtin_constant_p(sum_bits ^ x_bits) != 0 ||
      __builtin_constant_p(product_bits ^ x_bits) != 0 ||
      __builtin_constant_p(quotient_bits ^ reciprocal_product_bits) != 0) {
    unsafe_math_optimizations_refused();
  }
  if (__builtin_constant_p(x != x) != 0 ||
      __builtin_constant_p(__builtin_isinf(x)) != 0) {
    finite_math_only_refused();
  }
}
#undef SYNTH_PROBE_VISIBILITY
#endif

}  // namespace synth_detail

#endif  // SYNTH_STRICT_FP_H
