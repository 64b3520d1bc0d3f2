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
