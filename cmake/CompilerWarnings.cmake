# SPDX-License-Identifier: MIT
# synth_warnings: an INTERFACE target carrying the project's warning flags.
# Link it PRIVATE (behind $<BUILD_INTERFACE:...>) so the flags apply to the
# project's own code and never leak to consumers.

add_library(synth_warnings INTERFACE)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(synth_warnings INTERFACE
    -Wall
    -Wextra
    -Wpedantic
    -Wconversion
    -Wsign-conversion
    -Wshadow
    -Wdouble-promotion
    -Wold-style-cast
    -Wcast-align
    -Wnon-virtual-dtor
    -Woverloaded-virtual
    -Wnull-dereference
    -Wimplicit-fallthrough
    -Wformat=2
  )
  if(SYNTH_WARNINGS_AS_ERRORS)
    target_compile_options(synth_warnings INTERFACE -Werror)
  endif()
elseif(MSVC)
  target_compile_options(synth_warnings INTERFACE /W4 /permissive-)
  if(SYNTH_WARNINGS_AS_ERRORS)
    target_compile_options(synth_warnings INTERFACE /WX)
  endif()
endif()
