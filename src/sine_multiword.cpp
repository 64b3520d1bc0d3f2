// SPDX-License-Identifier: MIT
// The correctly rounded sine's multi-word stage, for the inputs that the
// second stage (sine_second_stage.h) leaves open.
//
// The multi-word stage: the same reduction and Taylor series
// in fixed point, with 32n fraction bits, n = 8, 16, ..., 128 (256 up to 4096
// bits). With ulp = 2^-32n, a is exact, kπ/2 is truncated (error <= 4 ulp),
// so ρ is within 5 ulp and ρ^2 within 9 ulp; each term T_m = T_{m-1} ρ^2 /
// d_m (d_m >= 2) then stays within 20 ulp of its value (if E_{m-1} <= 20:
// E_m <= (0.65 E_{m-1} + 10) / 2 + 1 <= 20), the series stops at the first
// term that is 0 in fixed point (its value below 20 ulp bounds the
// alternating tail), and additions are exact: the value is within 20 (terms
// + 2) ulp, and 32 (terms + 2) ulp is used. If both ends of that interval
// round to the same double the result is decided; otherwise the precision
// doubles. sin x for a double x != 0 is transcendental (Lindemann-
// Weierstrass), never a midpoint between two doubles (a rational), so some
// precision decides every input.
//
// Which precision: at 256 bits (at most 40 terms) the interval's half width
// is below 2^-245 absolute, 2^-190 relative (|sin x| >= 2^-55), so the
// attempt decides every input whose exact sine has fewer than about 130
// equal bits after the rounding bit (its distance from a midpoint is then
// above 2^-(54 + 130) relative). The exhaustive searches for the worst cases
// of correct rounding of the binary64 sine, by V. Lefèvre and J.-M. Muller
// ("Worst cases for correct rounding of the elementary functions in double
// precision", 15th IEEE Symposium on Computer Arithmetic, 2001) and
// Lefèvre's later complete searches (their results tabulated in J.-M.
// Muller, "Elementary Functions: Algorithms and Implementation", 3rd ed.,
// 2016, and J.-M. Muller et al., "Handbook of Floating-Point Arithmetic",
// 2nd ed., 2018), cover the doubles of this domain above the range where
// sin x rounds to x, and the longest runs they report are well under 100
// bits; this project's own search (tests/hard_case_search.cpp, 2^43 phases
// and the tiny phases solved for) found none above 52. So the first
// attempt decides every input of the domain, and the doubling to 4096 bits
// is a margin that is never used. Were it used up, the stage would return
// the last approximation rounded to nearest, which cannot be shown
// correctly rounded: a debug build asserts there, a release build returns
// it (the library neither throws nor logs).
#include "sine_multiword.h"

#include <cmath>
#include <cstdint>

#include "correct_sine_tables.h"
#include "fixed_point.h"
#include "strict_fp.h"

namespace synth_detail {

namespace {

// Unsigned fixed-point numbers below 8, little-endian 32-bit words: with n
// fraction words, w[0] .. w[n-1] are the fraction (w[0] the least
// significant) and w[n] the integer part, so the value is
// sum w[j] 2^(32 (j - n)). The buffers are sized for the largest n.
using namespace fixed_point;  // NOLINT(google-build-using-namespace)

static_assert(kMaxWords <= sine_tables::kHalfPiWords,
              "the table of pi/2 must cover the largest precision");
static_assert(MultiwordValue::kMaxWords == kMaxWords,
              "the tests' copy of a value holds every word");

enum class Decision { kDecided, kUndecided };

// The series at n fraction words, before any rounding: sin ρ (cosine: cos ρ)
// of ρ = |a - kπ/2| in `value`, within 20 (terms + 2) units of the last
// place, and the number of terms added after the first.
int series_value(double a, int k, bool cosine, int n, Fixed& value,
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
    Fixed& sum = (m % 2 == 1) ? negative : positive;
    add(sum, sum, term, n);
    ++terms;
  }
  subtract(value, positive, negative, n);
  return terms;
}

// One attempt at n fraction words: sin a (cosine: cos) of ρ = |a - kπ/2|,
// rounded, if the error interval rounds to one double.
Decision attempt(double a, int k, bool cosine, int n, double& result,
                 bool& rho_negative) noexcept {
  Fixed value;
  const int terms = series_value(a, k, cosine, n, value, rho_negative);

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
  add(high, high, error, n);
  const double low_rounded = round_scaled(low, n, 0);
  if (low_rounded == round_scaled(high, n, 0)) {
    result = low_rounded;
    return Decision::kDecided;
  }
  result = round_scaled(value, n, 0);  // the best guess, not decided
  return Decision::kUndecided;
}

// Any k that leaves |a - kπ/2| near π/4 or below will do.
int quadrant(double a) noexcept {
  return static_cast<int>(std::lround(a * sine_tables::kTwoOverPi));
}

// Whether sin x is minus the series' value.
bool negated(double x, int k, bool cosine, bool rho_negative) noexcept {
  bool negate = (x < 0.0) != ((k & 2) != 0);
  if (rho_negative && !cosine) {
    negate = !negate;
  }
  return negate;
}

// The multi-word stage: the attempts at 256, 512, ... bits.
bool multiword(double x, double& out) noexcept {
  const double a = std::fabs(x);
  const int k = quadrant(a);
  const bool cosine = (k & 1) != 0;
  double result = 0.0;
  bool rho_negative = false;
  bool decided = false;
  for (int n = 8; n <= kMaxFractionWords && !decided; n *= 2) {
    decided =
        attempt(a, k, cosine, n, result, rho_negative) == Decision::kDecided;
  }
  out = negated(x, k, cosine, rho_negative) ? -result : result;
  return decided;
}

}  // namespace

bool sin_multiword(double x, double& result) noexcept {
  return multiword(x, result);
}

void sin_multiword_value(double x, int fraction_words,
                         MultiwordValue& value) noexcept {
  const double a = std::fabs(x);
  const int k = quadrant(a);
  const bool cosine = (k & 1) != 0;
  bool rho_negative = false;
  Fixed fixed;
  value.fraction_words = fraction_words;
  value.terms = series_value(a, k, cosine, fraction_words, fixed, rho_negative);
  value.negative = negated(x, k, cosine, rho_negative);
  for (int j = 0; j < MultiwordValue::kMaxWords; ++j) {
    value.words[j] = j <= fraction_words ? fixed.w[j] : 0;
  }
}

}  // namespace synth_detail
