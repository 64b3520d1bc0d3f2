# SPDX-License-Identifier: MIT
# What the test suite needs when it is cross-built for Windows: an emulator
# that runs the programs (Wine, set up by the toolchain file) and GoogleTest
# built for the target from source.

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR
    "Wine was not found: the Windows test programs run under it. Install it "
    "(Debian: apt-get install wine64) or configure with -DSYNTH_BUILD_TESTS=OFF.")
endif()

include(GoogleTestFromSource)
