# SPDX-License-Identifier: MIT
# libFuzzer support for SYNTH_FUZZ (clang only).
#
# synth_fuzz_instrumentation: coverage and sanitizer flags for the code under
# test, so the fuzzer sees the library's branches and every finding aborts.
# SYNTH_HAVE_LIBFUZZER is set when a fuzz target links on this machine.

add_library(synth_fuzz_instrumentation INTERFACE)
set(SYNTH_HAVE_LIBFUZZER OFF)

if(SYNTH_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(WARNING "synth: SYNTH_FUZZ needs clang++ (libFuzzer); the fuzz target is not built. "
                    "g++ builds get synth-fuzz-replay, which runs saved inputs.")
  else()
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,${SYNTH_SANITIZER_LIST}")
    set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer,${SYNTH_SANITIZER_LIST}")
    check_cxx_source_compiles([[
      #include <cstddef>
      #include <cstdint>
      extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
    ]] SYNTH_LIBFUZZER_LINKS)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(SYNTH_LIBFUZZER_LINKS)
      set(SYNTH_HAVE_LIBFUZZER ON)
      target_compile_options(synth_fuzz_instrumentation INTERFACE
        -fsanitize=fuzzer-no-link ${SYNTH_SANITIZER_FLAGS})
      target_link_options(synth_fuzz_instrumentation INTERFACE
        ${SYNTH_SANITIZER_FLAGS})
    else()
      message(WARNING "synth: clang++ cannot link a libFuzzer target here "
                      "(Debian: apt-get install libclang-rt-14-dev); the fuzz target is not built.")
    endif()
  endif()
endif()
