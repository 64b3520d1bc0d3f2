// SPDX-License-Identifier: MIT
// A level in decibels of full scale as the tone's linear amplitude, one
// function for every part that takes one: the programs' -a NdB and the LV2
// plugin's level port.
#ifndef SYNTH_TOOLS_COMMON_LEVEL_H
#define SYNTH_TOOLS_COMMON_LEVEL_H

#include <cmath>

namespace synth::tools {

// 10^(decibels / 20): the quotient and the power each rounded once, in
// double (std::pow). 0 dB is 1, -20 dB 0.1 (the nearest doubles); a level
// high enough to overflow gives +infinity, and NaN gives NaN, for the caller
// to refuse or to clamp.
inline double amplitude_from_decibels(double decibels) noexcept {
  return std::pow(10.0, decibels / 20.0);
}

}  // namespace synth::tools

#endif  // SYNTH_TOOLS_COMMON_LEVEL_H
