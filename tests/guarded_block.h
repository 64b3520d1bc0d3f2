// SPDX-License-Identifier: MIT
// Storage for one block call's output (or input) in the block tests: the
// block starts `offset` elements past a 64-byte boundary, so that offsets 0
// to 64 / sizeof(T) - 1 put it at every alignment that a vector store of up
// to 64 bytes can meet, and guard values that no call writes lie on both
// sides of it.
#ifndef SYNTH_TESTS_GUARDED_BLOCK_H
#define SYNTH_TESTS_GUARDED_BLOCK_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ios>
#include <string>
#include <vector>

namespace synth_test {

template <class T>
class GuardedBlock {
 public:
  static constexpr std::size_t kGuards = 16;

  GuardedBlock(std::size_t length, std::size_t offset, T guard)
      : storage_(length + offset + 2 * kGuards + 64 / sizeof(T), guard),
        guard_{guard},
        length_{length} {
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
    first_ = ((64 - address % 64) % 64) / sizeof(T) + kGuards + offset;
  }

  T* data() { return storage_.data() + first_; }
  T operator[](std::size_t k) const { return storage_[first_ + k]; }

  // The elements outside the block still hold the guard, bit for bit.
  void expect_guards_intact(const std::string& where) const {
    for (std::size_t j = 0; j < storage_.size(); ++j) {
      if (j < first_ || j >= first_ + length_) {
        ASSERT_EQ(0, std::memcmp(&guard_, &storage_[j], sizeof(T)))
            << where << ", guard at " << j << ": " << std::hexfloat
            << storage_[j];
      }
    }
  }

 private:
  std::vector<T> storage_;
  T guard_;
  std::size_t length_;
  std::size_t first_ = 0;
};

}  // namespace synth_test

#endif  // SYNTH_TESTS_GUARDED_BLOCK_H
