// SPDX-License-Identifier: MIT
// The committed hard cases: phases whose sine lies extremely close to a
// midpoint between two doubles, with the correctly rounded sine's bits, as
// hard_case_search.cpp found and MPFR confirmed them (hard_cases.inc).
#ifndef SYNTH_TESTS_HARD_CASES_H
#define SYNTH_TESTS_HARD_CASES_H

#include <cstdint>

namespace synth_test {

struct HardCase {
  std::uint64_t input;     // the phase's bits
  std::uint64_t expected;  // the bits of its sine, correctly rounded
  int run;                 // equal bits after the rounding bit
  const char* family;      // how it was found
};

inline constexpr HardCase kHardCases[] = {
#include "hard_cases.inc"
};

}  // namespace synth_test

#endif  // SYNTH_TESTS_HARD_CASES_H
