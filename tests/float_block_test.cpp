// SPDX-License-Identifier: MIT
// The float blocks of Synth and ExactSynth: generate_buffer(float*, n) and
// continue_buffer(float*, n).
//
// Where the expected values come from:
// - The contract: each float is the double that the double call writes,
//   converted with static_cast<float> in this file, and every field ends as
//   that call leaves it. The double blocks themselves are checked against
//   std::sin and MPFR by the oscillator's and the variants' own suites.
// - For ExactSynth, MPFR alone: the double sample as the oscillator defines
//   it with MPFR's correctly rounded sine (mpfr_oracle.h's MpfrReference),
//   rounded to float by MPFR too, at 24 bits in float's exponent range, so
//   that neither the sine nor the conversion is the code under test.
// - Under flush-to-zero, the same conversion made by this file under the
//   same mode, and ±0 where the double lies below float's least normal.
//
// The public calls take the variant that the library chose (ctest runs
// them again with SYNTH_SIMD naming each); the table of variants' rows are
// also called one by one, every row that this CPU runs, the scalar one with
// and without FMA included.
#include <gtest/gtest.h>
#include <synth/synth.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "flush_modes.h"
#include "guarded_block.h"
#include "hard_cases.h"
#include "sine_variants.h"
#include "test_support.h"
#include "variant_rows.h"

#if SYNTH_TEST_HAVE_MPFR
#include <mpfr.h>

#include "mpfr_oracle.h"
#endif

namespace {

using synth_test::bits_of;
using synth_test::from_bits;
using synth_test::kTwoPi;

std::uint32_t float_bits(float x) {
  std::uint32_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// One oscillator's settings and starting phase.
struct Setting {
  const char* name;
  double frequency;
  double amplitude;
  std::uint32_t rate;
  double phase;
};

void PrintTo(const Setting& s, std::ostream* out) { *out << s.name; }

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// The committed hard case that the table below holds at frequency 0: the
// first inside the turn, so that every lane of every block gets it.
double first_hard_phase() {
  for (const synth_test::HardCase& c : synth_test::kHardCases) {
    const double phase = from_bits(c.input);
    if (std::fabs(phase) < kTwoPi && std::fabs(phase) > 0x1p-26) {
      return phase;
    }
  }
  return 1.0;
}

// Settings given to the constructor, which stores them unclamped, so that
// amplitudes above 1 reach the conversion too.
const Setting kSettings[] = {
    // Typical tones.
    {"concert_A", 440.0, 0.5, 48000, 0.0},
    {"full_scale_near_half_the_rate", 23999.0, 1.0, 48000, 0.0},
    {"slow_tone_starting_below_the_turn", 0.1, 0.75, 8000, 6.28},
    {"negative_frequency", -440.0, 0.5, 44100, -1.0},
    {"step_of_a_whole_turn", 48000.0, 0.5, 48000, 0.5},
    {"hard_phase_at_frequency_zero", 0.0, 1.0, 48000, first_hard_phase()},
    // Zeros and signs.
    {"silence", 440.0, 0.0, 48000, 1.0},
    {"negative_zero_amplitude", 440.0, -0.0, 48000, 1.0},
    // Floats below the least normal float (2^-126), kept as subnormals,
    // and below the least subnormal (2^-149), which round to 0 or to it.
    {"subnormal_floats", 440.0, 1e-40, 48000, 0.0},
    {"around_the_least_subnormal_float", 440.0, 0x1.8p-149, 48000, 0.0},
    // Beyond the largest float: infinities, and the midpoint between
    // FLT_MAX and 2^128, from which a float overflows.
    {"beyond_the_largest_float", 440.0, 1e39, 48000, 0.0},
    {"at_the_overflow_midpoint", 440.0, 0x1.ffffffp127, 48000, 0.0},
    // Phases that leave the turn or are not finite.
    {"phase_far_outside_the_turn", 440.0, 0.5, 48000, 1e300},
    {"infinite_phase", 440.0, 0.5, 48000, kInfinity},
    {"nan_phase", 440.0, 0.5, 48000, kNan},
    {"nan_amplitude", 440.0, kNan, 48000, 0.0},
};

// A source of double blocks and float blocks that are to agree: two copies
// of one state, one rendering doubles and one floats. restart: the block
// starts at phase 0.0 (generate_buffer) rather than going on.
template <class Oscillator>
class RecordPair {
 public:
  explicit RecordPair(const Setting& s)
      : doubles_{s.frequency, s.amplitude, s.rate},
        floats_{s.frequency, s.amplitude, s.rate} {
    doubles_.phase = s.phase;
    floats_.phase = s.phase;
  }
  void render(double* out, std::int32_t length, bool restart) {
    if (restart) {
      doubles_.generate_buffer(out, length);
    } else {
      doubles_.continue_buffer(out, length);
    }
  }
  void render(float* out, std::int32_t length, bool restart) {
    if (restart) {
      floats_.generate_buffer(out, length);
    } else {
      floats_.continue_buffer(out, length);
    }
  }
  // Every field, bit for bit.
  void expect_same_state(const std::string& where) const {
    EXPECT_EQ(bits_of(doubles_.phase), bits_of(floats_.phase)) << where;
    EXPECT_EQ(bits_of(doubles_.frequency), bits_of(floats_.frequency)) << where;
    EXPECT_EQ(bits_of(doubles_.amplitude), bits_of(floats_.amplitude)) << where;
    EXPECT_EQ(doubles_.sample_rate, floats_.sample_rate) << where;
  }

 private:
  Oscillator doubles_;
  Oscillator floats_;
};

// The same for one row of the table of variants, called directly: its
// render and render_float entry points, with the phase as their state.
class RowPair {
 public:
  RowPair(const synth_detail::SineVariantRow& row, const Setting& s)
      : row_{row}, setting_{s}, double_phase_{s.phase}, float_phase_{s.phase} {}
  void render(double* out, std::int32_t length, bool restart) {
    if (restart) {
      double_phase_ = 0.0;
    }
    row_.render(double_phase_, out, length, setting_.frequency,
                static_cast<double>(setting_.rate), setting_.amplitude);
  }
  void render(float* out, std::int32_t length, bool restart) {
    if (restart) {
      float_phase_ = 0.0;
    }
    row_.render_float(float_phase_, out, length, setting_.frequency,
                      static_cast<double>(setting_.rate), setting_.amplitude);
  }
  void expect_same_state(const std::string& where) const {
    EXPECT_EQ(bits_of(double_phase_), bits_of(float_phase_)) << where;
  }

 private:
  const synth_detail::SineVariantRow& row_;
  Setting setting_;
  double double_phase_;
  double float_phase_;
};

// What no block call writes, on both sides of the floats.
constexpr float kGuard = 1234.5F;

// Four blocks of `length` in a row from the setting (on, on, restarting,
// on), into doubles and floats at `offset`: each float is the double
// converted, bit for bit, the guards stay, and the states agree after each.
template <class Pair, class MakePair>
void expect_rounded_doubles(const Setting& s, MakePair make_pair,
                            std::size_t length, std::size_t offset) {
  Pair pair = make_pair(s);
  std::vector<double> doubles(length);
  synth_test::GuardedBlock<float> floats{length, offset, kGuard};
  const auto n = static_cast<std::int32_t>(length);
  for (int b = 0; b < 4; ++b) {
    const bool restart = b == 2;
    const std::string where =
        std::string{s.name} + ", length " + std::to_string(length) +
        ", offset " + std::to_string(offset) + ", block " + std::to_string(b);
    pair.render(doubles.data(), n, restart);
    pair.render(floats.data(), n, restart);
    for (std::size_t k = 0; k < length; ++k) {
      ASSERT_EQ(float_bits(static_cast<float>(doubles[k])),
                float_bits(floats[k]))
          << where << ", index " << k;
    }
    floats.expect_guards_intact(where);
    pair.expect_same_state(where);
  }
}

// Every length from 0 to 70 at every alignment, and a few long blocks.
template <class Pair, class MakePair>
void expect_rounded_doubles_everywhere(const Setting& s, MakePair make_pair) {
  for (std::size_t length = 0; length <= 70; ++length) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      expect_rounded_doubles<Pair>(s, make_pair, length, offset);
    }
  }
  for (const std::size_t length : {std::size_t{1000}, std::size_t{4099}}) {
    expect_rounded_doubles<Pair>(s, make_pair, length, 3);
  }
}

class FloatBlocks : public ::testing::TestWithParam<Setting> {};

TEST_P(FloatBlocks, SynthIsItsDoubleBlockRounded) {
  expect_rounded_doubles_everywhere<RecordPair<Synth>>(
      GetParam(), [](const Setting& s) { return RecordPair<Synth>{s}; });
}

TEST_P(FloatBlocks, ExactSynthIsItsDoubleBlockRounded) {
  expect_rounded_doubles_everywhere<RecordPair<ExactSynth>>(
      GetParam(), [](const Setting& s) { return RecordPair<ExactSynth>{s}; });
}

INSTANTIATE_TEST_SUITE_P(Settings, FloatBlocks, ::testing::ValuesIn(kSettings),
                         synth_test::param_name<Setting>);

// Every row of the table of variants that this CPU runs, called directly.
class FloatBlockRows : public synth_test::VariantRowTest {};

TEST_P(FloatBlockRows, EachRowIsItsDoubleBlockRounded) {
  const synth_detail::SineVariantRow& row = tested_row();
  for (const Setting& s : kSettings) {
    expect_rounded_doubles_everywhere<RowPair>(s,
                                               [&row](const Setting& setting) {
                                                 return RowPair{row, setting};
                                               });
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, FloatBlockRows,
                         ::testing::Range(std::size_t{0},
                                          synth_test::variant_row_count()),
                         synth_test::variant_row_name);

#if SYNTH_TEST_HAVE_MPFR
// The float nearest to d, ties to even, as IEEE 754 binary32 rounds it,
// made by MPFR: 24 bits in float's exponent range (MPFR's significands lie
// in [1/2, 1), so emin -148 is the least subnormal 2^-149 and emax 128 the
// overflow threshold), with mpfr_subnormalize rounding a tiny result to the
// subnormal grid from the first rounding's ternary value, so without a
// second rounding error. A NaN gives a NaN (the NaN's bits are left to the
// comparison with the double block above).
float mpfr_float_of(double d) {
  const mpfr_exp_t old_emin = mpfr_get_emin();
  const mpfr_exp_t old_emax = mpfr_get_emax();
  mpfr_set_emin(-148);
  mpfr_set_emax(128);
  mpfr_t x;
  mpfr_init2(x, 24);
  int ternary = mpfr_set_d(x, d, MPFR_RNDN);
  ternary = mpfr_check_range(x, ternary, MPFR_RNDN);
  mpfr_subnormalize(x, ternary, MPFR_RNDN);
  const float f = mpfr_get_flt(x, MPFR_RNDN);  // exact now
  mpfr_clear(x);
  mpfr_set_emin(old_emin);
  mpfr_set_emax(old_emax);
  return f;
}

// The rounding itself against values whose nearest float is known by
// construction: floats, midpoints between neighbours (ties to even), a
// double just off a midpoint, the subnormal grid, and overflow.
TEST(FloatBlocksOracle, MpfrRoundsToTheNearestFloat) {
  const struct {
    double d;
    float expected;
  } cases[] = {
      {1.0, 1.0F},
      {1.0 + 0x1p-24, 1.0F},                       // tie, to even
      {1.0 + 0x3p-24, 1.0F + 0x1p-22F},            // tie, to even (up)
      {1.0 + 0x1p-24 + 0x1p-52, 1.0F + 0x1p-23F},  // just above the tie
      {-0.5 - 0x1p-25 - 0x1p-53, -0.5F - 0x1p-24F},
      {0x1p-149, 0x1p-149F},
      {0x1p-150, 0.0F},              // tie with 0, to even
      {0x1.8p-149, 0x1p-148F},       // tie, to even
      {0x1.000001p-150, 0x1p-149F},  // above the tie with 0
      {-0x1p-151, -0.0F},            // sign kept
      {0x1.fffffep127, FLT_MAX},
      {0x1.ffffffp127, std::numeric_limits<float>::infinity()},  // tie
      {0x1.fffffefffffffp127, FLT_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_bits(c.expected), float_bits(mpfr_float_of(c.d)))
        << std::hexfloat << c.d;
  }
}

// ExactSynth's float blocks against MPFR: blocks of several lengths in a
// row, each float the MPFR float of MPFR's sample, for every setting of the
// table.
TEST_P(FloatBlocks, ExactSynthIsMpfrsSampleRoundedToFloat) {
  const Setting& s = GetParam();
  ExactSynth synth{s.frequency, s.amplitude, s.rate};
  synth.phase = s.phase;
  synth_test::MpfrReference reference{s.frequency, s.amplitude, s.rate};
  reference.phase = s.phase;
  std::vector<float> block(4096);
  std::size_t index = 0;
  for (const std::int32_t length : {64, 1, 4096, 7, 70, 480, 3}) {
    synth.continue_buffer(block.data(), length);
    for (std::int32_t k = 0; k < length; ++k, ++index) {
      const float expected = mpfr_float_of(reference.step());
      const float actual = block[static_cast<std::size_t>(k)];
      if (std::isnan(expected)) {
        ASSERT_TRUE(std::isnan(actual)) << s.name << ", sample " << index;
      } else {
        ASSERT_EQ(float_bits(expected), float_bits(actual))
            << s.name << ", sample " << index;
      }
    }
  }
  EXPECT_EQ(bits_of(reference.phase), bits_of(synth.phase));
}
#endif

#if SYNTH_TEST_HAVE_FLUSH_MODES
// Floats below the least normal float, 2^-126: amplitudes of 2^-120
// (samples near the zero crossings) and 10^-40 (every sample).
const Setting kTinySettings[] = {
    {"crossings_below_float_normals", 440.0, 0x1p-120, 48000, 0.0},
    {"all_below_float_normals", 440.0, 1e-40, 48000, 0.0},
};

// A double and a float block of `length` from the setting, with Oscillator.
template <class Oscillator>
void render_both(const Setting& s, std::vector<double>& doubles,
                 std::vector<float>& floats) {
  Oscillator d{s.frequency, s.amplitude, s.rate};
  Oscillator f = d;
  d.continue_buffer(doubles.data(), static_cast<std::int32_t>(doubles.size()));
  f.continue_buffer(floats.data(), static_cast<std::int32_t>(floats.size()));
}

// static_cast<float> of each double, out of line, so that it runs where it
// is called, under the mode of the caller.
__attribute__((noinline)) std::vector<float> converted(
    const std::vector<double>& doubles) {
  std::vector<float> floats;
  for (const double d : doubles) {
    floats.push_back(static_cast<float>(d));
  }
  return floats;
}

template <class Oscillator>
void expect_flush_behaviour(const Setting& s) {
  constexpr std::size_t kLength = 4099;
  std::vector<double> plain_doubles(kLength);
  std::vector<float> plain(kLength);
  render_both<Oscillator>(s, plain_doubles, plain);
  std::vector<double> flushed_doubles(kLength);
  std::vector<float> flushed(kLength);
  std::vector<float> flushed_conversion;
  bool modes_take_effect = false;
  {
    const synth_test::FlushToZero mode;
    modes_take_effect = synth_test::flushes();
    render_both<Oscillator>(s, flushed_doubles, flushed);
    flushed_conversion = converted(flushed_doubles);
  }
  // The doubles are normal here: no mode changes them.
  ASSERT_EQ(plain_doubles, flushed_doubles) << s.name;
  std::size_t subnormal = 0;
  for (std::size_t k = 0; k < kLength; ++k) {
    const float rounded = static_cast<float>(plain_doubles[k]);
    // Without the modes the library flushes nothing itself.
    ASSERT_EQ(float_bits(rounded), float_bits(plain[k])) << s.name << k;
    // Under them the float is what the caller's own conversion gives.
    ASSERT_EQ(float_bits(flushed_conversion[k]), float_bits(flushed[k]))
        << s.name << ", index " << k;
    if (std::fabs(rounded) < FLT_MIN && rounded != 0.0F) {
      ++subnormal;
      if (modes_take_effect) {
        ASSERT_EQ(float_bits(std::signbit(rounded) ? -0.0F : 0.0F),
                  float_bits(flushed[k]))
            << s.name << ", index " << k;
      }
    } else {
      ASSERT_EQ(float_bits(rounded), float_bits(flushed[k]))
          << s.name << ", index " << k;
    }
  }
  EXPECT_GT(subnormal, 0U) << s.name << ": no subnormal float was tested";
}

class FloatBlocksFlushModes : public ::testing::TestWithParam<Setting> {};

// A subnormal float is kept unless the caller set flush-to-zero; then the
// CPU flushes it in the conversion, scalar and vector alike, to ±0 with the
// sign of the double; every other float is unchanged.
TEST_P(FloatBlocksFlushModes, OnlyTheCallersModeFlushesSubnormalFloats) {
  expect_flush_behaviour<Synth>(GetParam());
  expect_flush_behaviour<ExactSynth>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Settings, FloatBlocksFlushModes,
                         ::testing::ValuesIn(kTinySettings),
                         synth_test::param_name<Setting>);
#endif

}  // namespace
