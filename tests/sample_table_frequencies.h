// SPDX-License-Identifier: MIT
// The random frequencies of the sample table's streams with a frequency per
// sample, drawn the same way by the table's generator (sample_table.cpp) and
// by its test (sample_table_test.cpp): frequency k is
//   low + span * u_k,   u_k = (53 random bits) * 2^-53, span a power of two,
// from splitmix64 seeded with `seed`. The product is exact, so each value is
// one rounding of the sum, the same bits with or without a fused
// multiply-add.
#ifndef SYNTH_TESTS_SAMPLE_TABLE_FREQUENCIES_H
#define SYNTH_TESTS_SAMPLE_TABLE_FREQUENCIES_H

#include <cstdint>
#include <vector>

#include "random.h"

namespace synth_test {

inline std::vector<double> random_frequencies(std::uint64_t seed, double low,
                                              double span,
                                              std::uint32_t count) {
  Random random{seed};
  std::vector<double> frequencies(count);
  for (double& f : frequencies) {
    f = low + span * random.unit();
  }
  return frequencies;
}

}  // namespace synth_test

#endif  // SYNTH_TESTS_SAMPLE_TABLE_FREQUENCIES_H
