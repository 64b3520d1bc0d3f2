# SPDX-License-Identifier: MIT
# synth_sanitizers: AddressSanitizer and UndefinedBehaviorSanitizer for every
# target of the project when SYNTH_SANITIZE is on. Recovery is off, so the
# first finding aborts the process and fails the test that hit it.

add_library(synth_sanitizers INTERFACE)

# The sanitizers both SYNTH_SANITIZE and SYNTH_FUZZ build with: any division
# by zero is a bug, since the rate is never zero.
set(SYNTH_SANITIZER_LIST address,undefined,float-divide-by-zero)
set(SYNTH_SANITIZER_FLAGS
  -fsanitize=${SYNTH_SANITIZER_LIST}
  -fno-sanitize-recover=all
  -fno-omit-frame-pointer
)

if(SYNTH_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "SYNTH_SANITIZE needs g++ or clang++")
  endif()
  target_compile_options(synth_sanitizers INTERFACE ${SYNTH_SANITIZER_FLAGS})
  target_link_options(synth_sanitizers INTERFACE ${SYNTH_SANITIZER_FLAGS})
endif()
