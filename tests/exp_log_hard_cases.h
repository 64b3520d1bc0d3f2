// SPDX-License-Identifier: MIT
// The committed hard cases of exp2 and log2: inputs whose exact result lies
// extremely close to a midpoint between two doubles, with the correctly
// rounded result's bits, as exp_log_hard_case_search.cpp found and MPFR
// confirmed them (exp_log_hard_cases.inc).
#ifndef SYNTH_TESTS_EXP_LOG_HARD_CASES_H
#define SYNTH_TESTS_EXP_LOG_HARD_CASES_H

#include <cstdint>

namespace synth_test {

struct ExpLogHardCase {
  const char* function;    // "exp2" or "log2"
  std::uint64_t input;     // the input's bits
  std::uint64_t expected;  // the bits of the result, correctly rounded
  int run;                 // equal bits after the rounding bit
  const char* family;      // how it was found
};

inline constexpr ExpLogHardCase kExpLogHardCases[] = {
#include "exp_log_hard_cases.inc"
};

}  // namespace synth_test

#endif  // SYNTH_TESTS_EXP_LOG_HARD_CASES_H
