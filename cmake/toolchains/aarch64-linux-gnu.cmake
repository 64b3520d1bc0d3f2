# SPDX-License-Identifier: MIT
# Cross build for 64-bit Arm with Debian's g++-12-aarch64-linux-gnu; tests run
# under qemu-aarch64 (Debian qemu-user), with GoogleTest from
# libgtest-dev:arm64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SYNTH_CROSS_TRIPLE aarch64-linux-gnu)
set(SYNTH_CROSS_MULTIARCH aarch64-linux-gnu)
set(SYNTH_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
