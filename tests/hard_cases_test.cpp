// SPDX-License-Identifier: MIT
// The correct sine on the committed hard cases: phases whose sine lies
// extremely close to a midpoint between two doubles, found and confirmed
// with MPFR by hard_case_search.cpp (see there for how). None may be
// misrounded. The expected bits are MPFR's, committed with each case, so the
// test needs no MPFR and runs on every target; correct_sine_test.cpp checks
// the committed bits against MPFR again where it is there.
#include "hard_cases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "correct_sine.h"
#include "test_support.h"

namespace {

using synth_test::HardCase;
using synth_test::kHardCases;

using synth_test::bits_of;
using synth_test::from_bits;

constexpr std::uint64_t kSignBit = 0x8000000000000000ULL;

// x and -x: sin is odd, so -x is exactly as hard, with the negated result.
TEST(HardCases, NoneIsMisrounded) {
  std::size_t failures = 0;
  for (const HardCase& c : kHardCases) {
    for (const std::uint64_t sign : {std::uint64_t{0}, kSignBit}) {
      const std::uint64_t input = c.input ^ sign;
      const std::uint64_t expected = c.expected ^ sign;
      // The path this CPU takes, then the path of CPUs without FMA.
      std::uint64_t actual =
          bits_of(synth_detail::correctly_rounded_sin(from_bits(input)));
      if (actual == expected) {
        actual = bits_of(
            synth_detail::correctly_rounded_sin_without_fma(from_bits(input)));
      }
      if (actual != expected && ++failures <= 20) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "sin(%a) [0x%016llx, %s, run %d]: expected 0x%016llx, "
                      "got 0x%016llx",
                      from_bits(input), static_cast<unsigned long long>(input),
                      c.family, c.run,
                      static_cast<unsigned long long>(expected),
                      static_cast<unsigned long long>(actual));
        ADD_FAILURE() << line;
      }
    }
  }
  EXPECT_EQ(0U, failures);
}

}  // namespace
