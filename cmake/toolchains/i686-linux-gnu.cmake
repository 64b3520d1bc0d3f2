# SPDX-License-Identifier: MIT
# Cross build for i686-linux-gnu with Debian's cross compiler
# (g++-12-i686-linux-gnu); tests run under qemu-user (Debian qemu-user),
# with libraries of the target from Debian's multiarch packages
# (libgtest-dev:i386).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_CXX_COMPILER i686-linux-gnu-g++-12)
# Where Debian's multiarch packages put the target's libraries and their
# CMake packages: /usr/lib/i386-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# Programs come from the build machine; libraries and packages from the cross
# compiler's folder and the target's multiarch folder, never the host's.
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config must not hand the build machine's libraries to the target.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# ctest starts the target's programs through the emulator, with the target's
# dynamic loader and libraries from the cross compiler's folder.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L /usr/i686-linux-gnu)
