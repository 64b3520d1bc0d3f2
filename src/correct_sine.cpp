// SPDX-License-Identifier: MIT
// The correctly rounded sine: the exported entry point and the
// multi-precision fallback. The fast path and the argument for both are in
// correct_sine_impl.h.
#include "correct_sine.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "correct_sine_block.h"
#include "correct_sine_impl.h"
#include "oscillator_impl.h"
#include "strict_fp.h"

namespace synth_detail {

namespace {

// Unsigned fixed-point numbers below 8, little-endian 32-bit words: with n
// fraction words, w[0] .. w[n-1] are the fraction (w[0] the least
// significant) and w[n] the integer part, so the value is
// sum w[j] 2^(32 (j - n)). The buffers are sized for the largest n.
constexpr int kMaxFractionWords = 128;
constexpr int kMaxWords = kMaxFractionWords + 1;
static_assert(kMaxWords <= sine_tables::kHalfPiWords,
              "the table of pi/2 must cover the largest precision");

struct Fixed {
  std::uint32_t w[kMaxWords];
};

constexpr std::uint64_t kWordMask = 0xFFFFFFFFU;

void set_zero(Fixed& x, int n) noexcept {
  for (int j = 0; j <= n; ++j) {
    x.w[j] = 0;
  }
}

bool is_zero(const Fixed& x, int n) noexcept {
  for (int j = 0; j <= n; ++j) {
    if (x.w[j] != 0) {
      return false;
    }
  }
  return true;
}

// -1, 0 or 1 as x <, == or > y.
int compare(const Fixed& x, const Fixed& y, int n) noexcept {
  for (int j = n; j >= 0; --j) {
    if (x.w[j] != y.w[j]) {
      return x.w[j] < y.w[j] ? -1 : 1;
    }
  }
  return 0;
}

// x += y; the sum stays below 8 here, so nothing carries out.
void add(Fixed& x, const Fixed& y, int n) noexcept {
  std::uint64_t carry = 0;
  for (int j = 0; j <= n; ++j) {
    const std::uint64_t sum = std::uint64_t{x.w[j]} + y.w[j] + carry;
    x.w[j] = static_cast<std::uint32_t>(sum & kWordMask);
    carry = sum >> 32;
  }
}

// z = x - y, for x >= y.
void subtract(Fixed& z, const Fixed& x, const Fixed& y, int n) noexcept {
  std::uint64_t borrow = 0;
  for (int j = 0; j <= n; ++j) {
    const std::uint64_t subtrahend = std::uint64_t{y.w[j]} + borrow;
    const std::uint64_t minuend = x.w[j];
    borrow = minuend < subtrahend ? 1 : 0;
    z.w[j] = static_cast<std::uint32_t>(
        (minuend + (borrow << 32) - subtrahend) & kWordMask);
  }
}

// x *= factor, a small whole number; the product stays below 8.
void multiply_small(Fixed& x, std::uint32_t factor, int n) noexcept {
  std::uint64_t carry = 0;
  for (int j = 0; j <= n; ++j) {
    const std::uint64_t product = std::uint64_t{x.w[j]} * factor + carry;
    x.w[j] = static_cast<std::uint32_t>(product & kWordMask);
    carry = product >> 32;
  }
}

// x = floor(x / divisor).
void divide_small(Fixed& x, std::uint32_t divisor, int n) noexcept {
  std::uint64_t remainder = 0;
  for (int j = n; j >= 0; --j) {
    const std::uint64_t part = (remainder << 32) | x.w[j];
    x.w[j] = static_cast<std::uint32_t>(part / divisor);
    remainder = part % divisor;
  }
}

// z = floor(x * y) at n fraction words; both factors are below 1 here, and z
// must not be x or y.
void multiply(Fixed& z, const Fixed& x, const Fixed& y, int n) noexcept {
  // The full product has 2n fraction words; only its words n .. 2n are kept.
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
      carry = sum >> 32;
    }
    full[j + n + 1] = static_cast<std::uint32_t>(carry);
  }
  for (int j = 0; j <= n; ++j) {
    z.w[j] = full[j + n];
  }
}

// The double a (0 < a < 8, a multiple of 2^-32n) in fixed point, exactly.
void from_double(Fixed& x, double a, int n) noexcept {
  set_zero(x, n);
  int exponent = 0;
  const double fraction =
      std::frexp(a, &exponent);  // a = fraction * 2^exponent
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  // Bit b of the mantissa has the weight 2^(exponent - 53 + b), which is bit
  // exponent - 53 + b + 32n of the fixed-point integer.
  const int lowest = exponent - 53 + 32 * n;
  for (int b = 0; b < 53; ++b, mantissa >>= 1U) {
    if ((mantissa & 1U) != 0) {
      const int bit = lowest + b;
      x.w[bit / 32] |= std::uint32_t{1} << static_cast<unsigned>(bit % 32);
    }
  }
}

bool bit_at(const Fixed& x, int bit) noexcept {
  return ((x.w[bit / 32] >> static_cast<unsigned>(bit % 32)) & 1U) != 0;
}

// x rounded to the nearest double (ties to even). x is not zero and has far
// more than 53 significant bits of room below its leading bit.
double round_to_double(const Fixed& x, int n) noexcept {
  int top = n;
  while (x.w[top] == 0) {
    --top;
  }
  int leading = 32 * top + 31;
  while (!bit_at(x, leading)) {
    --leading;
  }
  std::uint64_t mantissa = 0;
  for (int bit = leading; bit > leading - 53; --bit) {
    mantissa = (mantissa << 1U) | (bit_at(x, bit) ? 1U : 0U);
  }
  const int round_bit = leading - 53;
  bool sticky = false;
  for (int bit = round_bit - 1; bit >= 0 && !sticky; --bit) {
    sticky = bit_at(x, bit);
  }
  if (bit_at(x, round_bit) && (sticky || (mantissa & 1U) != 0)) {
    ++mantissa;  // 2^53 after a carry is still exact as a double
  }
  return std::ldexp(static_cast<double>(mantissa), leading - 52 - 32 * n);
}

enum class Decision { kDecided, kUndecided };

// One attempt at n fraction words: sin a (cosine: cos) of ρ = |a - kπ/2|,
// rounded, if the error interval rounds to one double.
Decision attempt(double a, int k, bool cosine, int n, double& result,
                 bool& rho_negative) noexcept {
  Fixed rho;
  from_double(rho, a, n);
  if (k != 0) {
    Fixed multiple;  // kπ/2, truncated
    for (int j = 0; j <= n; ++j) {
      multiple.w[j] = sine_tables::kHalfPiFixed[n - j];
    }
    multiply_small(multiple, static_cast<std::uint32_t>(k), n);
    rho_negative = compare(rho, multiple, n) < 0;
    if (rho_negative) {
      subtract(rho, multiple, rho, n);
    } else {
      subtract(rho, rho, multiple, n);
    }
  }
  Fixed rho_squared;
  multiply(rho_squared, rho, rho, n);

  // Taylor series, positive and negative terms summed apart: sin ρ starts
  // at ρ with divisors (2m)(2m+1); cos ρ at 1 with divisors (2m-1)(2m).
  Fixed term;
  if (cosine) {
    set_zero(term, n);
    term.w[n] = 1;
  } else {
    term = rho;
  }
  Fixed positive = term;
  Fixed negative;
  set_zero(negative, n);
  int terms = 0;
  for (std::uint32_t m = 1;; ++m) {
    Fixed next;
    multiply(next, term, rho_squared, n);
    const std::uint32_t first = cosine ? 2 * m - 1 : 2 * m;
    divide_small(next, first * (first + 1), n);
    if (is_zero(next, n)) {
      break;
    }
    term = next;
    add((m % 2 == 1) ? negative : positive, term, n);
    ++terms;
  }
  Fixed value;
  subtract(value, positive, negative, n);

  // The value is within 32 (terms + 2) units of the last place.
  Fixed error;
  set_zero(error, n);
  error.w[0] = static_cast<std::uint32_t>(32 * (terms + 2));
  if (compare(value, error, n) <= 0) {
    return Decision::kUndecided;
  }
  Fixed low;
  subtract(low, value, error, n);
  Fixed high = value;
  add(high, error, n);
  const double low_rounded = round_to_double(low, n);
  if (low_rounded == round_to_double(high, n)) {
    result = low_rounded;
    return Decision::kDecided;
  }
  result = round_to_double(value, n);  // the best guess, not decided
  return Decision::kUndecided;
}

// The second stage, for the inputs that the fast path leaves open; the
// argument is in correct_sine_impl.h ("Second stage"). The exact products
// use an FMA where every CPU of the target has one, Dekker's method
// elsewhere: both give the same exact pairs.
#if SYNTH_FMA_ALWAYS
constexpr bool kStageFma = true;
#else
constexpr bool kStageFma = false;
#endif

sine_fast::DoubleDouble second_stage_value(double x) noexcept {
  using namespace sine_tables;  // NOLINT(google-build-using-namespace)
  using sine_fast::DoubleDouble;
  using sine_fast::fast_two_sum;
  using sine_fast::two_sum;
  const auto product = [](double a, double b) noexcept {
    return sine_fast::two_product<kStageFma>(a, b);
  };
  // 1. Reduction: r = x - kπ/2 = r0 + e + c, every part exact.
  const double k_sum = x * kTwoOverPi + sine_fast::kRoundingShift;
  const double kd = k_sum - sine_fast::kRoundingShift;  // -4 .. 4
  const DoubleDouble r = two_sum(x - kd * kHalfPi1, -(kd * kHalfPi2));
  const DoubleDouble c = product(kd, kHalfPi3);
  const DoubleDouble q = two_sum(r.lo, -c.hi);
  const double r_rest = (q.lo - c.lo) - kd * kHalfPi4;
  const double scaled = r.hi * (1 << kTableStepLog2);  // exact
  const double i_sum = scaled + sine_fast::kRoundingShift;
  const double th = (scaled - (i_sum - sine_fast::kRoundingShift)) *
                    (1.0 / (1 << kTableStepLog2));  // exact
  const DoubleDouble t_head = fast_two_sum(th, q.hi);
  const double t0 = t_head.hi;
  const double t1 = t_head.lo + r_rest;
  const int k = sine_fast::low_bits(k_sum);
  const int i = sine_fast::low_bits(i_sum);
  const auto odd = static_cast<std::size_t>(k & 1);
  const double* row = kSinCosTable[i + kTableReach];
  const double a0 = row[2 * odd];
  const double a1 = row[2 * odd + 1];
  const double b_sign = static_cast<double>(1 - 2 * (k & 1));
  const double b0 = b_sign * row[2 - 2 * odd];
  const double b1 = b_sign * row[3 - 2 * odd];
  const double sign = static_cast<double>(1 - (k & 2));

  // 2. z = t^2.
  const DoubleDouble tt = product(t0, t0);
  const DoubleDouble z = fast_two_sum(tt.hi, tt.lo + 2.0 * (t0 * t1));
  // 3. U = cos t - 1 = z (-1/2 + z (c4 + z (c6 + z c8))).
  const double cq = kCos4Lo + z.hi * (kCos6 + z.hi * kCos8);
  const DoubleDouble cm = product(z.hi, kCos4);
  const DoubleDouble cw = two_sum(-0.5, cm.hi);
  const double cw_lo = cw.lo + (cm.lo + (z.lo * kCos4 + z.hi * cq));
  const DoubleDouble un = product(z.hi, cw.hi);
  const double u_lo = un.lo + (z.hi * cw_lo + z.lo * cw.hi);
  // 4. V = sin t - t = t z (s3 + z (s5 + z (s7 + z s9))).
  const double sr = kSin5Lo + z.hi * (kSin7 + z.hi * kSin9);
  const DoubleDouble sm = product(z.hi, kSin5);
  const DoubleDouble sx = two_sum(kSin3, sm.hi);
  const double sx_lo = sx.lo + (kSin3Lo + (sm.lo + (z.lo * kSin5 + z.hi * sr)));
  const DoubleDouble mn = product(z.hi, sx.hi);
  const double m_lo = mn.lo + (z.hi * sx_lo + z.lo * sx.hi);
  const DoubleDouble vn = product(t0, mn.hi);
  const double v_lo = vn.lo + (t0 * m_lo + t1 * mn.hi);
  // 5. y = A + B t + A U + B V.
  const DoubleDouble bt = product(b0, t0);
  const DoubleDouble au = product(a0, un.hi);
  const double au_lo = au.lo + (a0 * u_lo + a1 * un.hi);
  const DoubleDouble bv = product(b0, vn.hi);
  const double bv_lo = bv.lo + (b0 * v_lo + b1 * vn.hi);
  const DoubleDouble h = two_sum(a0, bt.hi);
  const DoubleDouble g = two_sum(au.hi, bv.hi);
  const DoubleDouble s = two_sum(h.hi, g.hi);
  const double cross = b0 * t1 + b1 * t0;
  const double low =
      (((((((au_lo + bv_lo) + g.lo) + bt.lo) + s.lo) + a1) + cross) + h.lo);
  const DoubleDouble y = fast_two_sum(s.hi, low);
  return {y.hi * sign, y.lo * sign};  // exact
}

// The second stage's rounding test's factor, 1 + 2^-45; see the argument.
constexpr double kSecondStageTestFactor = 0x1.000000000008p0;

// The multi-word stage: the attempts at 256, 512, ... bits.
bool multiword(double x, double& out) noexcept {
  const double a = std::fabs(x);
  // Any k that leaves |a - kπ/2| near π/4 or below will do.
  const auto k = static_cast<int>(std::lround(a * sine_tables::kTwoOverPi));
  const bool cosine = (k & 1) != 0;
  double result = 0.0;
  bool rho_negative = false;
  bool decided = false;
  for (int n = 8; n <= kMaxFractionWords && !decided; n *= 2) {
    decided =
        attempt(a, k, cosine, n, result, rho_negative) == Decision::kDecided;
  }
  bool negate = (x < 0.0) != ((k & 2) != 0);
  if (rho_negative && !cosine) {
    negate = !negate;
  }
  out = negate ? -result : result;
  return decided;
}

}  // namespace

bool sin_second_stage(double x, double& result) noexcept {
  const sine_fast::DoubleDouble y = second_stage_value(x);
  result = y.hi;
  return y.hi == y.hi + y.lo * kSecondStageTestFactor;
}

void sin_second_stage_value(double x, double& hi, double& lo) noexcept {
  const sine_fast::DoubleDouble y = second_stage_value(x);
  hi = y.hi;
  lo = y.lo;
}

bool sin_multiword(double x, double& result) noexcept {
  return multiword(x, result);
}

double sin_fallback(double x) noexcept {
  double result = 0.0;
  if (sin_second_stage(x, result)) {
    return result;
  }
  // 256 bits decide every input of the domain (see correct_sine_impl.h,
  // "Multi-word stage"), so the attempts at more bits, up to 4096, are a
  // margin that is never used. Should all of them fail, the result is the
  // last approximation rounded to nearest: that cannot be shown correctly
  // rounded, which a debug build reports here.
  const bool decided = multiword(x, result);
  assert(decided && "the multi-word stage ran out of precision");
  static_cast<void>(decided);
  return result;
}

namespace {

// The sines of a chunk, scaled, in place, with the fast path inlined, with
// or without FMA.
template <bool kFma>
inline void sin_scaled(double* x, std::int32_t n, double amplitude) noexcept {
  for (std::int32_t k = 0; k < n; ++k) {
    x[k] = correctly_rounded_sin_inline<kFma>(x[k]) * amplitude;
  }
}

// ExactSynth's block loop with those sines inlined.
template <bool kFma>
inline void render(double& phase, double* out, std::int32_t length,
                   double frequency, double rate, double amplitude) noexcept {
  render_block(phase, out, length, frequency, rate, amplitude,
               [](double* x, std::int32_t n, double scale) {
                 sin_scaled<kFma>(x, n, scale);
               });
}

#if SYNTH_FMA_DISPATCH
const bool kCpuHasFma = cpu_has_fma();

__attribute__((target("fma"))) double sin_with_fma(double x) noexcept {
  return correctly_rounded_sin_inline<true>(x);
}

__attribute__((target("fma"))) bool fast_path_with_fma(
    double x, double& result) noexcept {
  return sin_fast_path<true>(x, result);
}

__attribute__((target("fma"))) void sin_scaled_with_fma(
    double* x, std::int32_t n, double amplitude) noexcept {
  sin_scaled<true>(x, n, amplitude);
}

__attribute__((target("fma"))) void render_with_fma(double& phase, double* out,
                                                    std::int32_t length,
                                                    double frequency,
                                                    double rate,
                                                    double amplitude) noexcept {
  render<true>(phase, out, length, frequency, rate, amplitude);
}
#endif

}  // namespace

double correctly_rounded_sin_without_fma(double x) noexcept {
  return correctly_rounded_sin_inline<false>(x);
}

bool sin_fast_path_decides(double x, double& result) noexcept {
#if SYNTH_FMA_ALWAYS
  return sin_fast_path<true>(x, result);
#elif SYNTH_FMA_DISPATCH
  return kCpuHasFma ? fast_path_with_fma(x, result)
                    : sin_fast_path<false>(x, result);
#else
  return sin_fast_path<false>(x, result);
#endif
}

// The same code path as the oscillator's on this CPU.
double correctly_rounded_sin(double x) noexcept {
#if SYNTH_FMA_ALWAYS
  return correctly_rounded_sin_inline<true>(x);
#elif SYNTH_FMA_DISPATCH
  return kCpuHasFma ? sin_with_fma(x) : correctly_rounded_sin_inline<false>(x);
#else
  return correctly_rounded_sin_inline<false>(x);
#endif
}

void correctly_rounded_sin_scaled(double* x, std::int32_t n,
                                  double amplitude) noexcept {
#if SYNTH_FMA_ALWAYS
  sin_scaled<true>(x, n, amplitude);
#elif SYNTH_FMA_DISPATCH
  if (kCpuHasFma) {
    sin_scaled_with_fma(x, n, amplitude);
  } else {
    sin_scaled<false>(x, n, amplitude);
  }
#else
  sin_scaled<false>(x, n, amplitude);
#endif
}

void render_exact_block_scalar(double& phase, double* out, std::int32_t length,
                               double frequency, double rate,
                               double amplitude) noexcept {
#if SYNTH_FMA_ALWAYS
  render<true>(phase, out, length, frequency, rate, amplitude);
#elif SYNTH_FMA_DISPATCH
  if (kCpuHasFma) {
    render_with_fma(phase, out, length, frequency, rate, amplitude);
  } else {
    render<false>(phase, out, length, frequency, rate, amplitude);
  }
#else
  render<false>(phase, out, length, frequency, rate, amplitude);
#endif
}

}  // namespace synth_detail
