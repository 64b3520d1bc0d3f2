// SPDX-License-Identifier: MIT
// 2π as the library uses it: the modulus of the phase wrap, the factor of the
// per-sample phase increment, and the end of the correct sine's domain.
// Internal to the library.
#ifndef SYNTH_TWO_PI_H
#define SYNTH_TWO_PI_H

namespace synth_detail {

// The double nearest to 2π, 6.283185307179586, bit pattern
// 0x401921FB54442D18 (the hexadecimal literal below is that pattern's
// significand and exponent). It lies below 2π, so it is the largest double
// of the sine's domain |x| < 2π.
inline constexpr double kTwoPi = 0x1.921fb54442d18p+2;
static_assert(kTwoPi == 6.283185307179586, "the double nearest 2π");

}  // namespace synth_detail

#endif  // SYNTH_TWO_PI_H
