# SPDX-License-Identifier: MIT
# synth_strict_fp: floating-point flags that keep every sample bit-exact.
#
# The samples must be exactly what the written order of operations gives in
# IEEE double precision, at any optimisation level. Contracting a multiply and
# an add into one fused operation, or any fast-math rewrite, changes bits, so
# both are switched off here explicitly; that also overrides a -ffast-math
# that a parent project may have put into CMAKE_CXX_FLAGS, since target
# options come later on the command line.

add_library(synth_strict_fp INTERFACE)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(synth_strict_fp INTERFACE -fno-fast-math -ffp-contract=off)
elseif(MSVC)
  target_compile_options(synth_strict_fp INTERFACE /fp:precise)
endif()

# 32-bit x86 does double arithmetic on the x87 unit by default, with 80-bit
# intermediates: the product, quotient and sum of the phase advance are then
# not rounded to double one at a time, and about one phase in seven comes
# out different. SSE2 arithmetic rounds every operation to double. (MSVC's
# x86 default is SSE2 already.)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86|X86|AMD64|x86_64)$"
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-msse2 -mfpmath=sse")
  # The compiler must take the flags and then really evaluate doubles as
  # doubles (FLT_EVAL_METHOD 0).
  check_cxx_source_compiles([[
    #include <cfloat>
    #if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
    #error double arithmetic is not done in double precision
    #endif
    int main() { return 0; }
  ]] SYNTH_HAVE_SSE2_MATH)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT SYNTH_HAVE_SSE2_MATH)
    message(FATAL_ERROR
      "synth: this compiler cannot do double arithmetic in SSE2 registers "
      "(-msse2 -mfpmath=sse) for 32-bit x86; without it the samples are not "
      "exact. Use a compiler that can, such as g++ or clang++.")
  endif()
  target_compile_options(synth_strict_fp INTERFACE -msse2 -mfpmath=sse)
endif()
