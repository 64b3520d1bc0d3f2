// SPDX-License-Identifier: MIT
// The library's correctly rounded exp2 and log2 (synth_detail::exp2_correct
// and log2_correct) against MPFR, bit for bit: random inputs over the whole
// range and over the ranges that matter most, the special values and
// boundaries, the committed hard cases (inputs whose exact result lies
// extremely close to a midpoint, which the fast paths must hand to the
// exact stage), and the exact stage on its own. Every expected value is
// MPFR's mpfr_exp2 or mpfr_log2 at 53 bits rounded to nearest
// (mpfr_exp_log.h), or, where the table says so, a value known exactly
// (2^k for whole k, k for log2 of 2^k).
//
// Under qemu-user and the sanitizers the random families are 20 times
// smaller (SYNTH_TEST_REDUCED_SAMPLE).
#include "exp_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "exp_log_hard_cases.h"
#include "mpfr_exp_log.h"
#include "random.h"
#include "test_support.h"

namespace {

using synth_test::bits_of;
using synth_test::from_bits;
using synth_test::Random;

#if SYNTH_TEST_REDUCED_SAMPLE
constexpr std::uint64_t kScaleDown = 20;
#else
constexpr std::uint64_t kScaleDown = 1;
#endif

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool same(double a, double b) {
  return bits_of(a) == bits_of(b) || (std::isnan(a) && std::isnan(b));
}

std::string describe(const char* function, double x, double expected,
                     double actual) {
  char line[200];
  std::snprintf(line, sizeof line, "%s(%a) [0x%016llx]: expected %a, got %a",
                function, x, static_cast<unsigned long long>(bits_of(x)),
                expected, actual);
  return line;
}

// Checks many inputs, reports the first few mismatches and counts them all.
class Checker {
 public:
  void exp2(double x) {
    check("exp2", x, synth_test::mpfr_exp2_rn(x),
          synth_detail::exp2_correct(x));
  }
  void log2(double x) {
    check("log2", x, synth_test::mpfr_log2_rn(x),
          synth_detail::log2_correct(x));
  }
  void check(const char* function, double x, double expected, double actual) {
    if (!same(expected, actual) && ++mismatches_ <= 10) {
      ADD_FAILURE() << describe(function, x, expected, actual);
    }
  }
  ~Checker() { EXPECT_EQ(0U, mismatches_); }
  Checker() = default;
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

 private:
  std::uint64_t mismatches_ = 0;
};

// A family of random inputs: a name, the function, how many, and how one is
// drawn.
struct Family {
  const char* name;
  bool exp2;
  std::uint64_t count;
  double (*draw)(Random&);
};

std::ostream& operator<<(std::ostream& out, const Family& family) {
  return out << family.name;
}

const Family kFamilies[] = {
    // Every bit pattern: mostly the huge and tiny, overflow and underflow.
    {"exp2_any_bits", true, 1000000,
     [](Random& r) { return from_bits(r.next()); }},
    // The whole finite range of results, subnormals included.
    {"exp2_range", true, 1500000,
     [](Random& r) { return -1080.0 + 2108.0 * r.unit(); }},
    // The exponents of an exponential sweep.
    {"exp2_sweep_exponents", true, 1500000,
     [](Random& r) { return -16.0 + 32.0 * r.unit(); }},
    // Log-spaced toward 0, both signs, down to where the result is 1.
    {"exp2_near_zero", true, 500000,
     [](Random& r) {
       const double x =
           std::ldexp(1.0 + r.unit(), -static_cast<int>(r.next() % 60));
       return (r.next() & 1U) != 0 ? x : -x;
     }},
    // Every positive finite bit pattern, subnormals included.
    {"log2_any_positive", false, 1500000,
     [](Random& r) { return from_bits(r.next() % 0x7FF0000000000000U + 1U); }},
    // Around 1, where the result is small: 1 + or - up to 2^40 ulps.
    {"log2_near_one", false, 500000,
     [](Random& r) {
       const double offset =
           std::ldexp(static_cast<double>(r.next() >> 24U), -52);
       return (r.next() & 1U) != 0 ? 1.0 + offset : 1.0 - 0.5 * offset;
     }},
    // The ratios of sweeps' ends.
    {"log2_ratios", false, 1000000,
     [](Random& r) { return std::exp2(-30.0 + 60.0 * r.unit()); }},
};

class RandomInputs : public testing::TestWithParam<Family> {};

TEST_P(RandomInputs, MatchMpfr) {
  const Family& family = GetParam();
  Random random{0x5EED0000U + family.count + (family.exp2 ? 1U : 0U)};
  Checker checker;
  for (std::uint64_t n = 0; n < family.count / kScaleDown; ++n) {
    const double x = family.draw(random);
    if (family.exp2) {
      checker.exp2(x);
    } else {
      checker.log2(x);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ExpLog, RandomInputs, testing::ValuesIn(kFamilies),
                         [](const testing::TestParamInfo<Family>& row) {
                           return std::string{row.param.name};
                         });

// Boundaries and special values, each with its neighbours, against MPFR.
TEST(ExpLog, BoundariesMatchMpfr) {
  const double least = std::numeric_limits<double>::denorm_min();
  const double exp2_points[] = {
      0.0,     -0.0,     kInf,     -kInf,      kNaN,      1.0,
      -1.0,    0.5,      1023.0,   1024.0,     -1022.0,   -1023.0,
      -1074.0, -1075.0,  -1074.5,  -1060.25,   0x1p-54,   -0x1p-54,
      0x1p-53, -0x1p-53, 1e-300,   -1e-300,    least,     -least,
      1e300,   -1e300,   1.0 / 64, -1.0 / 128, 3.0 / 128, 1023.9921875};
  Checker checker;
  for (const double x : exp2_points) {
    for (const double y :
         {std::nextafter(x, -kInf), x, std::nextafter(x, kInf)}) {
      checker.exp2(y);
    }
  }
  const double log2_points[] = {0.0,
                                -0.0,
                                kInf,
                                -kInf,
                                kNaN,
                                -1.0,
                                -least,
                                least,
                                2 * least,
                                0x1p-1022,
                                0x1.fffffffffffffp-1023,
                                1.0,
                                2.0,
                                0.5,
                                1.5,
                                0.75,
                                1.4142135623730951,
                                0.7071067811865476,
                                std::numeric_limits<double>::max(),
                                1e300,
                                1e-300,
                                3.0,
                                10.0,
                                1000.0,
                                1.0 + 1.0 / 256,
                                1.0 - 1.0 / 512,
                                2.0 - 1.0 / 256};
  for (const double x : log2_points) {
    for (const double y :
         {std::nextafter(x, -kInf), x, std::nextafter(x, kInf)}) {
      checker.log2(y);
    }
  }
}

// Values known exactly, without MPFR: 2^k for every whole k of the range
// (0 below it, +inf above), and log2(2^k) = k, subnormals included. Also the
// IEEE special values.
TEST(ExpLog, ExactValuesAndSpecialValues) {
  for (int k = -1100; k <= 1100; ++k) {
    const double power = std::ldexp(1.0, k);  // 0 and inf beyond the range
    const double x = static_cast<double>(k);
    EXPECT_EQ(bits_of(power), bits_of(synth_detail::exp2_correct(x))) << k;
    if (k >= -1074 && k <= 1023) {
      EXPECT_EQ(bits_of(x), bits_of(synth_detail::log2_correct(power))) << k;
    }
  }
  struct Special {
    bool exp2;
    double x;
    double expected;
  };
  const Special specials[] = {
      {true, kNaN, kNaN},
      {true, kInf, kInf},
      {true, -kInf, 0.0},
      {true, 0.0, 1.0},
      {true, -0.0, 1.0},
      {true, 1024.0, kInf},
      {true, -1075.0, 0.0},
      {false, kNaN, kNaN},
      {false, kInf, kInf},
      {false, -kInf, kNaN},
      {false, 0.0, -kInf},
      {false, -0.0, -kInf},
      {false, -1.0, kNaN},
      {false, -std::numeric_limits<double>::denorm_min(), kNaN},
  };
  for (const Special& s : specials) {
    const double actual = s.exp2 ? synth_detail::exp2_correct(s.x)
                                 : synth_detail::log2_correct(s.x);
    EXPECT_TRUE(same(s.expected, actual))
        << describe(s.exp2 ? "exp2" : "log2", s.x, s.expected, actual);
  }
}

// The committed hard cases: the fast path's rounding test must send each to
// the exact stage (every run is 20 or more, far beyond what either fast
// path's error bound can decide: see exp_log.cpp), and the result must be
// the committed, MPFR-made bits, which MPFR confirms once more here.
TEST(ExpLog, HardCasesGoToTheExactStageAndRoundCorrectly) {
  for (const synth_test::ExpLogHardCase& c : synth_test::kExpLogHardCases) {
    const bool exp2 = std::string{c.function} == "exp2";
    const double x = from_bits(c.input);
    const double expected = from_bits(c.expected);
    ASSERT_GE(c.run, 20);
    double fast = 0.0;
    const bool decided = exp2 ? synth_detail::exp2_fast_path(x, fast)
                              : synth_detail::log2_fast_path(x, fast);
    EXPECT_FALSE(decided) << describe(c.function, x, expected, fast)
                          << " passed the fast path's rounding test";
    double exact = 0.0;
    const bool exact_decided = exp2 ? synth_detail::exp2_multiword(x, exact)
                                    : synth_detail::log2_multiword(x, exact);
    EXPECT_TRUE(exact_decided) << describe(c.function, x, expected, exact);
    EXPECT_EQ(c.expected, bits_of(exact))
        << describe(c.function, x, expected, exact);
    const double actual =
        exp2 ? synth_detail::exp2_correct(x) : synth_detail::log2_correct(x);
    EXPECT_EQ(c.expected, bits_of(actual))
        << describe(c.function, x, expected, actual);
    const double oracle =
        exp2 ? synth_test::mpfr_exp2_rn(x) : synth_test::mpfr_log2_rn(x);
    EXPECT_EQ(c.expected, bits_of(oracle))
        << describe(c.function, x, expected, oracle);
  }
}

// The exact stage alone, on inputs that the fast paths mostly decide: it
// must decide each at some precision and give MPFR's bits.
TEST(ExpLog, ExactStageAloneMatchesMpfr) {
  Random random{0xE4AC7U};
  Checker checker;
  for (std::uint64_t n = 0; n < 40000 / kScaleDown; ++n) {
    double x = -1074.99 + 2098.98 * random.unit();
    if (n % 2 == 0) {
      x = -16.0 + 32.0 * random.unit();
    }
    double result = 0.0;
    EXPECT_TRUE(synth_detail::exp2_multiword(x, result)) << x;
    checker.check("exp2 exact stage", x, synth_test::mpfr_exp2_rn(x), result);
    const double y = n % 2 == 0
                         ? from_bits(random.next() % 0x7FF0000000000000U + 1U)
                         : 0.5 + 1.5 * random.unit();
    EXPECT_TRUE(synth_detail::log2_multiword(y, result)) << y;
    checker.check("log2 exact stage", y, synth_test::mpfr_log2_rn(y), result);
  }
}

}  // namespace
