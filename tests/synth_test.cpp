// SPDX-License-Identifier: MIT
// Tests of the oscillator: of Synth, and, in the build with
// SYNTH_TEST_EXACT, of ExactSynth (test_support.h's Oscillator).
//
// Where a result is exact by design, it is compared bit for bit. Expected
// samples are computed at run time by `Reference` below, which is the
// oscillator's step written out plainly from its definition with std::fmod
// and reference_sin(), or by evaluating a closed formula. reference_sin()
// (test_support.h) is std::sin for Synth, its input passed through opaque()
// so that the compiler cannot fold a std::sin of a constant at compile time:
// it would do so with a different, correctly rounded method, while the C
// library picks its own build of sin by CPU at load time, and the two differ
// in the last place now and then. For ExactSynth it is MPFR's correctly
// rounded sine. No sine result is committed.
#include <gtest/gtest.h>
#include <synth/synth.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using synth_test::bits_of;
using synth_test::kTwoPi;
using synth_test::opaque;
using synth_test::Oscillator;
using synth_test::param_name;
using synth_test::reference_sin;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDenormMin = std::numeric_limits<double>::denorm_min();
constexpr std::uint32_t kMaxRate = std::numeric_limits<std::uint32_t>::max();

// Two doubles are the same sample when their bits are equal, so +0.0 and
// -0.0 differ. Every NaN counts as one value: IEEE 754 leaves open which
// payload a NaN result carries, and a compiler may swap the operands of a
// commutative operation, which changes which NaN propagates.
::testing::AssertionResult SameSample(const char* expected_expr,
                                      const char* actual_expr, double expected,
                                      double actual) {
  if ((std::isnan(expected) && std::isnan(actual)) ||
      bits_of(expected) == bits_of(actual)) {
    return ::testing::AssertionSuccess();
  }
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%a (0x%016llx) vs %a (0x%016llx)",
                expected, static_cast<unsigned long long>(bits_of(expected)),
                actual, static_cast<unsigned long long>(bits_of(actual)));
  return ::testing::AssertionFailure()
         << expected_expr << " and " << actual_expr
         << " are not the same double: " << buffer;
}

#define EXPECT_SAME(expected, actual) \
  EXPECT_PRED_FORMAT2(SameSample, expected, actual)
#define ASSERT_SAME(expected, actual) \
  ASSERT_PRED_FORMAT2(SameSample, expected, actual)

// The oscillator's step, written from its definition: wrap the phase with
// fmod, take the reference sine times the amplitude, then advance the phase by
// (frequency * 2π) / rate, each operation rounded in that order.
struct Reference {
  double frequency;
  double amplitude;
  std::uint32_t rate;
  double phase = 0.0;

  double step() {
    phase = std::fmod(phase, kTwoPi);
    const double sample = reference_sin(phase) * amplitude;
    const double product = frequency * kTwoPi;
    const double increment = product / static_cast<double>(rate);
    phase = phase + increment;
    return sample;
  }
};

Reference reference_for(const Oscillator& synth) {
  return Reference{opaque(synth.frequency), opaque(synth.amplitude),
                   synth.sample_rate, opaque(synth.phase)};
}

std::vector<double> render(Oscillator& synth, std::int32_t length) {
  std::vector<double> block(static_cast<std::size_t>(length));
  synth.generate_buffer(block.data(), length);
  return block;
}

// ---------------------------------------------------------------------------
// Creation

TEST(SynthTest, CreationStoresValuesUnclampedAndPhaseZero) {
  const Oscillator synth{-3.0, 7.5, 11};
  EXPECT_SAME(-3.0, synth.frequency);
  EXPECT_SAME(7.5, synth.amplitude);
  EXPECT_EQ(11U, synth.sample_rate);
  EXPECT_SAME(0.0, synth.phase);
}

// ---------------------------------------------------------------------------
// Cases of the parameterized tests below.

// The oscillator's three creation values.
struct Settings {
  std::string name;
  double frequency;
  double amplitude;
  std::uint32_t rate;
};

// A setter call and the value it must store.
struct ClampCase {
  std::string name;
  std::uint32_t rate;
  double requested;
  double expected;
};

void PrintTo(const ClampCase& c, std::ostream* os) {
  *os << c.name << " (rate " << c.rate << ", requested " << c.requested << ")";
}

void PrintTo(const Settings& s, std::ostream* os) {
  *os << s.name << " (" << s.frequency << " Hz, amplitude " << s.amplitude
      << ", rate " << s.rate << ")";
}

// ---------------------------------------------------------------------------
// Setter clamps. Each case starts from an oscillator whose phase and other
// fields hold distinctive values, to show that a setter changes its own field
// and nothing else.

class ClampTest : public ::testing::TestWithParam<ClampCase> {
 protected:
  static constexpr double kUntouchedFrequency = 123.25;
  static constexpr double kUntouchedAmplitude = 0.375;
  static constexpr double kUntouchedPhase = 1.5;

  Oscillator make_synth() const {
    Oscillator synth{kUntouchedFrequency, kUntouchedAmplitude, GetParam().rate};
    synth.phase = kUntouchedPhase;
    return synth;
  }
};

class SetFrequencyTest : public ClampTest {};

TEST_P(SetFrequencyTest, StoresClampedValueAndLeavesTheRestAlone) {
  Oscillator synth = make_synth();
  synth.set_frequency(GetParam().requested);
  EXPECT_SAME(GetParam().expected, synth.frequency);
  EXPECT_SAME(kUntouchedAmplitude, synth.amplitude);
  EXPECT_SAME(kUntouchedPhase, synth.phase);
  EXPECT_EQ(GetParam().rate, synth.sample_rate);
}

// The limit is the rate halved by integer division: 24000 for 48000, 5 for 11.
INSTANTIATE_TEST_SUITE_P(
    Clamps, SetFrequencyTest,
    ::testing::Values(
        // Typical values
        ClampCase{"A440", 48000, 440.0, 440.0},
        ClampCase{"Tiny", 48000, 0.001, 0.001},
        ClampCase{"Rate44100", 44100, 1000.0, 1000.0},
        // Boundaries
        ClampCase{"Zero", 48000, 0.0, 0.0},
        ClampCase{"SmallestPositive", 48000, kDenormMin, kDenormMin},
        ClampCase{"ExactLimit", 48000, 24000.0, 24000.0},
        ClampCase{"JustBelowLimit", 48000, std::nextafter(24000.0, 0.0),
                  std::nextafter(24000.0, 0.0)},
        ClampCase{"JustAboveLimit", 48000, std::nextafter(24000.0, kInf),
                  24000.0},
        // Beyond the range
        ClampCase{"MinusOne", 48000, -1.0, 0.0},
        ClampCase{"SmallestNegative", 48000, -kDenormMin, 0.0},
        ClampCase{"AboveLimit", 48000, 30000.0, 24000.0},
        ClampCase{"Huge", 48000, 1e300, 24000.0},
        // Odd and extreme rates: the half is rounded down
        ClampCase{"OddRateAboveLimit", 11, 5.5, 5.0},
        ClampCase{"OddRateExactLimit", 11, 5.0, 5.0},
        ClampCase{"OddRateBelowLimit", 11, 4.9, 4.9},
        ClampCase{"RateOneAnyPositive", 1, 0.5, 0.0},
        ClampCase{"RateOneZero", 1, 0.0, 0.0},
        ClampCase{"MaxRateExactLimit", kMaxRate, 2147483647.0, 2147483647.0},
        ClampCase{"MaxRateAboveLimit", kMaxRate, 2147483647.5, 2147483647.0},
        // Special values
        ClampCase{"NaNPassesThrough", 48000, kNaN, kNaN},
        ClampCase{"NegativeZeroPassesThrough", 48000, -0.0, -0.0},
        ClampCase{"PlusInfinity", 48000, kInf, 24000.0},
        ClampCase{"MinusInfinity", 48000, -kInf, 0.0}),
    param_name<ClampCase>);

class SetAmplitudeTest : public ClampTest {};

TEST_P(SetAmplitudeTest, StoresClampedValueAndLeavesTheRestAlone) {
  Oscillator synth = make_synth();
  synth.set_amplitude(GetParam().requested);
  EXPECT_SAME(GetParam().expected, synth.amplitude);
  EXPECT_SAME(kUntouchedFrequency, synth.frequency);
  EXPECT_SAME(kUntouchedPhase, synth.phase);
}

INSTANTIATE_TEST_SUITE_P(
    Clamps, SetAmplitudeTest,
    ::testing::Values(
        // Typical values
        ClampCase{"Half", 48000, 0.5, 0.5},
        ClampCase{"Quiet", 48000, 1e-9, 1e-9},
        // Boundaries
        ClampCase{"Zero", 48000, 0.0, 0.0},
        ClampCase{"FullScale", 48000, 1.0, 1.0},
        ClampCase{"JustBelowFullScale", 48000, std::nextafter(1.0, 0.0),
                  std::nextafter(1.0, 0.0)},
        ClampCase{"JustAboveFullScale", 48000, std::nextafter(1.0, 2.0), 1.0},
        ClampCase{"SmallestPositive", 48000, kDenormMin, kDenormMin},
        // Beyond the range
        ClampCase{"Negative", 48000, -0.5, 0.0},
        ClampCase{"SmallestNegative", 48000, -kDenormMin, 0.0},
        ClampCase{"OneAndAHalf", 48000, 1.5, 1.0},
        ClampCase{"Huge", 48000, 1e300, 1.0},
        // Special values
        ClampCase{"NaNPassesThrough", 48000, kNaN, kNaN},
        ClampCase{"NegativeZeroPassesThrough", 48000, -0.0, -0.0},
        ClampCase{"PlusInfinity", 48000, kInf, 1.0},
        ClampCase{"MinusInfinity", 48000, -kInf, 0.0}),
    param_name<ClampCase>);

// ---------------------------------------------------------------------------
// Blocks, across a range of settings.

class BlockTest : public ::testing::TestWithParam<Settings> {
 protected:
  Oscillator make_synth() const {
    const Settings& s = GetParam();
    Oscillator synth{s.frequency, s.amplitude, s.rate};
    // A phase left over from earlier use, which every block must discard.
    synth.phase = 4.0;
    return synth;
  }
};

TEST_P(BlockTest, FirstSampleIsPositiveZero) {
  Oscillator synth = make_synth();
  const std::vector<double> block = render(synth, 4);
  EXPECT_SAME(0.0, block[0]);
}

TEST_P(BlockTest, SecondSampleIsSineOfOneIncrement) {
  Oscillator synth = make_synth();
  const std::vector<double> block = render(synth, 4);
  const double increment = (opaque(synth.frequency) * kTwoPi) /
                           static_cast<double>(synth.sample_rate);
  EXPECT_SAME(opaque(synth.amplitude) * reference_sin(increment), block[1]);
}

TEST_P(BlockTest, MatchesStepByStepReference) {
  Oscillator synth = make_synth();
  Reference reference = reference_for(synth);
  reference.phase = 0.0;
  const std::vector<double> block = render(synth, 2000);
  for (std::size_t k = 0; k < block.size(); ++k) {
    ASSERT_SAME(reference.step(), block[k]) << "at index " << k;
  }
  EXPECT_SAME(reference.phase, synth.phase);
}

TEST_P(BlockTest, BlockRestartsInsteadOfContinuing) {
  Oscillator synth = make_synth();
  const std::vector<double> first = render(synth, 37);
  // Move the phase on between the blocks; the second must not notice.
  for (int i = 0; i < 5; ++i) {
    static_cast<void>(synth.generate());
  }
  const std::vector<double> second = render(synth, 37);
  for (std::size_t k = 0; k < first.size(); ++k) {
    ASSERT_SAME(first[k], second[k]) << "at index " << k;
  }
}

TEST_P(BlockTest, GenerateAfterBlockReturnsTheNextIndex) {
  Oscillator synth = make_synth();
  const std::vector<double> longer = render(synth, 201);
  for (const std::int32_t n : {0, 1, 31, 200}) {
    SCOPED_TRACE("block length " + std::to_string(n));
    static_cast<void>(render(synth, n));
    EXPECT_SAME(longer[static_cast<std::size_t>(n)], synth.generate());
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, BlockTest,
                         ::testing::Values(
                             // Typical values
                             Settings{"A440", 440.0, 0.5, 48000},
                             Settings{"FullScale1k", 1000.0, 1.0, 44100},
                             Settings{"LowAndSlow", 0.1, 0.75, 8000},
                             // Boundaries
                             Settings{"Nyquist", 24000.0, 1.0, 48000},
                             Settings{"OddRateLimit", 5.0, 0.25, 11},
                             Settings{"MaxRate", 1e-3, 1.0, kMaxRate}),
                         param_name<Settings>);

// ---------------------------------------------------------------------------
// Block lengths: exactly `length` values are written, and none for a length
// of 0 or less, by either block call. The block sits inside a larger buffer
// whose other slots hold a sentinel.

class BlockLengthTest : public ::testing::TestWithParam<std::int32_t> {
 protected:
  static constexpr std::size_t kGuard = 16;
  static constexpr double kSentinel = -12345.678;

  void fill(std::size_t block_length) {
    buffer_.assign(kGuard + block_length + kGuard, kSentinel);
  }
  double* block() { return buffer_.data() + kGuard; }

  // Every slot of the block was written and every slot around it was not.
  void expect_only_block_written(std::size_t n) const {
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
      const bool inside = i >= kGuard && i < kGuard + n;
      if (inside) {
        EXPECT_NE(bits_of(kSentinel), bits_of(buffer_[i])) << "slot " << i;
      } else {
        EXPECT_SAME(kSentinel, buffer_[i]) << "slot " << i;
      }
    }
  }

  std::vector<double> buffer_;
};

TEST_P(BlockLengthTest, WritesExactlyLengthSamples) {
  const std::int32_t length = GetParam();
  const auto n = static_cast<std::size_t>(length);
  fill(n);
  Oscillator synth{440.0, 0.5, 48000};
  synth.generate_buffer(block(), length);
  expect_only_block_written(n);
}

TEST_P(BlockLengthTest, ContinuingBlockWritesExactlyLengthSamples) {
  const std::int32_t length = GetParam();
  const auto n = static_cast<std::size_t>(length);
  fill(n);
  Oscillator synth{440.0, 0.5, 48000};
  // A continuing block starts wherever the phase was.
  synth.phase = 1.0;
  synth.continue_buffer(block(), length);
  expect_only_block_written(n);
}

INSTANTIATE_TEST_SUITE_P(Lengths, BlockLengthTest,
                         ::testing::Values(1, 2, 32, 1000));

class EmptyBlockTest : public BlockLengthTest {};

TEST_P(EmptyBlockTest, WritesNothingAndResetsPhase) {
  fill(0);
  Oscillator synth{440.0, 0.5, 48000};
  synth.phase = 2.5;
  synth.generate_buffer(block(), GetParam());
  for (const double slot : buffer_) {
    EXPECT_SAME(kSentinel, slot);
  }
  EXPECT_SAME(0.0, synth.phase);

  // With nothing to write, no buffer is needed at all.
  synth.phase = 2.5;
  synth.generate_buffer(static_cast<double*>(nullptr), GetParam());
  EXPECT_SAME(0.0, synth.phase);
}

TEST_P(EmptyBlockTest, ContinuingWritesNothingAndChangesNothing) {
  fill(0);
  // A phase beyond one turn, which a step would have wrapped.
  Oscillator synth{440.0, 0.5, 48000};
  synth.phase = 7.0;
  synth.continue_buffer(block(), GetParam());
  for (const double slot : buffer_) {
    EXPECT_SAME(kSentinel, slot);
  }
  EXPECT_SAME(7.0, synth.phase);
  EXPECT_SAME(440.0, synth.frequency);
  EXPECT_SAME(0.5, synth.amplitude);

  synth.continue_buffer(static_cast<double*>(nullptr), GetParam());
  EXPECT_SAME(7.0, synth.phase);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, EmptyBlockTest,
    ::testing::Values(0, -1, -32, std::numeric_limits<std::int32_t>::min()));

// ---------------------------------------------------------------------------
// Special settings

TEST(SynthTest, ZeroFrequencyBlockIsSilentAndKeepsPhaseAtZero) {
  Oscillator synth{440.0, 1.0, 48000};
  synth.set_frequency(0.0);
  for (const double sample : render(synth, 64)) {
    ASSERT_SAME(0.0, sample);
  }
  EXPECT_SAME(0.0, synth.phase);
}

TEST(SynthTest, ZeroFrequencyBetweenCallsFreezesWrappedPhase) {
  // A little over a quarter turn per sample, so the stored phase passes 2π
  // on the fourth call.
  Oscillator synth{13000.0, 1.0, 48000};
  for (int i = 0; i < 4; ++i) {
    static_cast<void>(synth.generate());
  }
  ASSERT_GT(synth.phase, kTwoPi);
  const double unwrapped = synth.phase;
  synth.set_frequency(0.0);

  const double frozen = synth.generate();
  const double wrapped = std::fmod(opaque(unwrapped), kTwoPi);
  EXPECT_SAME(wrapped, synth.phase);
  EXPECT_SAME(reference_sin(wrapped), frozen);
  for (int i = 0; i < 10; ++i) {
    EXPECT_SAME(frozen, synth.generate());
    EXPECT_SAME(wrapped, synth.phase);
  }
}

TEST(SynthTest, NaNFrequencyGivesZeroThenNaNUntilTheNextBlock) {
  Oscillator synth{440.0, 0.5, 48000};
  synth.set_frequency(kNaN);
  const std::vector<double> block = render(synth, 8);
  EXPECT_SAME(0.0, block[0]);
  for (std::size_t k = 1; k < block.size(); ++k) {
    EXPECT_TRUE(std::isnan(block[k])) << "at index " << k;
  }
  EXPECT_TRUE(std::isnan(synth.phase));
  EXPECT_TRUE(std::isnan(synth.generate()));

  // The next block starts afresh at phase zero.
  synth.set_frequency(440.0);
  const std::vector<double> next = render(synth, 8);
  EXPECT_SAME(0.0, next[0]);
  EXPECT_TRUE(std::isfinite(next[7]));
}

TEST(SynthTest, NaNAmplitudeMakesEverySampleNaN) {
  Oscillator synth{440.0, 0.5, 48000};
  synth.set_amplitude(kNaN);
  for (const double sample : render(synth, 8)) {
    EXPECT_TRUE(std::isnan(sample));
  }
}

TEST(SynthTest, NegativeZeroAmplitudeGivesNegativeZeroFirstSample) {
  Oscillator synth{440.0, 0.5, 48000};
  synth.set_amplitude(-0.0);
  const std::vector<double> block = render(synth, 2);
  EXPECT_SAME(-0.0, block[0]);
}

// ---------------------------------------------------------------------------
// Single samples: the wrap before the sine, and when new settings apply.

class WrapTest : public ::testing::TestWithParam<double> {};

TEST_P(WrapTest, WrapsLikeFmodBeforeTheSine) {
  // 0.8 has no exact float: an amplitude rounded to float would show.
  Oscillator synth{440.0, 0.8, 48000};
  synth.phase = GetParam();
  Reference reference = reference_for(synth);
  EXPECT_SAME(reference.step(), synth.generate());
  EXPECT_SAME(reference.phase, synth.phase);
}

INSTANTIATE_TEST_SUITE_P(Phases, WrapTest,
                         ::testing::Values(
                             // Typical values, inside one turn
                             0.0, 1.0, -1.0, 3.0,
                             // Boundaries of the turn
                             -0.0, kTwoPi, -kTwoPi, std::nextafter(kTwoPi, 0.0),
                             std::nextafter(kTwoPi, kInf),
                             std::nextafter(-kTwoPi, 0.0), kDenormMin,
                             // Several turns away, either side
                             3.0 * kTwoPi + 0.5, -7.0, 1e300, -1e300,
                             std::numeric_limits<double>::max(),
                             // Not finite: fmod gives NaN
                             kInf, -kInf, kNaN));

TEST(SynthTest, PhaseOfExactlyOneTurnWrapsToZero) {
  Oscillator synth{440.0, 0.5, 48000};
  synth.phase = kTwoPi;
  EXPECT_SAME(0.0, synth.generate());
  EXPECT_SAME((440.0 * kTwoPi) / 48000.0, synth.phase);
}

TEST(SynthTest, NegativePhaseKeepsItsSignWhenWrapped) {
  Oscillator synth{0.0, 1.0, 48000};
  synth.phase = -kTwoPi - 1.0;
  static_cast<void>(synth.generate());
  // fmod truncates toward zero: -(2π + 1) leaves -1 up to rounding of 2π + 1.
  EXPECT_LT(synth.phase, 0.0);
  EXPECT_NEAR(-1.0, synth.phase, 1e-15);
}

class FreeRunTest : public ::testing::TestWithParam<Settings> {};

TEST_P(FreeRunTest, SingleCallsRunOnAndStayWithinOneTurnPlusAnIncrement) {
  const Settings& s = GetParam();
  Oscillator synth{s.frequency, s.amplitude, s.rate};
  Reference reference = reference_for(synth);
  const double increment =
      (opaque(s.frequency) * kTwoPi) / static_cast<double>(s.rate);
  double highest = 0.0;
  for (int k = 0; k < 100000; ++k) {
    ASSERT_SAME(reference.step(), synth.generate()) << "at call " << k;
    ASSERT_SAME(reference.phase, synth.phase) << "at call " << k;
    ASSERT_GE(synth.phase, 0.0);
    ASSERT_LE(synth.phase, kTwoPi + increment);
    highest = std::fmax(highest, synth.phase);
  }
  // The run really did pass 2π, so the wraps were exercised.
  EXPECT_GT(highest, kTwoPi);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FreeRunTest,
    // Amplitudes that no float holds exactly, so that a step which rounded
    // the amplitude (or the sample) to float would be caught.
    ::testing::Values(Settings{"A440", 440.0, 0.3, 48000},
                      Settings{"OverAQuarterTurn", 13000.0, 0.8, 48000},
                      Settings{"NearNyquist", 23999.9, 0.7, 48000},
                      Settings{"OddRate", 5.0, 0.1, 11}),
    param_name<Settings>);

TEST(SynthTest, NewFrequencyAppliesFromTheAdvanceAfterTheNextSample) {
  Oscillator synth{440.0, 0.3, 48000};
  for (int i = 0; i < 3; ++i) {
    static_cast<void>(synth.generate());
  }
  Reference reference = reference_for(synth);
  synth.set_frequency(1000.0);

  // The sample still comes from the phase accumulated at 440 Hz ...
  const double wrapped = std::fmod(opaque(synth.phase), kTwoPi);
  EXPECT_SAME(reference_sin(wrapped) * 0.3, synth.generate());
  // ... and the advance after it already uses 1000 Hz.
  EXPECT_SAME(wrapped + (1000.0 * kTwoPi) / 48000.0, synth.phase);

  reference.frequency = opaque(1000.0);
  static_cast<void>(reference.step());
  for (int i = 0; i < 300; ++i) {
    ASSERT_SAME(reference.step(), synth.generate()) << "at call " << i;
  }
}

TEST(SynthTest, NewAmplitudeScalesTheNextSample) {
  Oscillator synth{440.0, 0.5, 48000};
  for (int i = 0; i < 3; ++i) {
    static_cast<void>(synth.generate());
  }
  const double wrapped = std::fmod(opaque(synth.phase), kTwoPi);
  synth.set_amplitude(0.3);
  EXPECT_SAME(reference_sin(wrapped) * 0.3, synth.generate());
}

// ---------------------------------------------------------------------------
// Continuing blocks: a stream rendered block by block is the stream of single
// generate() calls, whatever the block lengths, and leaves the same state.

void expect_same_state(const Oscillator& expected, const Oscillator& actual) {
  EXPECT_SAME(expected.frequency, actual.frequency);
  EXPECT_SAME(expected.amplitude, actual.amplitude);
  EXPECT_EQ(expected.sample_rate, actual.sample_rate);
  EXPECT_SAME(expected.phase, actual.phase);
}

std::size_t slots_for(std::int32_t length) {
  return length > 0 ? static_cast<std::size_t>(length) : 0U;
}

// Block lengths of a stream, with empty and negative ones among them.
constexpr std::int32_t kMixedLengths[] = {1, 7, 32, 0,  -3,   500, 2,
                                          1, 0, -1, 64, 1000, 333};

class StreamTest : public ::testing::TestWithParam<Settings> {};

TEST_P(StreamTest, BlocksOfMixedLengthsMatchSingleCalls) {
  const Settings& s = GetParam();
  Oscillator blocks{s.frequency, s.amplitude, s.rate};
  // A phase left over from earlier use, past one turn: the first step must
  // wrap it, as generate() would.
  blocks.phase = 6.5;
  Oscillator singles = blocks;
  std::vector<double> block;
  for (const std::int32_t length : kMixedLengths) {
    SCOPED_TRACE("block length " + std::to_string(length));
    block.assign(slots_for(length), 0.0);
    blocks.continue_buffer(block.data(), length);
    for (std::size_t k = 0; k < block.size(); ++k) {
      ASSERT_SAME(singles.generate(), block[k]) << "at index " << k;
    }
    expect_same_state(singles, blocks);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, StreamTest,
                         ::testing::Values(
                             // Typical values
                             Settings{"A440", 440.0, 0.3, 48000},
                             Settings{"FullScale1k", 1000.0, 1.0, 44100},
                             // Boundaries
                             Settings{"Nyquist", 24000.0, 0.8, 48000},
                             Settings{"OddRateLimit", 5.0, 0.7, 11},
                             Settings{"Silent", 0.0, 0.3, 48000}),
                         param_name<Settings>);

TEST(StreamTest, SettersBetweenBlocksActAsBetweenSingleCalls) {
  struct Change {
    double frequency;
    double amplitude;
    std::int32_t length;
  };
  // Requests inside and outside the clamp ranges, each followed by a block.
  const Change changes[] = {
      {440.0, 0.3, 100}, {1000.0, 0.8, 37}, {30000.0, 1.5, 250},
      {0.0, 0.3, 20},    {5.5, -1.0, 10},   {23999.9, 0.7, 500},
      {440.0, 0.3, 0},   {880.0, 0.9, 1},   {kNaN, 0.3, 5},
  };
  Oscillator blocks{440.0, 0.3, 48000};
  Oscillator singles = blocks;
  std::vector<double> block;
  for (const Change& change : changes) {
    SCOPED_TRACE("frequency " + std::to_string(change.frequency) +
                 ", amplitude " + std::to_string(change.amplitude));
    for (Oscillator* synth : {&blocks, &singles}) {
      synth->set_frequency(change.frequency);
      synth->set_amplitude(change.amplitude);
    }
    block.assign(slots_for(change.length), 0.0);
    blocks.continue_buffer(block.data(), change.length);
    for (std::size_t k = 0; k < block.size(); ++k) {
      ASSERT_SAME(singles.generate(), block[k]) << "at index " << k;
    }
    expect_same_state(singles, blocks);
  }
}

TEST(StreamTest, GenerateBufferAfterContinuingStillRestarts) {
  Oscillator fresh{440.0, 0.3, 48000};
  const std::vector<double> expected = render(fresh, 64);

  Oscillator synth{440.0, 0.3, 48000};
  std::vector<double> scratch(1000);
  synth.continue_buffer(scratch.data(), 1000);
  const std::vector<double> block = render(synth, 64);
  for (std::size_t k = 0; k < block.size(); ++k) {
    ASSERT_SAME(expected[k], block[k]) << "at index " << k;
  }
  expect_same_state(fresh, synth);
}

// How many samples the long runs below render: a million. ExactSynth's
// reference takes each sine from MPFR, which under qemu-user and the
// sanitizers (SYNTH_TEST_REDUCED_SAMPLE) is slow enough that a quarter of
// that is run there; the phase still wraps thousands of times.
#if SYNTH_TEST_EXACT && SYNTH_TEST_REDUCED_SAMPLE
constexpr std::int32_t kLongRun = 250000;
#else
constexpr std::int32_t kLongRun = 1000000;
#endif

// A million samples (kLongRun) in blocks of assorted lengths against the plain
// reference: the phase wraps thousands of times, and no block boundary may
// leave a trace.
class LongStreamTest : public ::testing::TestWithParam<Settings> {};

TEST_P(LongStreamTest, MatchesStepByStepReferenceBitForBit) {
  constexpr auto kTotal = static_cast<std::size_t>(kLongRun);
  constexpr std::int32_t kLengths[] = {4096, 1, 999, 37, 2048, 480, 3};
  const Settings& s = GetParam();
  Oscillator synth{s.frequency, s.amplitude, s.rate};
  Reference reference = reference_for(synth);
  std::vector<double> block;
  std::size_t done = 0;
  std::size_t mismatches = 0;
  std::size_t wraps = 0;
  for (std::size_t i = 0; done < kTotal; ++i) {
    const std::int32_t length = kLengths[i % std::size(kLengths)];
    block.assign(slots_for(length), 0.0);
    synth.continue_buffer(block.data(), length);
    for (const double sample : block) {
      const double before = reference.phase;
      const double expected = reference.step();
      wraps += reference.phase < before ? 1U : 0U;
      if (!SameSample("", "", expected, sample) && ++mismatches <= 5) {
        ADD_FAILURE() << "sample " << done << ": expected " << expected
                      << ", got " << sample;
      }
      ++done;
    }
    ASSERT_SAME(reference.phase, synth.phase) << "after sample " << done;
  }
  EXPECT_EQ(0U, mismatches);
  EXPECT_GT(wraps, 2000U);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LongStreamTest,
    ::testing::Values(Settings{"A440", 440.0, 0.3, 48000},
                      Settings{"Tone1k", 1000.0, 0.8, 44100},
                      Settings{"JustBelowLimit", 23999.999, 0.7, 48000},
                      Settings{"OddRateLimit", 5.0, 0.9, 11}),
    param_name<Settings>);

// ---------------------------------------------------------------------------
// A long block against the plain reference: a million samples (kLongRun), the
// phase wrapping thousands of times, at frequencies up to the limit.

class LongBlockTest : public ::testing::TestWithParam<Settings> {};

TEST_P(LongBlockTest, MatchesStepByStepReferenceBitForBit) {
  constexpr std::int32_t kLength = kLongRun;
  const Settings& s = GetParam();
  Oscillator synth{s.frequency, s.amplitude, s.rate};
  Reference reference = reference_for(synth);
  const std::vector<double> block = render(synth, kLength);
  std::size_t mismatches = 0;
  for (std::size_t k = 0; k < block.size(); ++k) {
    const double expected = reference.step();
    if (!SameSample("", "", expected, block[k])) {
      if (++mismatches <= 5) {
        ADD_FAILURE() << "index " << k << ": expected " << expected << ", got "
                      << block[k];
      }
    }
  }
  EXPECT_EQ(0U, mismatches);
  EXPECT_SAME(reference.phase, synth.phase);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LongBlockTest,
    ::testing::Values(Settings{"A440", 440.0, 0.5, 48000},
                      Settings{"LowTone", 19.5, 1.0, 44100},
                      Settings{"HighRate", 1234.5678, 0.8, 96000},
                      Settings{"JustBelowLimit", 23999.999, 1.0, 48000},
                      Settings{"AtLimit", 24000.0, 1.0, 48000},
                      Settings{"OddRateLimit", 5.0, 1.0, 11}),
    param_name<Settings>);

}  // namespace
