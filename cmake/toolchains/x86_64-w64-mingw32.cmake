# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's MinGW-w64
# (g++-mingw-w64-x86-64-posix, the variant with POSIX threads); tests run
# under Wine (Debian wine64) through wine-run.sh beside this file, in a Wine
# prefix of the build folder's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SYNTH_CROSS_TRIPLE x86_64-w64-mingw32)

# The project is C++ only; GoogleTest, built from source for this target,
# also enables C.
set(CMAKE_CXX_COMPILER ${SYNTH_CROSS_TRIPLE}-g++-posix)
set(CMAKE_C_COMPILER ${SYNTH_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${SYNTH_CROSS_TRIPLE}-windres)

# Programs come from the build machine; libraries and packages only from the
# MinGW-w64 folder, never the host's (no Linux library can link into a
# Windows program).
set(CMAKE_FIND_ROOT_PATH /usr/${SYNTH_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/${SYNTH_CROSS_TRIPLE}/lib/pkgconfig)

# Every program links the MinGW runtime (libgcc, libstdc++, winpthread)
# statically, so that it runs on its own, on Windows or under Wine, without
# the compiler's DLLs copied beside it or put on a search path.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# ctest starts the programs under Wine, in a prefix of this build folder that
# wine-run.sh creates on first use; it never touches the user's ~/.wine.
find_program(SYNTH_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(SYNTH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh
      ${CMAKE_BINARY_DIR}/wine-prefix ${SYNTH_WINE})
endif()
