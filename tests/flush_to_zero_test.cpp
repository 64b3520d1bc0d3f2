// SPDX-License-Identifier: MIT
// ExactSynth and its sine under flush-to-zero and denormals-are-zero, which
// audio hosts often set for their callbacks (MXCSR FTZ and DAZ on x86, FPCR.FZ
// on aarch64): the sine gives the same bits for every phase, and a sample
// changes only where its exact value, amplitude times sine, is below 2^-1022
// (see docs/exact-sine.md, "Assumptions"). The expected bits are the same
// code's without the modes; correct_sine_test.cpp and the sample table check
// those against MPFR.
#include <gtest/gtest.h>
#include <synth/synth.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "correct_sine.h"
#include "flush_modes.h"
#include "hard_cases.h"
#include "test_support.h"

namespace {

using synth_test::bits_of;
using synth_test::from_bits;

#if SYNTH_TEST_HAVE_FLUSH_MODES
using synth_test::flushes;
using synth_test::FlushToZero;

// Phases of every kind the oscillator passes to the sine: the hard cases,
// uniform ones, ones near multiples of π/2, small normal ones down to
// 2^-1022, subnormal ones, and both signs of each.
std::vector<double> phases() {
  std::vector<double> all;
  for (const synth_test::HardCase& c : synth_test::kHardCases) {
    all.push_back(from_bits(c.input));
  }
  std::uint64_t state = 0xF72DULL;
  for (int n = 0; n < 20000; ++n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double unit = static_cast<double>(state >> 11U) * 0x1p-53;
    all.push_back(unit * synth_test::kTwoPi);
    all.push_back(std::ldexp(1.0 + unit, -(n % 1023)));  // 2^-1022 .. 2
  }
  for (const double multiple : {1.5707963267948966, 3.141592653589793,
                                4.71238898038469, synth_test::kTwoPi}) {
    for (int d = -500; d <= 500; ++d) {
      all.push_back(from_bits(bits_of(multiple) +
                              static_cast<std::uint64_t>(std::int64_t{d})));
    }
  }
  for (const std::uint64_t b : {std::uint64_t{1}, std::uint64_t{0x1234},
                                std::uint64_t{0x000FFFFFFFFFFFFF}}) {
    all.push_back(from_bits(b));
  }
  const std::size_t positive = all.size();
  for (std::size_t i = 0; i < positive; ++i) {
    all.push_back(-all[i]);
  }
  return all;
}

TEST(FlushToZero, SineGivesTheSameBitsForEveryPhase) {
  const std::vector<double> x = phases();
  std::vector<std::uint64_t> expected;
  std::vector<std::uint64_t> expected_without_fma;
  for (const double phase : x) {
    expected.push_back(bits_of(synth_detail::correctly_rounded_sin(phase)));
    expected_without_fma.push_back(
        bits_of(synth_detail::correctly_rounded_sin_without_fma(phase)));
  }
  std::vector<std::uint64_t> actual;
  std::vector<std::uint64_t> actual_without_fma;
  {
    const FlushToZero mode;
    for (const double phase : x) {
      actual.push_back(bits_of(synth_detail::correctly_rounded_sin(phase)));
      actual_without_fma.push_back(
          bits_of(synth_detail::correctly_rounded_sin_without_fma(phase)));
    }
  }
  for (std::size_t i = 0; i < x.size(); ++i) {
    EXPECT_EQ(expected[i], actual[i]) << std::hexfloat << x[i];
    EXPECT_EQ(expected_without_fma[i], actual_without_fma[i])
        << std::hexfloat << x[i];
  }
}

struct Tone {
  double frequency;
  double amplitude;
  std::uint32_t rate;
};

// Blocks of several lengths, then single samples, as a host's callback
// would render them.
std::vector<std::uint64_t> render(const Tone& tone, double start_phase) {
  ExactSynth synth{tone.frequency, tone.amplitude, tone.rate};
  synth.phase = start_phase;
  std::vector<double> out(20000);
  std::size_t done = 0;
  for (const std::int32_t length : {64, 1, 4096, 480, 7}) {
    synth.continue_buffer(out.data() + done, length);
    done += static_cast<std::size_t>(length);
  }
  while (done < out.size()) {
    out[done++] = synth.generate();
  }
  std::vector<std::uint64_t> bits;
  for (const double sample : out) {
    bits.push_back(bits_of(sample));
  }
  return bits;
}

// Amplitudes down to 2^-960: every sample at least 2^-1015 in magnitude
// but for those near phase 0, and phases that start far from 0.
TEST(FlushToZero, SamplesAboveTheBoundAreUnchanged) {
  const Tone tones[] = {{440.0, 0.5, 48000},
                        {1000.0, 1.0, 44100},
                        {19999.0, 1.0, 44100},
                        {0.1, 0.75, 8000},
                        {440.0, 0x1p-960, 48000}};
  for (const Tone& tone : tones) {
    for (const double start : {1.0, -3.0}) {
      const std::vector<std::uint64_t> expected = render(tone, start);
      std::vector<std::uint64_t> actual;
      {
        const FlushToZero mode;
        actual = render(tone, start);
      }
      EXPECT_EQ(expected, actual)
          << tone.frequency << " Hz, amplitude " << tone.amplitude;
    }
  }
}

// Below the bound the modes do what they say, where they take effect: a
// subnormal phase (DAZ) or a subnormal product (FTZ) gives a zero sample.
TEST(FlushToZero, SamplesBelowTheBoundBecomeZero) {
  const FlushToZero mode;
  if (!flushes()) {
    GTEST_SKIP() << "the flush modes take no effect here";
  }
  ExactSynth subnormal_phase{0.0, 1.0, 48000};
  subnormal_phase.phase = from_bits(0x0000000000001234ULL);
  EXPECT_EQ(0.0, subnormal_phase.generate());
  ExactSynth tiny_product{0.0, 0x1p-1000, 48000};
  tiny_product.phase = 0x1p-30;  // sample 2^-1030 without the modes
  EXPECT_EQ(0.0, tiny_product.generate());
}
#else
TEST(FlushToZero, NotAvailableOnThisTarget) {
  GTEST_SKIP() << "no flush-to-zero mode known for this target";
}
#endif

}  // namespace
