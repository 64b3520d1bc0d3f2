// SPDX-License-Identifier: MIT
// synth_detail::correctly_rounded_sin against MPFR, bit for bit, over more
// than ten million phases of the domain (-2π, 2π): uniform, log-spaced
// toward zero down to the subnormals, close to every multiple of π/2, and
// the phases that common tones visit. Every expected value is MPFR's sine
// rounded to nearest at 53 bits (mpfr_oracle.h). Each sweep is its own test,
// so that ctest -j runs them side by side.
//
// Under qemu-user and the sanitizers a sweep is 20 times shorter
// (SYNTH_TEST_REDUCED_SAMPLE, set by tests/CMakeLists.txt): the same
// families of phases, a smaller sample of each.
#include "correct_sine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "hard_cases.h"
#include "mpfr_oracle.h"
#include "sine_multiword.h"
#include "test_support.h"

namespace {

using synth_detail::correctly_rounded_sin;
using synth_test::bits_of;
using synth_test::from_bits;
using synth_test::kTwoPi;
using synth_test::mpfr_sin;
using synth_test::Random;

#if SYNTH_TEST_REDUCED_SAMPLE
constexpr std::uint64_t kScaleDown = 20;
#else
constexpr std::uint64_t kScaleDown = 1;
#endif

// Compares phases one at a time, reports the first few mismatches with the
// input's bits and both results', and counts them all.
class Checker {
 public:
  void check(double x) {
    ++checked_;
    const double expected = mpfr_sin(x);
    // The path this CPU takes (with FMA where it has it), and the path of
    // CPUs without FMA.
    double actual = correctly_rounded_sin(x);
    if (bits_of(expected) == bits_of(actual)) {
      actual = synth_detail::correctly_rounded_sin_without_fma(x);
    }
    if (bits_of(expected) == bits_of(actual)) {
      return;
    }
    if (++mismatches_ <= 10) {
      char line[200];
      std::snprintf(line, sizeof line,
                    "sin(%a) [0x%016llx]: MPFR 0x%016llx, got 0x%016llx", x,
                    static_cast<unsigned long long>(bits_of(x)),
                    static_cast<unsigned long long>(bits_of(expected)),
                    static_cast<unsigned long long>(bits_of(actual)));
      ADD_FAILURE() << line;
    }
  }
  // The phase and its negation: sin is odd, and the two halves of the
  // domain may well take different paths.
  void check_both_signs(double x) {
    check(x);
    check(-x);
  }
  void expect_done(std::uint64_t at_least) const {
    EXPECT_EQ(0U, mismatches_) << "of " << checked_ << " phases";
    EXPECT_GE(checked_, at_least);
  }

 private:
  std::uint64_t checked_ = 0;
  std::uint64_t mismatches_ = 0;
};

// |x| < 2π: kTwoPi lies just below 2π and the next double just above it.
bool in_domain(double x) { return std::fabs(x) <= kTwoPi; }

// ---------------------------------------------------------------------------
// The committed hard cases (hard_cases_test.cpp checks the library against
// their committed bits on every target): those bits are MPFR's here too.

using synth_test::HardCase;
using synth_test::kHardCases;

TEST(HardCases, CommittedBitsAreMpfrsAndTheSinesToo) {
  Checker checker;
  for (const HardCase& c : kHardCases) {
    EXPECT_EQ(c.expected, bits_of(mpfr_sin(from_bits(c.input))))
        << "0x" << std::hex << c.input;
    checker.check_both_signs(from_bits(c.input));
  }
  checker.expect_done(2 * std::size(kHardCases));
}

// ---------------------------------------------------------------------------
// The stages after the fast path, each on its own. The second stage's value
// hi + lo is compared with MPFR's sine at 300 bits: its relative error must
// stay below the bound proven in sine_second_stage.h, 2^-100.5, and where
// its rounding test decides, the result must be MPFR's rounding. The phases
// are those where the bound is tightest: near k * π/2 (the reduction
// cancels), near the table's points i/256 + kπ/2 (t near 0) and midway
// between them (|t| near 2^-9), small ones from 2^-26 up, and uniform ones.

// |hi + lo - sin x| / |sin x|, from MPFR at 300 bits.
double second_stage_relative_error(double x) {
  double hi = 0.0;
  double lo = 0.0;
  synth_detail::sin_second_stage_value(x, hi, lo);
  mpfr_t exact;
  mpfr_t approximation;
  mpfr_init2(exact, 300);
  mpfr_init2(approximation, 300);
  mpfr_set_d(exact, x, MPFR_RNDN);
  mpfr_sin(exact, exact, MPFR_RNDN);
  mpfr_set_d(approximation, hi, MPFR_RNDN);
  mpfr_add_d(approximation, approximation, lo, MPFR_RNDN);  // exact at 300
  mpfr_sub(approximation, approximation, exact, MPFR_RNDN);
  mpfr_div(approximation, approximation, exact, MPFR_RNDN);
  const double error = std::fabs(mpfr_get_d(approximation, MPFR_RNDN));
  mpfr_clear(exact);
  mpfr_clear(approximation);
  return error;
}

class SecondStageChecker {
 public:
  void check(double x) {
    if (!(std::fabs(x) >= 0x1p-26 && in_domain(x))) {
      return;
    }
    ++checked_;
    const double error = second_stage_relative_error(x);
    if (error > worst_) {
      worst_ = error;
      worst_x_ = x;
    }
    double result = 0.0;
    if (synth_detail::sin_second_stage(x, result) &&
        bits_of(result) != bits_of(mpfr_sin(x)) && ++misrounded_ <= 10) {
      ADD_FAILURE() << "second stage misrounds sin(" << std::hexfloat << x
                    << ")";
    }
  }
  void expect_done(std::uint64_t at_least) const {
    EXPECT_LT(worst_, 0x1.6a09e667f3bcdp-101)  // 2^-100.5
        << "relative error 2^" << std::log2(worst_) << " at " << std::hexfloat
        << worst_x_;
    EXPECT_EQ(0U, misrounded_);
    EXPECT_GE(checked_, at_least);
  }

 private:
  std::uint64_t checked_ = 0;
  std::uint64_t misrounded_ = 0;
  double worst_ = 0.0;
  double worst_x_ = 0.0;
};

TEST(SecondStage, ErrorIsWithinItsBoundAndItRoundsLikeMpfr) {
  const std::uint64_t count = 100000 / kScaleDown;
  Random random{0x5EC0DULL};
  SecondStageChecker checker;
  const double half_pi = 1.5707963267948966;
  for (std::uint64_t n = 0; n < count; ++n) {
    const double sign = (random.next() & 1U) != 0 ? -1.0 : 1.0;
    const int k = static_cast<int>(random.next() % 5U);  // 0 .. 4
    const auto i = static_cast<int>(random.next() % 202U);
    // Uniform.
    checker.check((2.0 * random.unit() - 1.0) * kTwoPi);
    // Within 2^-60 .. 2^-20 of k π/2 (the double nearest it included).
    if (k != 0) {
      const double near = std::ldexp(
          random.unit(), -20 - static_cast<int>(random.next() % 40U));
      checker.check(sign * (k * half_pi + near));
      checker.check(sign * (k * half_pi - near));
    }
    // Near a table point, and midway between two.
    const double point = k * half_pi + i / 256.0;
    checker.check(sign * (point + std::ldexp(random.unit() - 0.5, -30)));
    checker.check(sign *
                  (point + (0.5 + 0x1p-12 * (random.unit() - 0.5)) / 256.0));
    // Small: 2^-26 .. 2^-8, log-spaced.
    checker.check(sign * std::exp2(-26.0 + 18.0 * random.unit()));
  }
  for (const HardCase& c : kHardCases) {
    checker.check(from_bits(c.input));
  }
  checker.expect_done(4 * count);
}

// Every hard case through the stages one after another: each stage that
// decides gives MPFR's result (committed with the case), and the multi-word
// stage decides every case that reaches it.
TEST(HardCases, EachStageDecidesCorrectlyOrPassesThemOn) {
  int reached_second = 0;
  int reached_multiword = 0;
  for (const HardCase& c : kHardCases) {
    const double x = from_bits(c.input);
    if (!(std::fabs(x) >= 0x1p-26)) {
      continue;  // below the stages' domain: sin x rounds to x
    }
    double result = 0.0;
    if (synth_detail::sin_fast_path_decides(x, result)) {
      EXPECT_EQ(c.expected, bits_of(result)) << "fast path, " << c.family;
      continue;
    }
    ++reached_second;
    if (synth_detail::sin_second_stage(x, result)) {
      EXPECT_EQ(c.expected, bits_of(result)) << "second stage, " << c.family;
      continue;
    }
    ++reached_multiword;
    EXPECT_TRUE(synth_detail::sin_multiword(x, result)) << std::hexfloat << x;
    EXPECT_EQ(c.expected, bits_of(result)) << "multi-word stage, " << c.family;
  }
  // Most hard cases are too hard for the fast path, and those with runs of
  // 47 bits or more for the second stage too.
  EXPECT_GT(reached_second, 100);
  EXPECT_GT(reached_multiword, 0);
}

// ---------------------------------------------------------------------------
// The multi-word stage's value on its own, before its rounding: at n fraction
// words of 32 bits it must lie within 20 (terms + 2) units of 2^-32n of sin x
// (the bound sine_multiword.cpp proves; its rounding widens it to 32 (terms +
// 2)). The exact sine is MPFR's at 32n + 128 bits, whose own error is below
// 2^-128 units. A series cut short by a term or two still rounds nearly
// every phase correctly, so only this comparison sees it. The phases: the
// committed hard cases that reach the stage, and the stage called directly
// on phases that never would: uniform, small, near multiples of π/2 and the
// widest reduced arguments, |x - kπ/2| near π/4, where the series is
// longest; the widest also at 512 to 4096 bits.

class MultiwordChecker {
 public:
  MultiwordChecker() {
    mpfr_init2(exact_, 32 * 128 + 128);
    mpfr_init2(value_, 32 * 128 + 128);
  }
  ~MultiwordChecker() {
    mpfr_clear(exact_);
    mpfr_clear(value_);
  }
  MultiwordChecker(const MultiwordChecker&) = delete;
  MultiwordChecker& operator=(const MultiwordChecker&) = delete;

  void check(double x, int fraction_words = 8) {
    if (!(std::fabs(x) >= 0x1p-26 && in_domain(x))) {
      return;
    }
    ++checked_;
    synth_detail::MultiwordValue value;
    synth_detail::sin_multiword_value(x, fraction_words, value);
    const mpfr_prec_t precision =
        static_cast<mpfr_prec_t>(32) * fraction_words + 128;
    const auto shift = static_cast<unsigned long>(32) *
                       static_cast<unsigned long>(fraction_words);
    mpfr_set_prec(exact_, precision);
    mpfr_set_prec(value_, precision);
    // The words, most significant first: value = sum w[j] 2^(32 (j - n)),
    // exact at this precision (at most 32n + 3 significant bits).
    mpfr_set_ui(value_, 0, MPFR_RNDN);
    for (int j = fraction_words; j >= 0; --j) {
      mpfr_mul_2ui(value_, value_, 32, MPFR_RNDN);
      mpfr_add_ui(value_, value_, value.words[j], MPFR_RNDN);
    }
    mpfr_div_2ui(value_, value_, shift, MPFR_RNDN);
    if (value.negative) {
      mpfr_neg(value_, value_, MPFR_RNDN);
    }
    mpfr_set_d(exact_, x, MPFR_RNDN);
    mpfr_sin(exact_, exact_, MPFR_RNDN);
    // The error in units of 2^-32n.
    mpfr_sub(value_, value_, exact_, MPFR_RNDN);
    mpfr_mul_2ui(value_, value_, shift, MPFR_RNDN);
    const double units = std::fabs(mpfr_get_d(value_, MPFR_RNDN));
    const double bound = 20.0 * (value.terms + 2);
    worst_ratio_ = std::max(worst_ratio_, units / bound);
    if (!(units <= bound) && ++failures_ <= 10) {
      ADD_FAILURE() << "multi-word value of sin(" << std::hexfloat << x
                    << std::defaultfloat << ") at " << 32 * fraction_words
                    << " bits is " << units << " units off, bound " << bound
                    << " (" << value.terms << " terms)";
    }
  }
  void expect_done(std::uint64_t at_least) const {
    EXPECT_EQ(0U, failures_) << "of " << checked_ << " phases";
    EXPECT_GE(checked_, at_least);
    EXPECT_LE(worst_ratio_, 1.0) << "the largest error over its bound";
  }

 private:
  mpfr_t exact_;
  mpfr_t value_;
  std::uint64_t checked_ = 0;
  std::uint64_t failures_ = 0;
  double worst_ratio_ = 0.0;
};

// kπ/2 ± π/4 for k = 0 .. 4 inside (0, 2π), and the doubles beside each.
std::vector<double> widest_reduced_arguments() {
  const double half_pi = 1.5707963267948966;
  std::vector<double> phases;
  for (int k = 0; k <= 4; ++k) {
    for (const double side : {-1.0, 1.0}) {
      const double centre = k * half_pi + side * (half_pi / 2.0);
      if (centre > 0.0 && centre < kTwoPi) {
        phases.push_back(centre);
        phases.push_back(std::nextafter(centre, 0.0));
        phases.push_back(std::nextafter(centre, 8.0));
      }
    }
  }
  return phases;
}

TEST(MultiwordStage, ValueIsWithinItsBoundOfMpfr) {
  MultiwordChecker checker;
  std::uint64_t expected = 0;
  // The hard cases that reach the stage, both signs.
  for (const HardCase& c : kHardCases) {
    const double x = from_bits(c.input);
    double result = 0.0;
    if (std::fabs(x) >= 0x1p-26 &&
        !synth_detail::sin_fast_path_decides(x, result) &&
        !synth_detail::sin_second_stage(x, result)) {
      checker.check(x);
      checker.check(-x);
      expected += 2;
    }
  }
  EXPECT_GT(expected, 0U);
  // Forced: uniform, small (2^-26 .. 1, log-spaced) and within 2^-50 ..
  // 2^-10 of k π/2.
  const std::uint64_t count = 2000 / kScaleDown;
  Random random{0x3417ULL};
  const double half_pi = 1.5707963267948966;
  for (std::uint64_t n = 0; n < count; ++n) {
    const double sign = (random.next() & 1U) != 0 ? -1.0 : 1.0;
    checker.check((2.0 * random.unit() - 1.0) * kTwoPi);
    checker.check(sign * std::exp2(-26.0 + 26.0 * random.unit()));
    const int k = 1 + static_cast<int>(random.next() % 4U);  // 1 .. 4
    const double near = std::ldexp(random.unit() - 0.5,
                                   -10 - static_cast<int>(random.next() % 40U));
    // Below 2π only: 4 π/2 is approached from beneath.
    checker.check(sign * (k * half_pi + (k == 4 ? -std::fabs(near) : near)));
    expected += 3;
  }
  // The widest reduced arguments at every precision the stage can take.
  for (const double x : widest_reduced_arguments()) {
    for (int words = 8; words <= 128; words *= 2) {
      checker.check(x, words);
      checker.check(-x, words);
      expected += 2;
    }
  }
  checker.expect_done(expected);
}

// ---------------------------------------------------------------------------
// Uniform over (-2π, 2π), four sweeps of a million phases.

class UniformSweep : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(UniformSweep, MatchesMpfr) {
  const std::uint64_t count = 1000000 / kScaleDown;
  Random random{0x5EED0000ULL + GetParam()};
  Checker checker;
  for (std::uint64_t i = 0; i < count; ++i) {
    // (2u - 1) * 2π lies in [-2π, 2π); the one value -2π is left out.
    const double x = (2.0 * random.unit() - 1.0) * kTwoPi;
    if (x != -kTwoPi) {
      checker.check(x);
    }
  }
  checker.expect_done(count - 1);
}

INSTANTIATE_TEST_SUITE_P(Seeds, UniformSweep, ::testing::Values(1, 2, 3, 4));

// ---------------------------------------------------------------------------
// Toward zero: exponents uniform from the least subnormal up to 2π, so that
// every binade is visited about equally, both signs.

TEST(TinySweep, LogSpacedDownToTheSubnormalsMatchesMpfr) {
  const std::uint64_t count = 500000 / kScaleDown;
  Random random{0x7157ULL};
  Checker checker;
  for (std::uint64_t i = 0; i < count; ++i) {
    // A random significand scaled by 2^e, e in [-1075, 2]: the smallest
    // results fall among the subnormals, where ldexp rounds once.
    const double significand = 1.0 + random.unit();
    const int e = static_cast<int>(random.next() % 1078U) - 1075;
    const double x = std::ldexp(significand, e);
    if (in_domain(x)) {
      checker.check_both_signs(x);
    }
  }
  checker.expect_done(count);
}

TEST(TinySweep, SpecialAndSubnormalValuesMatchMpfr) {
  Checker checker;
  const double specials[] = {
      0.0,
      std::numeric_limits<double>::denorm_min(),
      2.0 * std::numeric_limits<double>::denorm_min(),
      3.0 * std::numeric_limits<double>::denorm_min(),
      from_bits(0x000FFFFFFFFFFFFFULL),  // the largest subnormal
      DBL_MIN,
      std::nextafter(DBL_MIN, 1.0),
      DBL_EPSILON,
      0x1p-26,
      0x1p-27,
      0x1p-25,
      1.0,
      1.5707963267948966,  // the double nearest π/2
      3.141592653589793,   // the double nearest π
      kTwoPi,
      std::nextafter(kTwoPi, 0.0),
  };
  for (const double x : specials) {
    checker.check_both_signs(x);
  }
  // Every subnormal bit pattern with few bits set and a run of them.
  for (std::uint64_t b = 1; b < 0x10000000000000ULL; b = b * 3 + 1) {
    checker.check_both_signs(from_bits(b));
  }
  for (std::uint64_t b = 0; b < 20000 / kScaleDown; ++b) {
    checker.check_both_signs(from_bits(b));
    checker.check_both_signs(from_bits(0x0010000000000000ULL - b));
    checker.check_both_signs(from_bits(0x0010000000000000ULL + b));
  }
  checker.expect_done(120000 / kScaleDown);
}

TEST(TinySweep, SignOfZeroIsKept) {
  EXPECT_EQ(bits_of(0.0), bits_of(correctly_rounded_sin(0.0)));
  EXPECT_EQ(bits_of(-0.0), bits_of(correctly_rounded_sin(-0.0)));
}

TEST(TinySweep, NaNGivesNaN) {
  const double nans[] = {std::numeric_limits<double>::quiet_NaN(),
                         -std::numeric_limits<double>::quiet_NaN(),
                         from_bits(0x7FF8000000000001ULL),
                         from_bits(0xFFF0000000000001ULL)};
  for (const double x : nans) {
    EXPECT_TRUE(std::isnan(correctly_rounded_sin(x)))
        << "0x" << std::hex << bits_of(x);
  }
}

// Where sin(x) stops rounding to x itself: x^3/6 reaches half an ulp of x
// near x = sqrt(3) * 2^-26. Every double within 150000 ulps of that point,
// and a log-spaced sample from 2^-32 to 2^-20 around it.
TEST(TinySweep, AroundWhereSinStopsRoundingToXMatchesMpfr) {
  Checker checker;
  const double threshold = std::sqrt(3.0) * 0x1p-26;
  const std::int64_t reach = 150000 / static_cast<std::int64_t>(kScaleDown);
  const std::uint64_t centre = bits_of(threshold);
  for (std::int64_t d = -reach; d <= reach; ++d) {
    checker.check_both_signs(from_bits(centre + static_cast<std::uint64_t>(d)));
  }
  Random random{0x26ULL};
  const std::uint64_t count = 200000 / kScaleDown;
  for (std::uint64_t i = 0; i < count; ++i) {
    const double x = std::exp2(-32.0 + 12.0 * random.unit());
    checker.check_both_signs(x);
  }
  checker.expect_done(2 * (2 * static_cast<std::uint64_t>(reach) + count));
}

// ---------------------------------------------------------------------------
// Close to k * π/2 for k = -4 .. 4, where a reduction subtracts nearly equal
// values: the double nearest each multiple and every double within 100000
// ulps of it, then offsets of 2^j ulps (j up to 44) with random low bits,
// which reach out to where the cancellation fades.

class NearMultipleOfHalfPi : public ::testing::TestWithParam<int> {
 protected:
  // The double nearest k * π/2, from MPFR's π rounded at 200 bits.
  static double nearest_multiple(int k) {
    mpfr_t v;
    mpfr_init2(v, 200);
    mpfr_const_pi(v, MPFR_RNDN);
    mpfr_mul_si(v, v, k, MPFR_RNDN);
    mpfr_div_2ui(v, v, 1, MPFR_RNDN);
    const double x = mpfr_get_d(v, MPFR_RNDN);
    mpfr_clear(v);
    return x;
  }
};

TEST_P(NearMultipleOfHalfPi, MatchesMpfr) {
  const int k = GetParam();
  const double centre = nearest_multiple(k);
  Checker checker;
  std::uint64_t expected = 0;
  const std::int64_t reach = 100000 / static_cast<std::int64_t>(kScaleDown);
  const std::uint64_t centre_bits = bits_of(std::fabs(centre));
  const double sign = centre < 0.0 ? -1.0 : 1.0;
  for (std::int64_t d = -reach; d <= reach; ++d) {
    const double x =
        sign * from_bits(centre_bits + static_cast<std::uint64_t>(d));
    if (in_domain(x)) {
      checker.check(x);
      ++expected;
    }
  }
  const std::uint64_t seed = 0xA1F0U + static_cast<unsigned>(k + 4);
  Random random{seed};
  const std::uint64_t per_scale = 4000 / kScaleDown;
  for (int j = 17; j <= 44; ++j) {
    for (std::uint64_t i = 0; i < per_scale; ++i) {
      const std::uint64_t offset =
          (std::uint64_t{1} << static_cast<unsigned>(j)) +
          (random.next() >> static_cast<unsigned>(64 - j));
      for (const double x : {sign * from_bits(centre_bits + offset),
                             sign * from_bits(centre_bits - offset)}) {
        if (in_domain(x)) {
          checker.check(x);
          ++expected;
        }
      }
    }
  }
  checker.expect_done(expected);
  EXPECT_GT(expected, 200000U / kScaleDown);
}

std::string multiple_name(const ::testing::TestParamInfo<int>& param) {
  return (param.param < 0 ? "Minus" : "Plus") +
         std::to_string(std::abs(param.param));
}

INSTANTIATE_TEST_SUITE_P(Multiples, NearMultipleOfHalfPi,
                         ::testing::Range(-4, 5), multiple_name);

// ---------------------------------------------------------------------------
// The wrapped phases of streams at usual frequencies and rates, as the
// oscillator passes them to the sine: wrapped with fmod, then advanced by
// (frequency * 2π) / rate. Each sweep runs one rate over all the
// frequencies, 40000 samples each, the phase wrapping many times.

struct Rate {
  std::string name;
  std::uint32_t rate;
};

void PrintTo(const Rate& rate, std::ostream* os) { *os << rate.name; }

class TonePhases : public ::testing::TestWithParam<Rate> {};

TEST_P(TonePhases, MatchesMpfr) {
  const double frequencies[] = {16.35,  27.5,  55.0,    110.0,  220.0,
                                261.63, 440.0, 880.0,   1000.0, 3520.0,
                                4186.0, 10000, 15000.0, 19999.0};
  const std::uint64_t samples = 40000 / kScaleDown;
  const double rate = static_cast<double>(GetParam().rate);
  Checker checker;
  std::uint64_t expected = 0;
  for (const double frequency : frequencies) {
    if (frequency > rate / 2.0) {
      continue;
    }
    const double increment = (frequency * kTwoPi) / rate;
    double phase = 0.0;
    for (std::uint64_t i = 0; i < samples; ++i) {
      phase = std::fmod(phase, kTwoPi);
      checker.check(phase);
      phase = phase + increment;
      ++expected;
    }
  }
  checker.expect_done(expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, TonePhases,
    ::testing::Values(Rate{"Rate8000", 8000}, Rate{"Rate22050", 22050},
                      Rate{"Rate44100", 44100}, Rate{"Rate48000", 48000},
                      Rate{"Rate96000", 96000}, Rate{"Rate192000", 192000}),
    synth_test::param_name<Rate>);

}  // namespace
