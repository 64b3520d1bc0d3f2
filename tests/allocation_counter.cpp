// SPDX-License-Identifier: MIT
#include "allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SYNTH_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SYNTH_TEST_ASAN 1
#endif

namespace {

// Constant-initialised, so that reading them allocates nothing itself.
thread_local bool t_armed = false;
std::atomic<std::int64_t> g_count{0};

void note_allocation() noexcept {
  if (t_armed) {
    g_count.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

namespace synth_test {

void arm_allocation_counter() noexcept { t_armed = true; }
void disarm_allocation_counter() noexcept { t_armed = false; }
std::int64_t counted_allocations() noexcept {
  return g_count.load(std::memory_order_relaxed);
}

}  // namespace synth_test

#ifdef SYNTH_TEST_ASAN

// From the sanitizers' <sanitizer/allocator_interface.h>, which g++ does
// not install: the runtime calls the hook on every allocation.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t),
    void (*free_hook)(const volatile void*));

namespace {

extern "C" void count_sanitizer_allocation(const volatile void* /*pointer*/,
                                           std::size_t /*size*/) {
  note_allocation();
}

// The runtime takes the hooks only as a pair.
extern "C" void ignore_sanitizer_free(const volatile void* /*pointer*/) {}

const bool g_hooked =
    __sanitizer_install_malloc_and_free_hooks(count_sanitizer_allocation,
                                              ignore_sanitizer_free) != 0;

}  // namespace

#else

// glibc's own allocator under its internal names: the functions below
// count, then hand over to it, so memory from either side may be freed by
// the C library's free().
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) noexcept {
  note_allocation();
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  note_allocation();
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) noexcept {
  note_allocation();
  return __libc_realloc(pointer, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  note_allocation();
  return __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  note_allocation();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment,
                   std::size_t size) noexcept {
  note_allocation();
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) {
    return ENOMEM;
  }
  *result = pointer;
  return 0;
}
}

#endif
