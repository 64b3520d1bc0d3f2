# SPDX-License-Identifier: MIT
# Cross build for 32-bit x86 with Debian's g++-12-i686-linux-gnu; tests run
# under qemu-i386 (Debian qemu-user), with GoogleTest from libgtest-dev:i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SYNTH_CROSS_TRIPLE i686-linux-gnu)
set(SYNTH_CROSS_MULTIARCH i386-linux-gnu)
set(SYNTH_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
