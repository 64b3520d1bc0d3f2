// SPDX-License-Identifier: MIT
// The correct sine's constants, which src/correct_sine_tables.py computes
// and checks: π/2 in parts and in fixed point, 2/π, the table of sin and cos
// at multiples of 1/256, the Taylor coefficients. The arrays are declared
// here and defined once, in generated_tables.cpp (internal_data.h); the
// scalars are constexpr. Internal to the library.
#ifndef SYNTH_CORRECT_SINE_TABLES_H
#define SYNTH_CORRECT_SINE_TABLES_H

#include <cstdint>

#include "internal_data.h"

namespace synth_detail {
namespace sine_tables {
#include "correct_sine_tables.inc"
}  // namespace sine_tables
}  // namespace synth_detail

#endif  // SYNTH_CORRECT_SINE_TABLES_H
