// SPDX-License-Identifier: MIT
// Counts the heap allocations that one thread makes while it is armed: every
// malloc, calloc, realloc and aligned allocation, and so every operator new,
// which allocates through malloc. Linked into a test program, it replaces
// the C library's allocation functions for the whole process (under
// AddressSanitizer, which owns them, it uses the sanitizer's allocation hook
// instead).
#ifndef SYNTH_TESTS_ALLOCATION_COUNTER_H
#define SYNTH_TESTS_ALLOCATION_COUNTER_H

#include <cstdint>

namespace synth_test {

// Starts counting the calling thread's allocations.
void arm_allocation_counter() noexcept;

// Stops counting on the calling thread.
void disarm_allocation_counter() noexcept;

// Allocations counted so far, on all threads while they were armed.
std::int64_t counted_allocations() noexcept;

}  // namespace synth_test

#endif  // SYNTH_TESTS_ALLOCATION_COUNTER_H
