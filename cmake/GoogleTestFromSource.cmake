# SPDX-License-Identifier: MIT
# GoogleTest built from source with the project's own compiler, for targets
# that Debian has no GoogleTest package for (Windows with MinGW-w64). It uses
# the sources of Debian's `googletest` package, /usr/src/googletest, or
# SYNTH_GOOGLETEST_SOURCE_DIR, and provides the GTest::gtest and
# GTest::gtest_main targets that find_package(GTest) gives natively.

set(SYNTH_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources to build for the target (Debian: the googletest package)")

function(synth_add_googletest_from_source)
  set(source "${SYNTH_GOOGLETEST_SOURCE_DIR}/googletest")
  if(NOT EXISTS "${source}/CMakeLists.txt")
    message(FATAL_ERROR
      "GoogleTest sources were not found in ${SYNTH_GOOGLETEST_SOURCE_DIR}: "
      "this target's tests build GoogleTest from source with the target's "
      "compiler. Install them (Debian: apt-get install googletest), point "
      "SYNTH_GOOGLETEST_SOURCE_DIR at a copy, or configure with "
      "-DSYNTH_BUILD_TESTS=OFF.")
  endif()
  # A static GoogleTest whatever the project builds, without install rules;
  # these settings stay inside this function.
  set(BUILD_SHARED_LIBS OFF)
  set(INSTALL_GTEST OFF)
  add_subdirectory("${source}" "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  # GoogleTest 1.11 and later name the targets so themselves.
  foreach(library IN ITEMS gtest gtest_main)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
  message(STATUS "synth: GoogleTest built from ${source}")
endfunction()

synth_add_googletest_from_source()
