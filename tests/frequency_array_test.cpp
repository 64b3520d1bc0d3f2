// SPDX-License-Identifier: MIT
// The blocks with a frequency per sample, continue_buffer(out, n,
// frequencies), of Synth and ExactSynth, into doubles and floats.
//
// Where the expected values come from:
// - The contract: sample k is what set_frequency(frequencies[k]) and then
//   generate() return on a copy of the oscillator, converted to float with
//   static_cast<float> in this file for the float calls, and every field
//   ends where those calls leave it. The setter and generate() are checked
//   against std::sin and MPFR by the oscillator's own suites.
// - For ExactSynth on a sweep, MPFR alone: each sample is MPFR's correctly
//   rounded sine of the phase times the amplitude, the phase formed as the
//   oscillator defines it (fmod by 2π, then plus (f * 2π) / rate, f the
//   requested frequency clamped to [0, rate / 2 rounded down]), written out
//   here without the library.
//
// The public calls take the variant that the library chose (ctest runs them
// again with SYNTH_SIMD naming each); the table of variants' rows are also
// called one by one, every row that this CPU runs.
#include <gtest/gtest.h>
#include <synth/synth.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "guarded_block.h"
#include "random.h"
#include "sine_variants.h"
#include "test_support.h"
#include "variant_rows.h"

#if SYNTH_TEST_HAVE_MPFR
#include "mpfr_oracle.h"
#endif

namespace {

using synth_test::bits_of;
using synth_test::kTwoPi;

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

std::uint64_t sample_bits(double x) { return bits_of(x); }
std::uint64_t sample_bits(float x) {
  std::uint32_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Whether two values are the same bits, or both NaN. Where a NaN phase meets
// a NaN increment (a NaN requested on a phase that is NaN already), IEEE 754
// lets the sum carry either operand's NaN, and which one depends on how the
// compiler orders the two operands, in generate() as in the block: a NaN is
// a NaN, its sign and payload are not the contract. Every other value
// compares bit for bit.
template <class T>
bool same(T expected, T actual) {
  return sample_bits(expected) == sample_bits(actual) ||
         (std::isnan(expected) && std::isnan(actual));
}

// A list of requested frequencies, for a rate.
struct Frequencies {
  const char* name;
  std::uint32_t rate;
  std::vector<double> (*make)(std::uint32_t rate, std::size_t count);
};

void PrintTo(const Frequencies& f, std::ostream* out) { *out << f.name; }

std::vector<double> constant_tone(std::uint32_t /*rate*/, std::size_t count) {
  return std::vector<double>(count, 440.0);
}

// A linear sweep from 20 Hz up to just below half the rate, over the list.
std::vector<double> linear_sweep(std::uint32_t rate, std::size_t count) {
  std::vector<double> f(count);
  const double top = 0.49 * static_cast<double>(rate);
  for (std::size_t k = 0; k < count; ++k) {
    f[k] = 20.0 +
           (top - 20.0) * static_cast<double>(k) / static_cast<double>(count);
  }
  return f;
}

// A falling exponential sweep, then back up: 10 kHz down to 30 Hz.
std::vector<double> exponential_sweep(std::uint32_t /*rate*/,
                                      std::size_t count) {
  std::vector<double> f(count);
  for (std::size_t k = 0; k < count; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(count);
    f[k] = 10000.0 * std::pow(0.003, t < 0.5 ? 2.0 * t : 2.0 - 2.0 * t);
  }
  return f;
}

// Uniform in [0, rate / 2].
std::vector<double> random_in_range(std::uint32_t rate, std::size_t count) {
  synth_test::Random random{30};
  std::vector<double> f(count);
  for (double& x : f) {
    x = random.unit() * static_cast<double>(rate / 2U);
  }
  return f;
}

// Every kind of value that the setter clamps or keeps, among in-range ones:
// above half the rate, at it, negative, ±0, NaN, ±infinity, subnormal, the
// largest double, and a fraction above a rate of 11's limit of 5.
std::vector<double> out_of_range(std::uint32_t rate, std::size_t count) {
  const double half = static_cast<double>(rate) / 2.0;
  const double specials[] = {
      half + 0.5,
      static_cast<double>(rate / 2U),
      1e9,
      -440.0,
      -0.0,
      0.0,
      kNan,
      kInfinity,
      -kInfinity,
      0x1p-1074,
      -0x1p-1074,
      std::numeric_limits<double>::max(),
      -std::numeric_limits<double>::max(),
      std::nextafter(static_cast<double>(rate / 2U), kInfinity)};
  synth_test::Random random{31};
  std::vector<double> f(count);
  for (double& x : f) {
    const std::uint64_t draw = random.next();
    // Mostly in range, so that the phase keeps moving between the specials.
    x = draw % 3U == 0U ? specials[(draw >> 8U) % std::size(specials)]
                        : random.unit() * half;
  }
  return f;
}

// A NaN now and then among in-range values: from the first, every phase and
// sample is NaN, and the stored frequency is NaN only where the last is.
std::vector<double> rare_nan(std::uint32_t rate, std::size_t count) {
  std::vector<double> f = random_in_range(rate, count);
  for (std::size_t k = 37; k < count; k += 101) {
    f[k] = kNan;
  }
  return f;
}

// Uniform in [-rate, 2 rate]: a third clamped to 0, half to the limit.
std::vector<double> random_wide(std::uint32_t rate, std::size_t count) {
  synth_test::Random random{32};
  std::vector<double> f(count);
  for (double& x : f) {
    x = (3.0 * random.unit() - 1.0) * static_cast<double>(rate);
  }
  return f;
}

const Frequencies kFrequencies[] = {
    {"constant_440", 48000, constant_tone},
    {"linear_sweep", 48000, linear_sweep},
    {"exponential_sweep_44100", 44100, exponential_sweep},
    {"random_in_range", 48000, random_in_range},
    {"random_in_range_rate_11", 11, random_in_range},
    {"out_of_range", 48000, out_of_range},
    {"out_of_range_rate_11", 11, out_of_range},
    {"rare_nan", 48000, rare_nan},
    {"random_wide", 8000, random_wide},
};

// Starting phases: from zero, just below the turn (it wraps at once), far
// outside it (fmod's path), and not finite.
const double kStartPhases[] = {0.0, 6.28, -1.0, 1e300, kInfinity};

// The oracle: set_frequency and generate() for each requested frequency.
template <class Oscillator, class Sample>
void expected_block(Oscillator& o, Sample* out, std::int32_t length,
                    const double* frequencies) {
  for (std::int32_t k = 0; k < length; ++k) {
    o.set_frequency(frequencies[k]);
    out[k] = static_cast<Sample>(o.generate());
  }
}

template <class Oscillator>
void expect_same_fields(const Oscillator& expected, const Oscillator& actual,
                        const std::string& where) {
  ASSERT_TRUE(same(expected.phase, actual.phase))
      << where << ": " << expected.phase << " " << actual.phase;
  ASSERT_EQ(bits_of(expected.frequency), bits_of(actual.frequency)) << where;
  ASSERT_EQ(bits_of(expected.amplitude), bits_of(actual.amplitude)) << where;
  ASSERT_EQ(expected.sample_rate, actual.sample_rate) << where;
}

template <class Sample>
void expect_same_samples(const Sample* expected, const Sample* actual,
                         std::int32_t length, const std::string& where) {
  for (std::int32_t k = 0; k < length; ++k) {
    ASSERT_TRUE(same(expected[k], actual[k]))
        << where << ", index " << k << ": " << std::hexfloat << expected[k]
        << " " << actual[k];
  }
}

// One call of `length` into Sample at `out_offset`, reading the requested
// frequencies at `frequency_offset` of the list, against the oracle on a
// copy of the oscillator, which both start from (phase `start`).
template <class Oscillator, class Sample>
void expect_block(const Frequencies& f, const std::vector<double>& list,
                  double start, std::size_t length, std::size_t out_offset,
                  std::size_t frequency_offset) {
  Oscillator actual{1000.0, 0.75, f.rate};
  actual.phase = start;
  Oscillator expected = actual;
  const std::string where =
      std::string{f.name} + ", start " + std::to_string(start) + ", length " +
      std::to_string(length) + ", offsets " + std::to_string(out_offset) + "/" +
      std::to_string(frequency_offset);
  synth_test::GuardedBlock<double> requested{length, frequency_offset, 0.0};
  std::copy(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(length),
            requested.data());
  synth_test::GuardedBlock<Sample> out{length, out_offset,
                                       static_cast<Sample>(1234.5)};
  std::vector<Sample> reference(length);
  const auto n = static_cast<std::int32_t>(length);
  actual.continue_buffer(out.data(), n, requested.data());
  expected_block(expected, reference.data(), n, requested.data());
  expect_same_samples(reference.data(), out.data(), n, where);
  out.expect_guards_intact(where);
  expect_same_fields(expected, actual, where);
}

class FrequencyArrays : public ::testing::TestWithParam<Frequencies> {};

template <class Oscillator, class Sample>
void expect_every_length_and_offset(const Frequencies& f) {
  const std::vector<double> list = f.make(f.rate, 4099);
  for (const double start : kStartPhases) {
    for (std::size_t length = 0; length <= 70; ++length) {
      for (std::size_t offset = 0; offset < 16; ++offset) {
        expect_block<Oscillator, Sample>(f, list, start, length, offset,
                                         (offset * 5 + length) % 8);
      }
    }
    expect_block<Oscillator, Sample>(f, list, start, 4099, 3, 1);
  }
}

TEST_P(FrequencyArrays, SynthIsTheSetterAndGenerateForEachSample) {
  expect_every_length_and_offset<Synth, double>(GetParam());
  expect_every_length_and_offset<Synth, float>(GetParam());
}

TEST_P(FrequencyArrays, ExactSynthIsTheSetterAndGenerateForEachSample) {
  expect_every_length_and_offset<ExactSynth, double>(GetParam());
  expect_every_length_and_offset<ExactSynth, float>(GetParam());
}

// Consecutive calls, mixed with generate(), the fixed-frequency blocks and
// a restart, against the same sequence of scalar calls: each call goes on
// from where the one before left every field.
template <class Oscillator>
void expect_mixed_calls(const Frequencies& f) {
  const std::vector<double> list = f.make(f.rate, 8000);
  Oscillator actual{440.0, 0.5, f.rate};
  Oscillator expected = actual;
  std::vector<double> doubles(6000);
  std::vector<double> reference(6000);
  std::vector<float> floats(6000);
  std::vector<float> float_reference(6000);
  const double* next = list.data();
  int step = 0;
  const auto where = [&f, &step] {
    return std::string{f.name} + ", step " + std::to_string(step);
  };
  for (const std::int32_t length : {64, 1, 7, 4096, 0, 33, 500, 3}) {
    // Into doubles, then into floats, from the list.
    actual.continue_buffer(doubles.data(), length, next);
    expected_block(expected, reference.data(), length, next);
    expect_same_samples(reference.data(), doubles.data(), length, where());
    expect_same_fields(expected, actual, where());
    next += length;
    ++step;
    actual.continue_buffer(floats.data(), length / 2, next);
    expected_block(expected, float_reference.data(), length / 2, next);
    expect_same_samples(float_reference.data(), floats.data(), length / 2,
                        where());
    expect_same_fields(expected, actual, where());
    next += length / 2;
    ++step;
    // The stored (clamped) frequency goes on in the fixed blocks.
    actual.continue_buffer(doubles.data(), 19);
    for (std::size_t k = 0; k < 19; ++k) {
      reference[k] = expected.generate();
    }
    expect_same_samples(reference.data(), doubles.data(), 19, where());
    ASSERT_TRUE(same(expected.generate(), actual.generate())) << where();
    expect_same_fields(expected, actual, where());
    ++step;
    if (length == 4096) {
      actual.generate_buffer(floats.data(), 9);
      expected.phase = 0.0;
      for (std::size_t k = 0; k < 9; ++k) {
        float_reference[k] = static_cast<float>(expected.generate());
      }
      expect_same_samples(float_reference.data(), floats.data(), 9, where());
      expect_same_fields(expected, actual, where());
    }
    // A finite phase again after a NaN, for the next calls to test.
    if (std::isnan(actual.phase)) {
      actual.phase = 1.0;
      expected.phase = 1.0;
    }
  }
}

TEST_P(FrequencyArrays, ConsecutiveAndMixedCalls) {
  expect_mixed_calls<Synth>(GetParam());
  expect_mixed_calls<ExactSynth>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lists, FrequencyArrays,
                         ::testing::ValuesIn(kFrequencies),
                         synth_test::param_name<Frequencies>);

// A length of 0 or less changes nothing and reads and writes nothing: null
// pointers are then accepted.
TEST(FrequencyArrayEdges, NoSamplesChangeNothing) {
  for (const std::int32_t length : {0, -1, -2147483647 - 1}) {
    Synth synth{440.0, 0.5, 48000};
    synth.phase = 2.0;
    synth.continue_buffer(static_cast<double*>(nullptr), length, nullptr);
    synth.continue_buffer(static_cast<float*>(nullptr), length, nullptr);
    EXPECT_EQ(bits_of(2.0), bits_of(synth.phase));
    EXPECT_EQ(bits_of(440.0), bits_of(synth.frequency));
    ExactSynth exact{440.0, 0.5, 48000};
    exact.phase = 2.0;
    exact.continue_buffer(static_cast<double*>(nullptr), length, nullptr);
    exact.continue_buffer(static_cast<float*>(nullptr), length, nullptr);
    EXPECT_EQ(bits_of(2.0), bits_of(exact.phase));
    EXPECT_EQ(bits_of(440.0), bits_of(exact.frequency));
  }
}

// The last requested frequency, clamped as the setter documents it, is the
// one stored, whatever came before it: values worked out from the setter's
// comment, for a rate of 44101 (limit 22050).
TEST(FrequencyArrayEdges, TheLastClampedFrequencyIsStored) {
  const struct {
    double last;
    double stored;
  } cases[] = {
      {440.0, 440.0},     {-1.0, 0.0},          {-0.0, -0.0},
      {22050.5, 22050.0}, {kInfinity, 22050.0}, {-kInfinity, 0.0},
      {22050.0, 22050.0}, {kNan, kNan},
  };
  for (const auto& c : cases) {
    for (const std::int32_t length : {1, 2, 9, 17}) {
      std::vector<double> requested(static_cast<std::size_t>(length), kNan);
      requested[requested.size() - 1] = c.last;
      std::vector<double> out(requested.size());
      std::vector<float> floats(requested.size());
      ExactSynth exact{100.0, 0.5, 44101};
      exact.continue_buffer(out.data(), length, requested.data());
      EXPECT_EQ(bits_of(c.stored), bits_of(exact.frequency)) << c.last;
      Synth synth{100.0, 0.5, 44101};
      synth.continue_buffer(floats.data(), length, requested.data());
      EXPECT_EQ(bits_of(c.stored), bits_of(synth.frequency)) << c.last;
    }
  }
}

// Every row of the table of variants that this CPU runs, called directly:
// its render_swept and render_swept_float against the oracle, with the
// phase as their state and the limit as ExactSynth passes it.
void render_row(const synth_detail::SineVariantRow& row, double& phase,
                double* out, std::int32_t length, const double* frequencies,
                std::uint32_t rate, double amplitude) {
  row.render_swept(phase, out, length, frequencies,
                   static_cast<double>(rate / 2U), static_cast<double>(rate),
                   amplitude);
}

void render_row(const synth_detail::SineVariantRow& row, double& phase,
                float* out, std::int32_t length, const double* frequencies,
                std::uint32_t rate, double amplitude) {
  row.render_swept_float(phase, out, length, frequencies,
                         static_cast<double>(rate / 2U),
                         static_cast<double>(rate), amplitude);
}

template <class Sample>
void expect_row(const synth_detail::SineVariantRow& row, const Frequencies& f) {
  // Enough for the longest case read from the furthest offset.
  constexpr std::size_t kOffsets = 4;
  const std::vector<double> list = f.make(f.rate, 4099 + kOffsets - 1);
  for (const double start : kStartPhases) {
    for (const int length_of_case :
         {0,  1,  2,  3,  4,  5,  7,  8,  9,  15,
          16, 17, 31, 32, 33, 63, 64, 65, 70, 4099}) {
      const auto length = static_cast<std::size_t>(length_of_case);
      for (std::size_t offset = 0; offset < kOffsets; ++offset) {
        const std::string where = std::string{f.name} + ", start " +
                                  std::to_string(start) + ", length " +
                                  std::to_string(length) + ", offset " +
                                  std::to_string(offset);
        const auto n = static_cast<std::int32_t>(length);
        ExactSynth expected{1000.0, 0.75, f.rate};
        expected.phase = start;
        std::vector<Sample> reference(length);
        expected_block(expected, reference.data(), n, list.data() + offset);
        synth_test::GuardedBlock<Sample> out{length, offset,
                                             static_cast<Sample>(1234.5)};
        double phase = start;
        render_row(row, phase, out.data(), n, list.data() + offset, f.rate,
                   0.75);
        expect_same_samples(reference.data(), out.data(), n, where);
        out.expect_guards_intact(where);
        ASSERT_TRUE(same(expected.phase, phase)) << where;
      }
    }
  }
}

class FrequencyArrayRows : public synth_test::VariantRowTest {};

TEST_P(FrequencyArrayRows, EachRowIsTheSetterAndGenerateForEachSample) {
  const synth_detail::SineVariantRow& row = tested_row();
  for (const Frequencies& f : kFrequencies) {
    expect_row<double>(row, f);
    expect_row<float>(row, f);
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, FrequencyArrayRows,
                         ::testing::Range(std::size_t{0},
                                          synth_test::variant_row_count()),
                         synth_test::variant_row_name);

#if SYNTH_TEST_HAVE_MPFR
// ExactSynth on a sweep against MPFR, in calls of several lengths: the
// phase formed here as the oscillator defines it, the sine MPFR's.
TEST(FrequencyArrayMpfr, ExactSynthSweepIsMpfrsSineOfEachPhase) {
  constexpr std::uint32_t kRate = 48000;
  const std::vector<double> list = exponential_sweep(kRate, 20000);
  ExactSynth synth{440.0, 0.5, kRate};
  std::vector<double> block(8192);
  double phase = 0.0;
  std::size_t index = 0;
  for (const std::int32_t length : {64, 1, 8192, 7, 70, 480, 3, 8000}) {
    synth.continue_buffer(block.data(), length, list.data() + index);
    for (std::int32_t k = 0; k < length; ++k, ++index) {
      phase = std::fmod(phase, kTwoPi);
      const double expected = synth_test::mpfr_sin(phase) * 0.5;
      double requested = list[index];
      requested = requested > 24000.0 ? 24000.0 : requested;
      requested = requested < 0.0 ? 0.0 : requested;
      phase = phase + (requested * kTwoPi) / static_cast<double>(kRate);
      ASSERT_EQ(bits_of(expected), bits_of(block[static_cast<std::size_t>(k)]))
          << "sample " << index;
    }
  }
  EXPECT_EQ(bits_of(phase), bits_of(synth.phase));
  EXPECT_EQ(bits_of(list[index - 1]), bits_of(synth.frequency));
}
#endif

}  // namespace
