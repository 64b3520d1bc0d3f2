// SPDX-License-Identifier: MIT
// The constants of exp2 and log2, which src/exp_log_tables.py computes and
// checks: ln 2 and log2(e) as double-doubles and in fixed point, the table
// of 2^(j/64), log2's table of factors and logarithms, the Taylor
// coefficients. The arrays are declared here and defined once, in
// generated_tables.cpp (internal_data.h); the scalars are constexpr.
// Internal to the library.
#ifndef SYNTH_EXP_LOG_TABLES_H
#define SYNTH_EXP_LOG_TABLES_H

#include <cstdint>

#include "internal_data.h"

namespace synth_detail {
namespace exp_log_tables {
#include "exp_log_tables.inc"
}  // namespace exp_log_tables
}  // namespace synth_detail

#endif  // SYNTH_EXP_LOG_TABLES_H
