// SPDX-License-Identifier: MIT
// Tests of synth-tone's dither: the generator's outputs, the distribution of
// the dither it draws, and the quantiser's integers.
//
// Expected values were computed with a few lines of Python on its integers
// (SplitMix64 as published: the state plus 0x9E3779B97F4A7C15 mod 2^64,
// then z ^= z >> 30, z *= 0xBF58476D1CE4E5B9, z ^= z >> 27,
// z *= 0x94D049BB133111EB, z ^= z >> 31, each product mod 2^64), and the
// quantiser's with Python's floats, which are IEEE doubles rounded to
// nearest as here: max(-S - 1, min(S, round(x * S + d))), Python's round
// taking ties to even.
#include "synth-tone/dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using synth::tools::tone::Dither;
using synth::tools::tone::DitherGenerator;
using synth::tools::tone::Encoding;
using synth::tools::tone::Quantiser;
using synth_test::param_name;

// ---------------------------------------------------------------------------
// The generator's first three outputs, and the dither of each in units of
// 2^-32 LSB: u1 - u2, its high half less its low half (Python's
// (v >> 32) - (v & 0xFFFFFFFF)).

struct GeneratorCase {
  std::string name;
  std::uint64_t seed;
  std::uint64_t outputs[3];
  std::int64_t dither[3];
};

void PrintTo(const GeneratorCase& c, std::ostream* os) { *os << c.name; }

class GeneratorTest : public ::testing::TestWithParam<GeneratorCase> {};

TEST_P(GeneratorTest, FirstOutputsAreSplitMix64s) {
  const GeneratorCase& c = GetParam();
  DitherGenerator outputs{c.seed};
  DitherGenerator dither{c.seed};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(c.outputs[k], outputs.next()) << "output " << k;
    // Exact: the dither times 2^32 is the integer difference.
    EXPECT_EQ(static_cast<double>(c.dither[k]), dither.next_dither() * 0x1p32)
        << "dither " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, GeneratorTest,
    ::testing::Values(
        // Typical values, and the default seed
        GeneratorCase{
            "Zero",
            0,
            {0xE220A8397B1DCDAFU, 0x6E789E6AA1B965F4U, 0x06C45D188009454FU},
            {1728240266, -859883402, -2034559031}},
        GeneratorCase{
            "One",
            1,
            {0x910A2DEC89025CC1U, 0xBEEB8DA1658EEC67U, 0xF893A2EEFB32555EU},
            {134730027, 1499242810, -43954800}},
        // Boundaries: the largest seed, whose first step wraps the state
        GeneratorCase{
            "Largest",
            18446744073709551615U,
            {0xE4D971771B652C20U, 0xE99FF867DBF682C9U, 0x382FF84CB27281E9U},
            {3379840343, 229209502, -2051180957}}),
    param_name<GeneratorCase>);

// ---------------------------------------------------------------------------
// The distribution over 2^20 draws from seed 0. The dither is the
// difference of two independent uniforms on [0, 1): triangular on (-1, 1),
// density 1 - |d|, mean 0, variance 1/6, E[d^4] = 1/15, so Var(d^2) =
// 1/15 - 1/36 = 7/180. Each bound below is five standard errors of its
// statistic over n draws, which a sound generator passes with odds better
// than a million to one, while a wrong construction misses it by far (a
// uniform dither has variance 1/3, a single 32-bit uniform 1/12).

constexpr int kDraws = 1 << 20;

TEST(DitherDistributionTest, IsTriangularOnMinusOneToOne) {
  DitherGenerator generator{0};
  std::vector<double> draws(kDraws);
  for (double& d : draws) {
    d = generator.next_dither();
  }
  const double n = kDraws;
  double sum = 0.0;
  double squares = 0.0;
  double lagged = 0.0;
  double lowest = 0.0;
  double highest = 0.0;
  constexpr int kBins = 20;  // of width 0.1 over (-1, 1)
  std::vector<double> counts(kBins, 0.0);
  for (int k = 0; k < kDraws; ++k) {
    const double d = draws[static_cast<std::size_t>(k)];
    sum += d;
    squares += d * d;
    if (k > 0) {
      lagged += d * draws[static_cast<std::size_t>(k - 1)];
    }
    lowest = std::fmin(lowest, d);
    highest = std::fmax(highest, d);
    // A multiple of 2^-32: exact, as the construction promises.
    ASSERT_EQ(d * 0x1p32, std::nearbyint(d * 0x1p32)) << "draw " << k;
    const int bin = static_cast<int>(std::floor((d + 1.0) * 10.0));
    counts[static_cast<std::size_t>(bin < kBins ? bin : kBins - 1)] += 1.0;
  }
  // Support: strictly inside (-1, 1), and nearly all of it used (the
  // chance that no draw of 2^20 reaches past 0.99 is (1 - 0.01^2 / 2)^n,
  // about e^-52).
  EXPECT_GT(lowest, -1.0);
  EXPECT_LT(highest, 1.0);
  EXPECT_LT(lowest, -0.99);
  EXPECT_GT(highest, 0.99);
  // Mean 0: standard error sqrt(1/6 / n) = 3.99e-4.
  EXPECT_NEAR(0.0, sum / n, 5.0 * std::sqrt(1.0 / 6.0 / n));
  // Variance 1/6: the mean of d^2 has standard error sqrt(7/180 / n) =
  // 1.93e-4.
  EXPECT_NEAR(1.0 / 6.0, squares / n, 5.0 * std::sqrt(7.0 / 180.0 / n));
  // White: successive draws are uncorrelated; E[d_k d_(k-1)] = 0 with
  // standard error (1/6) / sqrt(n).
  EXPECT_NEAR(0.0, lagged / (n - 1.0), 5.0 * (1.0 / 6.0) / std::sqrt(n - 1.0));
  // Triangular: Pearson's chi-square of the 20 bins against the triangle's
  // probabilities, F(b) - F(a) with F the triangle's distribution function.
  // It has 19 degrees of freedom, mean 19; Wilson and Hilferty's
  // approximation puts its 1 - 10^-4 quantile at 19 * (1 - 2/171 + 3.719 *
  // sqrt(2/171))^3 = 51.1. A uniform dither on (-1, 1) scores about 1.2e6 here.
  const auto cdf = [](double x) {
    return x < 0.0 ? (1.0 + x) * (1.0 + x) / 2.0
                   : 1.0 - (1.0 - x) * (1.0 - x) / 2.0;
  };
  double chi_square = 0.0;
  for (int b = 0; b < kBins; ++b) {
    const double p = cdf(-1.0 + 0.1 * (b + 1)) - cdf(-1.0 + 0.1 * b);
    const double expected = n * p;
    const double off = counts[static_cast<std::size_t>(b)] - expected;
    chi_square += off * off / expected;
  }
  EXPECT_LT(chi_square, 51.1);
}

// ---------------------------------------------------------------------------
// The quantiser's first integer for a sample `x` with the generator at
// `seed`. Seed 0's first dither is 0.40238729352131486, seed 1's
// 0.031369278905913234, seed 3's -0.7420422455761582, seed 4's
// -0.45214315317571163, seed 23's 0.8040518858470023, seed 24's
// 0.6645604213699698 (Python, as above). The ties are samples for which
// x * S is exactly k + 0.5 - d with seed 1's d, found with Python by
// stepping x = (k + 0.5 - d) / S with math.nextafter until x * S is that.

struct QuantiseCase {
  std::string name;
  Encoding encoding;
  std::uint64_t seed;
  double x;
  std::int32_t expected;
};

void PrintTo(const QuantiseCase& c, std::ostream* os) { *os << c.name; }

class QuantiseTest : public ::testing::TestWithParam<QuantiseCase> {};

TEST_P(QuantiseTest, IsTheFormulasInteger) {
  const QuantiseCase& c = GetParam();
  Quantiser quantiser{c.encoding, Dither::kTpdf, c.seed};
  ASSERT_TRUE(quantiser.dithered());
  EXPECT_EQ(c.expected, quantiser.quantise(c.x));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, QuantiseTest,
    ::testing::Values(
        // Typical values: 3276.7 + 0.40 and -3276.7 - 0.45
        QuantiseCase{"S16Zero", Encoding::kS16, 0, 0.0, 0},
        QuantiseCase{"S16Tenth", Encoding::kS16, 0, 0.1, 3277},
        QuantiseCase{"S16MinusTenth", Encoding::kS16, 4, -0.1, -3277},
        QuantiseCase{"S16Seven", Encoding::kS16, 24, 0.7, 22938},
        QuantiseCase{"S24Tenth", Encoding::kS24, 0, 0.1, 838861},
        QuantiseCase{"S24MinusTenth", Encoding::kS24, 4, -0.1, -838861},
        QuantiseCase{"S24Seven", Encoding::kS24, 24, 0.7, 5872026},
        // Ties go to even: 2.5 to 2, 3.5 to 4, -2.5 to -2
        QuantiseCase{"S16TieDown", Encoding::kS16, 1, 0x1.3bfe8f679ecf4p-14, 2},
        QuantiseCase{"S16TieUp", Encoding::kS16, 1, 0x1.bbff8f699ed34p-14, 4},
        QuantiseCase{"S16NegativeTie", Encoding::kS16, 1,
                     -0x1.440670a26144cp-14, -2},
        QuantiseCase{"S24TieDown", Encoding::kS24, 1, 0x1.3bfc19e27833cp-22, 2},
        QuantiseCase{"S24TieUp", Encoding::kS24, 1, 0x1.bbfc1ae27835cp-22, 4},
        QuantiseCase{"S24NegativeTie", Encoding::kS24, 1,
                     -0x1.4403eb1d87d64p-22, -2},
        // Boundaries: full scale plus 0.80 is clamped to S; minus full
        // scale less 0.74 is -S - 1, which the format holds
        QuantiseCase{"S16ClampedAtTheTop", Encoding::kS16, 23, 1.0, 32767},
        QuantiseCase{"S16BottomOfTheRange", Encoding::kS16, 3, -1.0, -32768},
        QuantiseCase{"S24ClampedAtTheTop", Encoding::kS24, 23, 1.0, 8388607},
        QuantiseCase{"S24BottomOfTheRange", Encoding::kS24, 3, -1.0, -8388608}),
    param_name<QuantiseCase>);

// Only integer encodings with --dither tpdf quantise here; the others go to
// libsndfile's sf_write_double as before.
TEST(QuantiserTest, DithersIntegerEncodingsOnly) {
  struct Row {
    Encoding encoding;
    Dither dither;
    bool dithered;
  };
  for (const Row& row : {Row{Encoding::kS16, Dither::kTpdf, true},
                         Row{Encoding::kS24, Dither::kTpdf, true},
                         Row{Encoding::kF32, Dither::kTpdf, false},
                         Row{Encoding::kF64, Dither::kTpdf, false},
                         Row{Encoding::kS16, Dither::kNone, false},
                         Row{Encoding::kS24, Dither::kNone, false}}) {
    const Quantiser quantiser{row.encoding, row.dither, 0};
    EXPECT_EQ(row.dithered, quantiser.dithered())
        << static_cast<int>(row.encoding) << " "
        << static_cast<int>(row.dither);
  }
}

}  // namespace
