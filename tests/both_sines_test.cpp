// SPDX-License-Identifier: MIT
// Synth and ExactSynth in one program: the same settings give the same
// phases, and the two streams differ exactly where the C library's sine is
// not correctly rounded. Where that is, MPFR says: the expected samples are
// std::sin's (called at run time on the platform under test) and MPFR's, of
// the phases the definition gives, computed here with plain doubles.
#include <gtest/gtest.h>
#include <synth/synth.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "mpfr_oracle.h"
#include "test_support.h"

namespace {

using synth_test::bits_of;
using synth_test::kTwoPi;
using synth_test::mpfr_sin;
using synth_test::opaque;

struct Tone {
  std::string name;
  double frequency;
  double amplitude;  // 1.0 or a power of two: scaling keeps every difference
  std::uint32_t rate;
};

// ctest lists a case by its name, not by the bytes of the struct.
void PrintTo(const Tone& tone, std::ostream* out) { *out << tone.name; }

class BothSinesTest : public ::testing::TestWithParam<Tone> {};

TEST_P(BothSinesTest, StreamsDifferExactlyWhereTheCLibraryMisrounds) {
  const Tone& tone = GetParam();
  constexpr std::int32_t kLength = 48000;
  Synth libm{tone.frequency, tone.amplitude, tone.rate};
  ExactSynth exact{tone.frequency, tone.amplitude, tone.rate};
  std::vector<double> libm_block(kLength);
  std::vector<double> exact_block(kLength);
  // Half the stream as blocks, the other half as single samples: both ways
  // take the sines from the same place in each type.
  libm.generate_buffer(libm_block.data(), kLength / 2);
  exact.generate_buffer(exact_block.data(), kLength / 2);
  for (std::int32_t k = kLength / 2; k < kLength; ++k) {
    libm_block[static_cast<std::size_t>(k)] = libm.generate();
    exact_block[static_cast<std::size_t>(k)] = exact.generate();
  }

  double phase = 0.0;
  const double increment =
      (opaque(tone.frequency) * kTwoPi) / static_cast<double>(tone.rate);
  std::int32_t differences = 0;
  for (std::size_t k = 0; k < libm_block.size(); ++k) {
    phase = std::fmod(phase, kTwoPi);
    const double c_library = std::sin(opaque(phase));
    const double correct = mpfr_sin(phase);
    ASSERT_EQ(bits_of(c_library * tone.amplitude), bits_of(libm_block[k]))
        << "Synth, sample " << k;
    ASSERT_EQ(bits_of(correct * tone.amplitude), bits_of(exact_block[k]))
        << "ExactSynth, sample " << k;
    ASSERT_EQ(c_library != correct, libm_block[k] != exact_block[k])
        << "sample " << k;
    differences += c_library != correct ? 1 : 0;
    phase += increment;
  }
  EXPECT_EQ(bits_of(libm.phase), bits_of(exact.phase));
  RecordProperty("differences", differences);
}

INSTANTIATE_TEST_SUITE_P(
    Tones, BothSinesTest,
    ::testing::Values(Tone{"A440", 440.0, 0.5, 48000},
                      Tone{"Hz1000FullScale", 1000.0, 1.0, 44100},
                      Tone{"Hz15000", 15000.0, 0.25, 96000},
                      Tone{"Hz7Quarter", 7.25, 1.0, 8000}),
    synth_test::param_name<Tone>);

}  // namespace
