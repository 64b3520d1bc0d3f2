// SPDX-License-Identifier: MIT
// A small portable generator (splitmix64), so that every platform draws the
// same values from the same seed: for the test programs and the hard-case
// search alike.
#ifndef SYNTH_TESTS_RANDOM_H
#define SYNTH_TESTS_RANDOM_H

#include <cstdint>

namespace synth_test {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_{seed} {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
  }
  // Uniform in [0, 1), 53 random bits.
  double unit() { return static_cast<double>(next() >> 11U) * 0x1p-53; }

 private:
  std::uint64_t state_;
};

}  // namespace synth_test

#endif  // SYNTH_TESTS_RANDOM_H
