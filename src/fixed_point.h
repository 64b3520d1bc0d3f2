// SPDX-License-Identifier: MIT
// Unsigned fixed-point arithmetic on 32-bit words, for the exact stages of
// the sine (sine_multiword.cpp) and of exp2 and log2
// (exp_log_multiword.cpp): every operation truncates or is exact, as each
// function says, so that a stage can bound its error in units of the last
// word. Internal to the library.
#ifndef SYNTH_FIXED_POINT_H
#define SYNTH_FIXED_POINT_H

#include <cmath>
#include <cstdint>

namespace synth_detail::fixed_point {

constexpr int kMaxFractionWords = 128;
constexpr int kMaxWords = kMaxFractionWords + 1;

// Unsigned fixed point below 2^32, little-endian 32-bit words: with n
// fraction words, w[0] .. w[n-1] are the fraction (w[0] the least
// significant) and w[n] the integer part.
struct Fixed {
  std::uint32_t w[kMaxWords];
};

constexpr std::uint64_t kWordMask = 0xFFFFFFFFU;

inline void set_zero(Fixed& x, int n) noexcept {
  for (int j = 0; j <= n; ++j) {
    x.w[j] = 0;
  }
}

inline void set_integer(Fixed& x, std::uint32_t value, int n) noexcept {
  set_zero(x, n);
  x.w[n] = value;
}

inline bool is_zero(const Fixed& x, int n) noexcept {
  for (int j = 0; j <= n; ++j) {
    if (x.w[j] != 0) {
      return false;
    }
  }
  return true;
}

// -1, 0 or 1 as x <, == or > y.
inline int compare(const Fixed& x, const Fixed& y, int n) noexcept {
  for (int j = n; j >= 0; --j) {
    if (x.w[j] != y.w[j]) {
      return x.w[j] < y.w[j] ? -1 : 1;
    }
  }
  return 0;
}

// z = x + y; the sum stays below 2^32. z may be x or y.
inline void add(Fixed& z, const Fixed& x, const Fixed& y, int n) noexcept {
  std::uint64_t carry = 0;
  for (int j = 0; j <= n; ++j) {
    const std::uint64_t sum = std::uint64_t{x.w[j]} + y.w[j] + carry;
    z.w[j] = static_cast<std::uint32_t>(sum & kWordMask);
    carry = sum >> 32U;
  }
}

// z = x - y, for x >= y.
inline void subtract(Fixed& z, const Fixed& x, const Fixed& y, int n) noexcept {
  std::uint64_t borrow = 0;
  for (int j = 0; j <= n; ++j) {
    const std::uint64_t subtrahend = std::uint64_t{y.w[j]} + borrow;
    const std::uint64_t minuend = x.w[j];
    borrow = minuend < subtrahend ? 1 : 0;
    z.w[j] = static_cast<std::uint32_t>(
        (minuend + (borrow << 32U) - subtrahend) & kWordMask);
  }
}

// x *= factor, a small whole number; the product stays below 2^32.
inline void multiply_small(Fixed& x, std::uint32_t factor, int n) noexcept {
  std::uint64_t carry = 0;
  for (int j = 0; j <= n; ++j) {
    const std::uint64_t product = std::uint64_t{x.w[j]} * factor + carry;
    x.w[j] = static_cast<std::uint32_t>(product & kWordMask);
    carry = product >> 32U;
  }
}

// x = floor(x / divisor).
inline void divide_small(Fixed& x, std::uint32_t divisor, int n) noexcept {
  std::uint64_t remainder = 0;
  for (int j = n; j >= 0; --j) {
    const std::uint64_t part = (remainder << 32U) | x.w[j];
    x.w[j] = static_cast<std::uint32_t>(part / divisor);
    remainder = part % divisor;
  }
}

// z = floor(x * y) at n fraction words, the product below 2^32; z must not
// be x or y.
inline void multiply(Fixed& z, const Fixed& x, const Fixed& y, int n) noexcept {
  std::uint32_t full[2 * kMaxWords];
  for (int j = 0; j <= 2 * n + 1; ++j) {
    full[j] = 0;
  }
  for (int j = 0; j <= n; ++j) {
    std::uint64_t carry = 0;
    const std::uint64_t xj = x.w[j];
    for (int l = 0; l <= n; ++l) {
      const std::uint64_t sum = xj * y.w[l] + full[j + l] + carry;
      full[j + l] = static_cast<std::uint32_t>(sum & kWordMask);
      carry = sum >> 32U;
    }
    full[j + n + 1] = static_cast<std::uint32_t>(carry);
  }
  for (int j = 0; j <= n; ++j) {
    z.w[j] = full[j + n];
  }
}

inline bool bit_at(const Fixed& x, int bit) noexcept {
  return ((x.w[bit / 32] >> static_cast<unsigned>(bit % 32)) & 1U) != 0;
}

inline void set_bit(Fixed& x, int bit) noexcept {
  x.w[bit / 32] |= std::uint32_t{1} << static_cast<unsigned>(bit % 32);
}

// z = floor(x / y) at n fraction words, for 0 <= x < y < 2^31 (restoring
// division, a bit at a time: the remainder stays below y).
inline void divide(Fixed& z, const Fixed& x, const Fixed& y, int n) noexcept {
  set_zero(z, n);
  Fixed remainder = x;
  for (int bit = 32 * n - 1; bit >= 0; --bit) {
    add(remainder, remainder, remainder, n);  // below 2y < 2^32
    if (compare(remainder, y, n) >= 0) {
      subtract(remainder, remainder, y, n);
      set_bit(z, bit);
    }
  }
}

// The double |a| < 2^32, a multiple of 2^-32n, in fixed point, exactly.
inline void from_double(Fixed& x, double a, int n) noexcept {
  set_zero(x, n);
  if (a == 0.0) {
    return;
  }
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(a), &exponent);
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int lowest = exponent - 53 + 32 * n;
  for (int b = 0; b < 53; ++b, mantissa >>= 1U) {
    if ((mantissa & 1U) != 0) {
      set_bit(x, lowest + b);
    }
  }
}

// x 2^scale rounded to the nearest double (ties to even), at the precision
// of its binade or, below 2^-1022, at the subnormals' 2^-1074; +inf where
// it rounds to 2^1024 or beyond. x is not zero.
inline double round_scaled(const Fixed& x, int n, int scale) noexcept {
  int leading = 32 * n + 31;
  while (!bit_at(x, leading)) {
    --leading;
  }
  // The bit of weight 2^-1074 after scaling, and the lowest bit kept.
  const int subnormal_bit = -1074 - scale + 32 * n;
  int lowest = leading - 52;
  if (lowest < subnormal_bit) {
    lowest = subnormal_bit;
  }
  std::uint64_t mantissa = 0;
  for (int bit = leading; bit >= lowest; --bit) {
    mantissa = (mantissa << 1U) | (bit >= 0 && bit_at(x, bit) ? 1U : 0U);
  }
  const int round_bit = lowest - 1;
  bool sticky = false;
  for (int bit = round_bit - 1; bit >= 0 && !sticky; --bit) {
    sticky = bit_at(x, bit);
  }
  if (round_bit >= 0 && bit_at(x, round_bit) &&
      (sticky || (mantissa & 1U) != 0)) {
    ++mantissa;  // a carry to the next power of two is still exact
  }
  return std::ldexp(static_cast<double>(mantissa), lowest - 32 * n + scale);
}

}  // namespace synth_detail::fixed_point

#endif  // SYNTH_FIXED_POINT_H
