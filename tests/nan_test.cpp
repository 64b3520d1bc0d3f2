// SPDX-License-Identifier: MIT
// NaNs in Synth and ExactSynth: every NaN sample is the one quiet NaN, and
// every block call gives the bits of generate(), NaNs included.
//
// Where the expected values come from:
// - The canonical NaN is the documented constant: 0x7ff8000000000000 for a
//   double sample (std::numeric_limits<double>::quiet_NaN(), the sign clear,
//   no payload) and 0x7fc00000 for a float one (that NaN converted: IEEE 754
//   keeps a quiet NaN quiet, and its payload is empty). Both are written
//   here as bit patterns, not taken from the library.
// - Which samples are NaN follows from the formula, amplitude *
//   sin(fmod(phase, 2π)) with the phase advanced by (f * 2π) / rate: a NaN
//   or infinite phase gives NaN from the first sample on (fmod(±inf, 2π) is
//   NaN); a NaN amplitude too; a NaN or infinite increment leaves the first
//   sample finite and makes the next phase NaN or infinite; an infinite
//   amplitude times sin(0) = 0 is NaN, and times any other sine ±inf.
// - The phase field after a call is NaN only as the canonical NaN (once a
//   NaN phase has been wrapped) or as the frequency's own NaN, quieted, which
//   a finite phase plus the NaN increment carries: the documented rule.
// - Everything else is the contract between the calls: each block's samples
//   and fields are those of as many generate() calls (after set_frequency(
//   frequencies[k]) for each, for the calls with a frequency per sample) on
//   a copy of the oscillator, converted with static_cast<float> in this file
//   for the float calls.
//
// The public calls take the variant that the library chose (ctest runs them
// again with SYNTH_SIMD naming each); the table of variants' rows are also
// called one by one, every row that this CPU runs.
#include <gtest/gtest.h>
#include <synth/synth.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ios>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "sine_variants.h"
#include "test_support.h"
#include "variant_rows.h"

namespace {

using synth_test::bits_of;
using synth_test::from_bits;

// The canonical NaN, as documented, and its float.
constexpr std::uint64_t kCanonicalBits = 0x7ff8000000000000;
constexpr std::uint32_t kCanonicalFloatBits = 0x7fc00000;
// The quiet bit of a double NaN.
constexpr std::uint64_t kQuietBit = 0x0008000000000000;

const double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::uint32_t kRate = 48000;

// NaNs that come in: quiet and signalling (quiet bit clear, payload
// nonzero), both signs, with and without a payload.
struct NanPattern {
  const char* name;
  std::uint64_t bits;
};

const NanPattern kPatterns[] = {
    {"quiet_payload", 0x7ff8000000000123},
    {"quiet_negative_payload", 0xfff80000deadbeef},
    {"signalling", 0x7ff0000000000001},
    {"signalling_negative", 0xfff4000000000abc},
    {"negative_default", 0xfff8000000000000},
};
constexpr std::size_t kPatternCount = sizeof kPatterns / sizeof kPatterns[0];

std::uint64_t sample_bits(double x) { return bits_of(x); }
std::uint64_t sample_bits(float x) {
  std::uint32_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
std::uint64_t canonical_bits(double /*type*/) { return kCanonicalBits; }
std::uint64_t canonical_bits(float /*type*/) { return kCanonicalFloatBits; }

// Which samples of a block from the case's own state are NaN (formula).
enum class Expect {
  kAllNan,                // every sample
  kNanFromTheSecond,      // the first finite, every later one NaN
  kNanFirstThenInfinite,  // the first NaN (inf * sin 0), the others ±inf
};

struct NanCase {
  std::string name;
  double phase;
  double frequency;
  double amplitude;
  Expect expect;
};

void PrintTo(const NanCase& c, std::ostream* out) { *out << c.name; }

// The table: a NaN phase, frequency and amplitude alone and in every
// combination, with each pattern (the three fields of a combination take
// three different patterns, so that two NaNs meet in one operation), and
// the infinities that make NaNs.
std::vector<NanCase> nan_cases() {
  std::vector<NanCase> cases;
  for (unsigned mask = 1; mask < 8; ++mask) {
    const bool phase = (mask & 1U) != 0;
    const bool frequency = (mask & 2U) != 0;
    const bool amplitude = (mask & 4U) != 0;
    for (std::size_t p = 0; p < kPatternCount; ++p) {
      const NanPattern& a = kPatterns[p];
      const NanPattern& b = kPatterns[(p + 1) % kPatternCount];
      const NanPattern& c = kPatterns[(p + 2) % kPatternCount];
      std::string name;
      name += phase ? std::string{"phase_"} + a.name + "_" : "";
      name += frequency ? std::string{"frequency_"} + b.name + "_" : "";
      name += amplitude ? std::string{"amplitude_"} + c.name + "_" : "";
      name.pop_back();
      cases.push_back(
          {name, phase ? from_bits(a.bits) : 0.5,
           frequency ? from_bits(b.bits) : 440.0,
           amplitude ? from_bits(c.bits) : 0.5,
           phase || amplitude ? Expect::kAllNan : Expect::kNanFromTheSecond});
    }
  }
  const double nan_b = from_bits(kPatterns[1].bits);
  const double nan_c = from_bits(kPatterns[2].bits);
  const std::vector<NanCase> infinities = {
      {"frequency_infinity", 0.0, kInfinity, 1.0, Expect::kNanFromTheSecond},
      {"frequency_minus_infinity", 0.5, -kInfinity, 0.5,
       Expect::kNanFromTheSecond},
      {"amplitude_infinity", 0.0, 440.0, kInfinity,
       Expect::kNanFirstThenInfinite},
      {"amplitude_minus_infinity", 0.0, 440.0, -kInfinity,
       Expect::kNanFirstThenInfinite},
      {"phase_infinity", kInfinity, 440.0, 0.5, Expect::kAllNan},
      {"phase_minus_infinity", -kInfinity, 440.0, 0.5, Expect::kAllNan},
      {"phase_infinity_frequency_nan", kInfinity, nan_b, 0.5, Expect::kAllNan},
      {"amplitude_infinity_frequency_nan", 0.0, nan_b, kInfinity,
       Expect::kAllNan},
      {"amplitude_infinity_phase_nan", nan_c, 440.0, kInfinity,
       Expect::kAllNan},
      {"amplitude_nan_frequency_infinity", 0.0, kInfinity, nan_c,
       Expect::kAllNan},
  };
  cases.insert(cases.end(), infinities.begin(), infinities.end());
  return cases;
}

// Lengths across the lane widths (2, 4, 8) and the block loop's chunk (16).
const std::int32_t kLengths[] = {1, 3, 7, 8, 9, 17, 100};

std::string where(const NanCase& c, const char* call, std::int32_t length,
                  int block) {
  return c.name + ", " + call + ", length " + std::to_string(length) +
         ", block " + std::to_string(block);
}

// Each sample the reference's, bit for bit, after the reference's own NaNs
// were checked canonical; every NaN the canonical one.
template <class Sample>
void expect_samples(const std::vector<double>& expected, const Sample* actual,
                    const std::string& at) {
  for (std::size_t k = 0; k < expected.size(); ++k) {
    if (std::isnan(expected[k])) {
      ASSERT_EQ(kCanonicalBits, bits_of(expected[k]))
          << at << ": generate() at " << k << std::hex << " gave "
          << bits_of(expected[k]);
    }
    const auto reference = static_cast<Sample>(expected[k]);
    ASSERT_EQ(sample_bits(reference), sample_bits(actual[k]))
        << at << ", sample " << k << std::hex << ": generate() "
        << sample_bits(reference) << ", block " << sample_bits(actual[k]);
    if (std::isnan(actual[k])) {
      ASSERT_EQ(canonical_bits(Sample{}), sample_bits(actual[k])) << at;
    }
  }
}

// Which samples are NaN in a block from the case's own state.
void expect_pattern(const NanCase& c, const std::vector<double>& samples) {
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const double s = samples[k];
    switch (c.expect) {
      case Expect::kAllNan:
        ASSERT_TRUE(std::isnan(s)) << c.name << ", sample " << k;
        break;
      case Expect::kNanFromTheSecond:
        ASSERT_EQ(k != 0, std::isnan(s)) << c.name << ", sample " << k;
        ASSERT_FALSE(std::isinf(s)) << c.name << ", sample " << k;
        break;
      case Expect::kNanFirstThenInfinite:
        ASSERT_TRUE(k == 0 ? std::isnan(s) : std::isinf(s))
            << c.name << ", sample " << k;
        break;
    }
  }
}

// The phase after a call: NaN only as the canonical NaN or the frequency's
// NaN quieted.
void expect_phase_rule(double phase, double frequency, const std::string& at) {
  if (std::isnan(phase)) {
    const std::uint64_t b = bits_of(phase);
    EXPECT_TRUE(b == kCanonicalBits || b == (bits_of(frequency) | kQuietBit))
        << at << std::hex << ": phase " << b;
  }
}

template <class Oscillator>
Oscillator make(const NanCase& c) {
  Oscillator o{c.frequency, c.amplitude, kRate};
  o.phase = c.phase;
  return o;
}

// n generate() calls on r, after set_frequency(frequencies[k]) each if
// frequencies is given.
template <class Oscillator>
std::vector<double> generated(Oscillator& r, std::int32_t n,
                              const double* frequencies) {
  std::vector<double> samples;
  for (std::int32_t k = 0; k < n; ++k) {
    if (frequencies != nullptr) {
      r.set_frequency(frequencies[k]);
    }
    samples.push_back(r.generate());
  }
  return samples;
}

template <class Oscillator>
void expect_same_fields(const Oscillator& expected, const Oscillator& actual,
                        const std::string& at) {
  EXPECT_EQ(bits_of(expected.phase), bits_of(actual.phase))
      << at << std::hex << ": phase " << bits_of(expected.phase) << " vs "
      << bits_of(actual.phase);
  EXPECT_EQ(bits_of(expected.frequency), bits_of(actual.frequency)) << at;
  EXPECT_EQ(bits_of(expected.amplitude), bits_of(actual.amplitude)) << at;
  expect_phase_rule(actual.phase, actual.frequency, at);
}

// Where the calls with a frequency per sample put a NaN among 440 Hz (the
// patterns in turn, so that consecutive NaNs differ): nowhere, at the
// first sample, on both sides of the lane widths, at the last, and every
// third sample.
struct Placement {
  const char* name;
  bool case_frequency;  // the case's frequency everywhere, else 440 Hz
  bool (*has_nan)(std::size_t k, std::size_t length);
};

const Placement kPlacements[] = {
    {"the case's frequency", true,
     [](std::size_t, std::size_t) { return false; }},
    {"nan first", false, [](std::size_t k, std::size_t) { return k == 0; }},
    {"nan at the lane edges", false,
     [](std::size_t k, std::size_t) {
       return k == 1 || k == 2 || k == 3 || k == 4 || k == 7 || k == 8;
     }},
    {"nan last", false,
     [](std::size_t k, std::size_t n) { return k + 1 == n; }},
    {"nan every third", false,
     [](std::size_t k, std::size_t) { return k % 3 == 0; }},
};

std::vector<double> frequencies_for(const NanCase& c, const Placement& place,
                                    std::size_t length) {
  std::vector<double> f(length, place.case_frequency ? c.frequency : 440.0);
  for (std::size_t k = 0; k < length; ++k) {
    if (place.has_nan(k, length)) {
      f[k] = from_bits(kPatterns[k % kPatternCount].bits);
    }
  }
  return f;
}

// Two blocks in a row of each public call, double and float, against
// generate() on a copy: continue_buffer, generate_buffer (which restarts
// at phase 0), and continue_buffer with a frequency per sample for each
// placement.
template <class Oscillator, class Sample>
void expect_public_calls(const NanCase& c, std::int32_t n) {
  const auto length = static_cast<std::size_t>(n);
  {
    Oscillator block = make<Oscillator>(c);
    Oscillator reference = block;
    for (int b = 0; b < 2; ++b) {
      const std::string at = where(c, "continue_buffer", n, b);
      const std::vector<double> expected = generated(reference, n, nullptr);
      if (b == 0) {
        expect_pattern(c, expected);
      }
      std::vector<Sample> out(length);
      block.continue_buffer(out.data(), n);
      expect_samples(expected, out.data(), at);
      expect_same_fields(reference, block, at);
    }
  }
  {
    Oscillator block = make<Oscillator>(c);
    Oscillator reference = block;
    for (int b = 0; b < 2; ++b) {
      const std::string at = where(c, "generate_buffer", n, b);
      reference.phase = 0.0;
      const std::vector<double> expected = generated(reference, n, nullptr);
      std::vector<Sample> out(length);
      block.generate_buffer(out.data(), n);
      expect_samples(expected, out.data(), at);
      expect_same_fields(reference, block, at);
    }
  }
  for (const Placement& place : kPlacements) {
    Oscillator block = make<Oscillator>(c);
    Oscillator reference = block;
    for (int b = 0; b < 2; ++b) {
      const std::string at =
          where(c, "continue_buffer with frequencies", n, b) + ", " +
          place.name;
      const std::vector<double> f = frequencies_for(c, place, length);
      const std::vector<double> expected = generated(reference, n, f.data());
      std::vector<Sample> out(length);
      block.continue_buffer(out.data(), n, f.data());
      expect_samples(expected, out.data(), at);
      expect_same_fields(reference, block, at);
    }
  }
}

template <class Oscillator>
void expect_every_public_call(const NanCase& c) {
  for (const std::int32_t n : kLengths) {
    expect_public_calls<Oscillator, double>(c, n);
    expect_public_calls<Oscillator, float>(c, n);
  }
}

class NanSamples : public ::testing::TestWithParam<NanCase> {};

TEST_P(NanSamples, SynthBlocksAreGeneratesBitsWithTheCanonicalNan) {
  expect_every_public_call<Synth>(GetParam());
}

TEST_P(NanSamples, ExactSynthBlocksAreGeneratesBitsWithTheCanonicalNan) {
  expect_every_public_call<ExactSynth>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, NanSamples, ::testing::ValuesIn(nan_cases()),
                         synth_test::param_name<NanCase>);

// A row's blocks, called directly, against ExactSynth's generate(). A row
// renders with a finite amplitude: the public calls take a block with a
// NaN or infinite one through generate() itself, so those cases are left
// to the tests above.
template <class Sample>
void expect_row(const synth_detail::SineVariantRow& row, const NanCase& c,
                std::int32_t n) {
  const auto length = static_cast<std::size_t>(n);
  const auto rate = static_cast<double>(kRate);
  const double limit = static_cast<double>(kRate / 2U);  // the setter's clamp
  const auto render = [&row](double& p, Sample* out, std::int32_t size,
                             double frequency, double amplitude) {
    if constexpr (std::is_same_v<Sample, double>) {
      row.render(p, out, size, frequency, static_cast<double>(kRate),
                 amplitude);
    } else {
      row.render_float(p, out, size, frequency, static_cast<double>(kRate),
                       amplitude);
    }
  };
  const auto render_swept = [&row, limit, rate](
                                double& p, Sample* out, std::int32_t size,
                                const double* frequencies, double amplitude) {
    if constexpr (std::is_same_v<Sample, double>) {
      row.render_swept(p, out, size, frequencies, limit, rate, amplitude);
    } else {
      row.render_swept_float(p, out, size, frequencies, limit, rate, amplitude);
    }
  };
  {
    ExactSynth reference = make<ExactSynth>(c);
    double phase = c.phase;
    for (int b = 0; b < 2; ++b) {
      const std::string at = where(c, "row's block", n, b);
      const std::vector<double> expected = generated(reference, n, nullptr);
      std::vector<Sample> out(length);
      render(phase, out.data(), n, c.frequency, c.amplitude);
      expect_samples(expected, out.data(), at);
      EXPECT_EQ(bits_of(reference.phase), bits_of(phase)) << at;
    }
  }
  for (const Placement& place : kPlacements) {
    ExactSynth reference = make<ExactSynth>(c);
    double phase = c.phase;
    for (int b = 0; b < 2; ++b) {
      const std::string at =
          where(c, "row's block with frequencies", n, b) + ", " + place.name;
      const std::vector<double> f = frequencies_for(c, place, length);
      const std::vector<double> expected = generated(reference, n, f.data());
      std::vector<Sample> out(length);
      render_swept(phase, out.data(), n, f.data(), c.amplitude);
      expect_samples(expected, out.data(), at);
      EXPECT_EQ(bits_of(reference.phase), bits_of(phase)) << at;
    }
  }
}

class NanSampleRows : public synth_test::VariantRowTest {};

TEST_P(NanSampleRows, EachRowGivesGeneratesBitsWithTheCanonicalNan) {
  const synth_detail::SineVariantRow& row = tested_row();
  for (const NanCase& c : nan_cases()) {
    if (!std::isfinite(c.amplitude)) {
      continue;
    }
    for (const std::int32_t n : kLengths) {
      expect_row<double>(row, c, n);
      expect_row<float>(row, c, n);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, NanSampleRows,
                         ::testing::Range(std::size_t{0},
                                          synth_test::variant_row_count()),
                         synth_test::variant_row_name);

}  // namespace
