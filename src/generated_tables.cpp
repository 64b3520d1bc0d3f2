// SPDX-License-Identifier: MIT
// The one definition of each generated table: the arrays of
// correct_sine_tables.inc and exp_log_tables.inc, which their headers
// declare (internal_data.h). The table headers are not included here: their
// declarations and these definitions are made from the same SYNTH_TABLE
// lines, so they cannot disagree. The scalars of the .inc files are
// constexpr copies that this file does not use.
#include <cstdint>

#include "internal_data.h"

// Each array declared (for its linkage and visibility) and then defined.
#undef SYNTH_TABLE
#define SYNTH_TABLE(type, declarator, ...)          \
  SYNTH_INTERNAL_DATA extern const type declarator; \
  const type declarator = __VA_ARGS__

namespace synth_detail {
namespace sine_tables {
#include "correct_sine_tables.inc"
}  // namespace sine_tables
namespace exp_log_tables {
#include "exp_log_tables.inc"
}  // namespace exp_log_tables
}  // namespace synth_detail
