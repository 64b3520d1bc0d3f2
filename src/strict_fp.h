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
//   values (-ffast-math, -ffinite-math-only, -fassociative-math,
//   -freciprocal-math) cannot be undone from the source: where the compiler
//   says that one is on, the build stops; so does x87 arithmetic.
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
    "synth: the library's results are exact IEEE arithmetic; compile its sources without -fassociative-math and -freciprocal-math"
#endif

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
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

}  // namespace synth_detail

#endif  // SYNTH_STRICT_FP_H
