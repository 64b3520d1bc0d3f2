// SPDX-License-Identifier: MIT
// The block sine, every variant that this CPU can run on its own (AVX-512F,
// AVX2 with FMA, Advanced SIMD, none), against MPFR and against the scalar
// correctly_rounded_sin, bit for bit; the choice of variant; and
// ExactSynth's blocks against its own generate() sequence.
//
// Expected sines are MPFR's, rounded to nearest at 53 bits (mpfr_oracle.h),
// or the committed hard cases' bits (MPFR's too); a scaled sample is MPFR's
// sine times the amplitude, rounded once more, as the oscillator defines it.
//
// SYNTH_TEST_EXPECT_SIMD, where set, names the variant that the library
// must have chosen (CI sets it under qemu's CPU models and with SYNTH_SIMD).
#include "correct_sine_vector.h"

#include <gtest/gtest.h>
#include <synth/synth.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "correct_sine.h"
#include "hard_cases.h"
#include "mpfr_oracle.h"
#include "sine_variants.h"
#include "test_support.h"

// correct_sine_vector.h says whether the build has the x86-64 variants.
#if SYNTH_SINE_X86_VARIANTS
#include <cpuid.h>
#endif

namespace synth_detail {
// ctest lists a variant by its name, not by its bytes.
inline void PrintTo(SineVariant variant, std::ostream* out) {
  *out << sine_variant_name(variant);
}
}  // namespace synth_detail

namespace {

using synth_detail::SineVariant;
using synth_test::bits_of;
using synth_test::from_bits;
using synth_test::kTwoPi;
using synth_test::mpfr_sin;
using synth_test::Random;

#if SYNTH_TEST_REDUCED_SAMPLE
constexpr std::size_t kScaleDown = 20;
#else
constexpr std::size_t kScaleDown = 1;
#endif

constexpr SineVariant kVariants[] = {SineVariant::kNone, SineVariant::kAvx2,
                                     SineVariant::kAvx512, SineVariant::kNeon};

// Runs the variant over `phases` placed at `offset` doubles into a buffer
// with guard values around them, checks that the guards are untouched, and
// returns the results.
std::vector<double> run_variant(SineVariant variant,
                                const std::vector<double>& phases,
                                std::size_t offset, double amplitude) {
  constexpr double kGuard = 1234.5;
  std::vector<double> buffer(phases.size() + offset + 8, kGuard);
  std::copy(phases.begin(), phases.end(),
            buffer.begin() + static_cast<std::ptrdiff_t>(offset));
  EXPECT_TRUE(synth_detail::correctly_rounded_sin_scaled_variant(
      variant, buffer.data() + offset, static_cast<std::int32_t>(phases.size()),
      amplitude));
  for (std::size_t j = 0; j < buffer.size(); ++j) {
    if (j < offset || j >= offset + phases.size()) {
      EXPECT_EQ(bits_of(kGuard), bits_of(buffer[j])) << "guard at " << j;
    }
  }
  return {buffer.begin() + static_cast<std::ptrdiff_t>(offset),
          buffer.begin() + static_cast<std::ptrdiff_t>(offset + phases.size())};
}

class EachVariant : public ::testing::TestWithParam<SineVariant> {
 protected:
  void SetUp() override {
    if (!synth_detail::sine_variant_available(GetParam())) {
      GTEST_SKIP() << synth_detail::sine_variant_name(GetParam())
                   << " is not available on this CPU or in this build";
    }
  }

  // Every phase through the variant, at an offset that leaves the block
  // misaligned for every vector width, against MPFR and the scalar path.
  void expect_mpfr_bits(const std::vector<double>& phases,
                        double amplitude = 1.0) {
    const std::vector<double> actual =
        run_variant(GetParam(), phases, 3, amplitude);
    std::size_t mismatches = 0;
    for (std::size_t j = 0; j < phases.size(); ++j) {
      const double x = phases[j];
      const double expected = in_domain(x)
                                  ? mpfr_sin(x) * amplitude
                                  : std::numeric_limits<double>::quiet_NaN();
      const double scalar = synth_detail::correctly_rounded_sin(x) * amplitude;
      const bool same = std::isnan(expected)
                            ? std::isnan(actual[j])
                            : bits_of(expected) == bits_of(actual[j]);
      const bool same_as_scalar = bits_of(scalar) == bits_of(actual[j]);
      if ((!same || !same_as_scalar) && ++mismatches <= 10) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "sin(%a) * %a: MPFR 0x%016llx, scalar 0x%016llx, got "
                      "0x%016llx",
                      x, amplitude,
                      static_cast<unsigned long long>(bits_of(expected)),
                      static_cast<unsigned long long>(bits_of(scalar)),
                      static_cast<unsigned long long>(bits_of(actual[j])));
        ADD_FAILURE() << line;
      }
    }
    EXPECT_EQ(0U, mismatches) << "of " << phases.size() << " phases";
  }

  static bool in_domain(double x) { return !(std::fabs(x) > kTwoPi); }
};

TEST_P(EachVariant, UniformPhasesAndAmplitudes) {
  Random random{0x5157};
  std::vector<double> phases(1'000'000 / kScaleDown);
  for (double& x : phases) {
    x = (2.0 * random.unit() - 1.0) * kTwoPi;
  }
  expect_mpfr_bits(phases);
  expect_mpfr_bits(phases, 0.3);
  expect_mpfr_bits(phases, 0.0);
}

// A block of one hard phase (what a block at frequency 0 holds): every lane
// gets it, and its negation.
TEST_P(EachVariant, CommittedHardCasesInEveryLane) {
  std::size_t failures = 0;
  for (const synth_test::HardCase& c : synth_test::kHardCases) {
    for (const std::uint64_t sign :
         {std::uint64_t{0}, std::uint64_t{1} << 63U}) {
      const std::vector<double> phases(19, from_bits(c.input ^ sign));
      for (const double y : run_variant(GetParam(), phases, 1, 1.0)) {
        if (bits_of(y) != (c.expected ^ sign) && ++failures <= 10) {
          ADD_FAILURE() << "hard case 0x" << std::hex << (c.input ^ sign);
        }
      }
    }
  }
  EXPECT_EQ(0U, failures);
}

// Within 2^16 ulps of every multiple of π/2 in the domain, where the
// reduction cancels most.
TEST_P(EachVariant, NearMultiplesOfHalfPi) {
  std::vector<double> phases;
  for (int k = -3; k <= 3; ++k) {
    if (k == 0) {
      continue;
    }
    const double centre = k * 1.5707963267948966;
    const std::uint64_t c = bits_of(centre);
    for (std::uint64_t d = 0; d < (1U << 16U) / kScaleDown; ++d) {
      phases.push_back(from_bits(c + d));
      phases.push_back(from_bits(c - d));
    }
  }
  phases.push_back(kTwoPi);
  phases.push_back(-kTwoPi);
  expect_mpfr_bits(phases);
}

// Tiny phases, from the smallest subnormal up across the fast path's lower
// end 2^-26, both signs, and the zeros.
TEST_P(EachVariant, TinyPhasesAndZeros) {
  std::vector<double> phases{0.0, -0.0};
  Random random{77};
  for (int e = -1074; e <= -10; ++e) {
    for (int j = 0; j < 40; ++j) {
      const double x = std::ldexp(1.0 + random.unit(), e);
      phases.push_back(x);
      phases.push_back(-x);
    }
  }
  expect_mpfr_bits(phases);
}

// NaN, the infinities and phases beyond the domain give a NaN, in any lane,
// beside ordinary phases.
TEST_P(EachVariant, NanInfinityAndOutOfDomain) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> phases;
  for (const double odd :
       {nan, -nan, inf, -inf, std::nextafter(kTwoPi, 7.0), 7.0, -1e300}) {
    for (std::size_t at = 0; at < 9; ++at) {
      for (std::size_t j = 0; j < 9; ++j) {
        phases.push_back(j == at ? odd : 0.1 * static_cast<double>(j + 1));
      }
    }
  }
  expect_mpfr_bits(phases);
}

// Every block length from 0 to 70 at every start within 8 doubles, and long
// blocks: the tails and the vector loop meet at every place.
TEST_P(EachVariant, EveryLengthAndOffset) {
  Random random{4242};
  std::vector<double> pool(70);
  for (double& x : pool) {
    x = (2.0 * random.unit() - 1.0) * kTwoPi;
  }
  for (std::size_t length = 0; length <= 70; ++length) {
    const std::vector<double> phases(
        pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(length));
    for (std::size_t offset = 0; offset < 8; ++offset) {
      const std::vector<double> actual =
          run_variant(GetParam(), phases, offset, 0.5);
      for (std::size_t j = 0; j < length; ++j) {
        EXPECT_EQ(bits_of(mpfr_sin(phases[j]) * 0.5), bits_of(actual[j]))
            << "length " << length << ", offset " << offset << ", index " << j;
      }
    }
  }
  std::vector<double> long_block(100'003);
  for (double& x : long_block) {
    x = (2.0 * random.unit() - 1.0) * kTwoPi;
  }
  expect_mpfr_bits(long_block, 0.75);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, EachVariant, ::testing::ValuesIn(kVariants),
    [](const ::testing::TestParamInfo<SineVariant>& variant) {
      return std::string{synth_detail::sine_variant_name(variant.param)};
    });

// A variant that the CPU or the build lacks is refused and touches nothing.
TEST(SineVariants, UnavailableVariantIsRefused) {
  for (const SineVariant variant : kVariants) {
    if (synth_detail::sine_variant_available(variant)) {
      continue;
    }
    double x[4] = {0.5, 0.5, 0.5, 0.5};
    EXPECT_FALSE(
        synth_detail::correctly_rounded_sin_scaled_variant(variant, x, 4, 1.0));
    for (const double value : x) {
      EXPECT_EQ(0.5, value);
    }
  }
  EXPECT_TRUE(synth_detail::sine_variant_available(SineVariant::kNone));
}

// The chosen variant: the one that SYNTH_TEST_EXPECT_SIMD names where it is
// set; in any case one that is available, and the one SYNTH_SIMD asks for
// where that is available.
TEST(SineVariants, ChosenVariantIsAvailableAndAsExpected) {
  const SineVariant chosen = synth_detail::chosen_sine_variant();
  const std::string name = synth_detail::sine_variant_name(chosen);
  std::printf("block sine variant: %s\n", name.c_str());
  EXPECT_TRUE(synth_detail::sine_variant_available(chosen));
  const char* expected = std::getenv("SYNTH_TEST_EXPECT_SIMD");
  if (expected != nullptr) {
    EXPECT_EQ(std::string{expected}, name);
  }
  const char* wanted = std::getenv("SYNTH_SIMD");
  if (wanted != nullptr) {
    for (const SineVariant variant : kVariants) {
      if (std::string{wanted} == synth_detail::sine_variant_name(variant) &&
          synth_detail::sine_variant_available(variant)) {
        EXPECT_EQ(variant, chosen);
      }
    }
  }
}

#if SYNTH_SINE_X86_VARIANTS
// The widest variant that this x86-64 CPU runs, read here with the CPUID
// instruction and XGETBV, bit by bit from Intel's manual, not through the
// compiler's __builtin_cpu_supports that the library asks: AVX-512F and FMA
// give "avx512", AVX2 and FMA "avx2", anything less "none". A feature
// counts only where the system saves its registers (XCR0: SSE and AVX state
// for the AVX2 row, the opmask and upper ZMM state as well for AVX-512).
// qemu-user emulates both instructions for the CPU model it is given, so
// this holds under qemu too, where /proc/cpuinfo would be the host's.
SineVariant widest_variant_of_this_cpu() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
    return SineVariant::kNone;
  }
  const bool fma = ((ecx >> 12U) & 1U) != 0;
  const bool osxsave = ((ecx >> 27U) & 1U) != 0;
  const bool avx = ((ecx >> 28U) & 1U) != 0;
  if (!osxsave || !avx || !fma) {
    return SineVariant::kNone;
  }
  unsigned xcr0 = 0;
  unsigned xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0U));
  constexpr unsigned kSseAvxState = 0x6U;
  constexpr unsigned kAvx512State = 0xe0U;
  if ((xcr0 & kSseAvxState) != kSseAvxState ||
      __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
    return SineVariant::kNone;
  }
  const bool avx2 = ((ebx >> 5U) & 1U) != 0;
  const bool avx512f = ((ebx >> 16U) & 1U) != 0;
  if (avx512f && (xcr0 & kAvx512State) == kAvx512State) {
    return SineVariant::kAvx512;
  }
  return avx2 ? SineVariant::kAvx2 : SineVariant::kNone;
}
#elif SYNTH_SINE_NEON_VARIANT
// Every 64-bit Arm CPU has Advanced SIMD.
SineVariant widest_variant_of_this_cpu() { return SineVariant::kNeon; }
#else
// The target has the scalar sine alone.
SineVariant widest_variant_of_this_cpu() { return SineVariant::kNone; }
#endif

// Without SYNTH_SIMD the library chooses the widest variant that the CPU
// has, as the CPU itself reports it (above). CI runs this natively and
// under qemu's CPU models without AVX-512 and without AVX2.
TEST(SineVariants, DefaultIsTheWidestThisCpuHas) {
  if (std::getenv("SYNTH_SIMD") != nullptr) {
    GTEST_SKIP() << "SYNTH_SIMD is set: the variant is the one it names";
  }
  EXPECT_EQ(widest_variant_of_this_cpu(), synth_detail::chosen_sine_variant());
}

// ExactSynth's blocks, with whatever variant was chosen, are its generate()
// sequence bit for bit (whose sines the tests above and the scalar suites
// check against MPFR), for every length up to 70 and every start of `out`
// within 8 doubles, and its samples are MPFR's.
TEST(ExactSynthBlocks, SameBitsAsGenerateAtEveryLengthAndOffset) {
  for (std::int32_t length = 0; length <= 70; ++length) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      ExactSynth block_synth{440.0, 0.5, 48000};
      ExactSynth sample_synth{440.0, 0.5, 48000};
      synth_test::MpfrReference reference{440.0, 0.5, 48000};
      std::vector<double> buffer(static_cast<std::size_t>(length) + offset);
      // Three blocks in a row, so that the phase wraps within one.
      for (int b = 0; b < 3; ++b) {
        block_synth.continue_buffer(buffer.data() + offset, length);
        for (std::int32_t k = 0; k < length; ++k) {
          const double sample = sample_synth.generate();
          const double actual = buffer[offset + static_cast<std::size_t>(k)];
          ASSERT_EQ(bits_of(sample), bits_of(actual))
              << "length " << length << ", offset " << offset;
          ASSERT_EQ(bits_of(reference.step()), bits_of(actual));
        }
      }
      EXPECT_EQ(bits_of(sample_synth.phase), bits_of(block_synth.phase));
    }
  }
}

// At frequency 0 a block holds one phase: a hard one goes to every lane.
TEST(ExactSynthBlocks, HardPhaseHeldByFrequencyZero) {
  for (const synth_test::HardCase& c : synth_test::kHardCases) {
    const double phase = from_bits(c.input);
    if (!(std::fabs(phase) < kTwoPi)) {
      continue;
    }
    ExactSynth synth{0.0, 1.0, 48000};
    synth.phase = phase;
    double block[37];
    synth.continue_buffer(block, 37);
    for (const double y : block) {
      ASSERT_EQ(c.expected, bits_of(y)) << std::hex << c.input;
    }
  }
}

// Blocks whose phase leaves the turn, or is not finite, somewhere inside a
// vector of phases: the block loop forms a vector's phases on the
// assumption that none leaves, and must notice every way in which one does.
struct LeavingCase {
  const char* name;
  double frequency;
  std::uint32_t rate;
  double phase;
};

void PrintTo(const LeavingCase& c, std::ostream* out) { *out << c.name; }

class PhasesLeavingTheTurn : public ::testing::TestWithParam<LeavingCase> {};

// Blocks of 61 samples (not a multiple of any vector width), four in a row,
// against generate() one sample at a time, bit for bit, and the phase
// after each block.
TEST_P(PhasesLeavingTheTurn, BlocksAreTheGenerateSequence) {
  const LeavingCase& c = GetParam();
  constexpr std::int32_t kLength = 61;
  const double step = (c.frequency * kTwoPi) / static_cast<double>(c.rate);
  // The phase leaves the turn after the first few steps at each of the
  // first sixteen sample positions of the block in turn.
  for (int position = 0; position < 16; ++position) {
    ExactSynth block_synth{c.frequency, 0.5, c.rate};
    block_synth.phase = c.phase - position * step;
    ExactSynth sample_synth = block_synth;
    double block[kLength];
    for (int b = 0; b < 4; ++b) {
      block_synth.continue_buffer(block, kLength);
      for (const double actual : block) {
        ASSERT_EQ(bits_of(sample_synth.generate()), bits_of(actual))
            << c.name << ", position " << position << ", block " << b;
      }
      ASSERT_EQ(bits_of(sample_synth.phase), bits_of(block_synth.phase))
          << c.name << ", position " << position << ", block " << b;
    }
  }
}

// The phases: just below one turn (the next sum reaches it), exactly ±RN(2π)
// (wrap gives ±0), far outside (fmod's reduction), and not finite; the
// increments: the usual one, negative, one above half the rate, a whole turn
// (every sum lands on the turn or beyond) and a tiny one.
constexpr LeavingCase kLeavingCases[] = {
    {"below the turn", 440.0, 48000, 6.28},
    {"below minus the turn", -440.0, 48000, -6.28},
    {"exactly the turn", 440.0, 48000, kTwoPi},
    {"exactly minus the turn", 440.0, 48000, -kTwoPi},
    {"far outside", 440.0, 48000, 1e300},
    {"step above half a turn", 30000.0, 48000, 1.0},
    {"step of a whole turn", 48000.0, 48000, 0.5},
    {"tiny step", 1e-3, 48000, 6.283185307179},
    {"infinite", 440.0, 48000, std::numeric_limits<double>::infinity()},
    {"NaN", 440.0, 48000, std::numeric_limits<double>::quiet_NaN()},
};

INSTANTIATE_TEST_SUITE_P(
    ExactSynthBlocks, PhasesLeavingTheTurn, ::testing::ValuesIn(kLeavingCases),
    [](const ::testing::TestParamInfo<LeavingCase>& param) {
      std::string name = param.param.name;
      for (char& ch : name) {
        if (ch == ' ') {
          ch = '_';
        }
      }
      return name;
    });

}  // namespace
