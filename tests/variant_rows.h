// SPDX-License-Identifier: MIT
// Tests run once per row of the table of variants (sine_variants.h), each
// row called directly, so that a row this CPU runs is tested whichever one
// the library chose: the fixture skips the rows that this CPU does not run
// and prints the one that it runs; the parameter names say the variant and
// its FMA.
#ifndef SYNTH_TESTS_VARIANT_ROWS_H
#define SYNTH_TESTS_VARIANT_ROWS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "sine_variants.h"

namespace synth_test {

inline std::size_t variant_row_count() {
  std::size_t count = 0;
  static_cast<void>(synth_detail::sine_variant_rows(count));
  return count;
}

inline const synth_detail::SineVariantRow& variant_row(std::size_t i) {
  std::size_t count = 0;
  return synth_detail::sine_variant_rows(count)[i];
}

// "avx2_fma_row1" and the like.
inline std::string variant_row_name(
    const ::testing::TestParamInfo<std::size_t>& index) {
  const synth_detail::SineVariantRow& row = variant_row(index.param);
  return std::string{synth_detail::sine_variant_name(row.variant)} +
         (row.scalar_fma ? "_fma" : "_without_fma") + "_row" +
         std::to_string(index.param);
}

class VariantRowTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    if (!tested_row().runs_here()) {
      GTEST_SKIP() << tested_row().description << ": not on this CPU";
    }
    std::printf("row: %s (%s)\n",
                synth_detail::sine_variant_name(tested_row().variant),
                tested_row().description);
  }

  static const synth_detail::SineVariantRow& tested_row() {
    return variant_row(GetParam());
  }
};

}  // namespace synth_test

#endif  // SYNTH_TESTS_VARIANT_ROWS_H
