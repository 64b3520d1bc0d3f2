# synth_sanitizers: AddressSanitizer and UndefinedBehaviorSanitizer for every
# target of the project when SYNTH_SANITIZE is on. Recovery is off, so the
# first finding aborts the process and fails the test that hit it.

add_library(synth_sanitizers INTERFACE)

if(SYNTH_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "SYNTH_SANITIZE needs g++ or clang++")
  endif()
  set(_synth_sanitize_flags
    -fsanitize=address,undefined,float-divide-by-zero
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer
  )
  target_compile_options(synth_sanitizers INTERFACE ${_synth_sanitize_flags})
  target_link_options(synth_sanitizers INTERFACE ${_synth_sanitize_flags})
endif()
