# SPDX-License-Identifier: MIT
# WebAssembly build with Emscripten (Debian's emscripten, or an emsdk on PATH):
# finds Emscripten's own CMake platform file through em-config and uses it.
#
# Emscripten's file calls the target "x86" by default, which would make
# StrictFloatingPoint.cmake ask for 32-bit x86's SSE2 flags. WebAssembly has
# no x87 unit to avoid: every f64 operation rounds to double once.
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)

find_program(SYNTH_EM_CONFIG em-config)
if(NOT SYNTH_EM_CONFIG)
  message(FATAL_ERROR
    "synth: em-config was not found; the wasm preset needs Emscripten "
    "(Debian: apt-get install emscripten).")
endif()
execute_process(COMMAND "${SYNTH_EM_CONFIG}" EMSCRIPTEN_ROOT
  OUTPUT_VARIABLE SYNTH_EMSCRIPTEN_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE SYNTH_EM_CONFIG_RESULT)
if(NOT SYNTH_EM_CONFIG_RESULT EQUAL 0
   OR NOT EXISTS "${SYNTH_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR
    "synth: em-config EMSCRIPTEN_ROOT gave '${SYNTH_EMSCRIPTEN_ROOT}', which holds "
    "no cmake/Modules/Platform/Emscripten.cmake.")
endif()
include("${SYNTH_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
