# SPDX-License-Identifier: MIT
# What the cross toolchain files share: Debian's cross compiler for
# SYNTH_CROSS_TRIPLE, the target's libraries from Debian's multiarch folder
# for SYNTH_CROSS_MULTIARCH, and qemu-user (SYNTH_CROSS_QEMU) to run the
# target's programs. Included by <triple>.cmake beside it, which sets the
# three and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_CXX_COMPILER ${SYNTH_CROSS_TRIPLE}-g++-12)
# Where Debian's multiarch packages put the target's libraries and their
# CMake packages: /usr/lib/<multiarch>.
set(CMAKE_LIBRARY_ARCHITECTURE ${SYNTH_CROSS_MULTIARCH})

# Programs come from the build machine; libraries and packages from the cross
# compiler's folder and the target's multiarch folder, never the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${SYNTH_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config must not hand the build machine's libraries to the target.
set(ENV{PKG_CONFIG_LIBDIR}
    /usr/lib/${SYNTH_CROSS_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)

# ctest starts the target's programs through the emulator, with the target's
# dynamic loader and libraries from the cross compiler's folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${SYNTH_CROSS_QEMU} -L /usr/${SYNTH_CROSS_TRIPLE})
