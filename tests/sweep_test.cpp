// SPDX-License-Identifier: MIT
// linear_sweep, exponential_sweep and phase_from_degrees against their
// formulas evaluated with MPFR, each operation rounded to nearest at 53 bits
// in the formula's order (mpfr_exp_log.h): t = k / N, then start + (end -
// start) t, or start exp2(log2(end / start) t) with MPFR's correctly
// rounded exp2 and log2, and (fmod(degrees, 360) / 360) 2π. Also the calls'
// edges (nothing written, chunks), the octave points of an exponential
// sweep, and one end-to-end check through ExactSynth's block call with a
// frequency per sample.
#include <gtest/gtest.h>
#include <synth/synth.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "guarded_block.h"
#include "mpfr_exp_log.h"
#include "mpfr_oracle.h"
#include "test_support.h"

namespace {

using synth_test::bits_of;

#if SYNTH_TEST_REDUCED_SAMPLE
constexpr std::int64_t kScaleDown = 20;
#else
constexpr std::int64_t kScaleDown = 1;
#endif

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Kind { kLinear, kExponential };

using SweepFunction = void (*)(double*, std::int32_t, double, double,
                               std::int64_t, std::int64_t) noexcept;

SweepFunction function_of(Kind kind) {
  return kind == Kind::kLinear ? synth::linear_sweep : synth::exponential_sweep;
}

double oracle(Kind kind, double start, double end, std::int64_t k,
              std::int64_t frames) {
  return kind == Kind::kLinear
             ? synth_test::mpfr_linear_sweep(start, end, k, frames)
             : synth_test::mpfr_exponential_sweep(start, end, k, frames);
}

// One sweep: its kind and ends, N, and the window of frames checked.
struct Sweep {
  const char* name;
  Kind kind;
  double start;
  double end;
  std::int64_t frames;
  std::int64_t first;
  std::int32_t length;
};

std::ostream& operator<<(std::ostream& out, const Sweep& sweep) {
  return out << sweep.name;
}

const Sweep kSweeps[] = {
    {"exponential_audio_range_whole", Kind::kExponential, 20.0, 20480.0, 480000,
     0, 480000},
    {"exponential_descending", Kind::kExponential, 1000.0, 10.0, 44100, 0,
     44100},
    {"exponential_late_window", Kind::kExponential, 55.0, 7040.0, 10000000,
     9990000, 10000},
    {"exponential_past_the_end", Kind::kExponential, 440.0, 880.0, 1000, 900,
     300},
    {"exponential_huge_ratio", Kind::kExponential, 1e-300, 1e300, 1000, 0,
     1000},
    {"exponential_tiny_ratio", Kind::kExponential, 1.0, 1.0 + 0x1p-40, 5000, 0,
     5000},
    {"exponential_constant", Kind::kExponential, 440.0, 440.0, 48000, 0, 1000},
    {"exponential_one_frame", Kind::kExponential, 100.0, 300.0, 1, 0, 4},
    {"linear_audio_range_whole", Kind::kLinear, 20.0, 20000.0, 48000, 0, 48000},
    {"linear_descending", Kind::kLinear, 440.0, 110.0, 44100, 0, 44100},
    {"linear_late_window", Kind::kLinear, 0.1, 23999.9,
     (std::int64_t{1} << 40) + 3, (std::int64_t{1} << 40) - 5000, 10000},
    {"linear_constant", Kind::kLinear, 440.0, 440.0, 48000, 0, 1000},
    {"linear_one_frame", Kind::kLinear, 100.0, 300.0, 1, 0, 4},
};

class Sweeps : public testing::TestWithParam<Sweep> {};

// Every value of the window is MPFR's, bit for bit, and f(0) is start
// (where end / start is finite).
TEST_P(Sweeps, MatchTheFormulaWithMpfr) {
  const Sweep& s = GetParam();
  const std::int32_t length =
      static_cast<std::int32_t>(s.length / (s.length > 20000 ? kScaleDown : 1));
  std::vector<double> out(static_cast<std::size_t>(length));
  function_of(s.kind)(out.data(), length, s.start, s.end, s.first, s.frames);
  int mismatches = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    const std::int64_t k = s.first + i;
    const double expected = oracle(s.kind, s.start, s.end, k, s.frames);
    const double actual = out[static_cast<std::size_t>(i)];
    if (bits_of(expected) != bits_of(actual) && ++mismatches <= 5) {
      ADD_FAILURE() << "k = " << k << ": expected " << std::hexfloat << expected
                    << ", got " << actual;
    }
  }
  EXPECT_EQ(0, mismatches);
  if (s.first == 0 && std::isfinite(s.end / s.start)) {
    EXPECT_EQ(bits_of(s.start), bits_of(out[0]));
  }
  if (s.start == s.end) {
    for (const double f : out) {
      ASSERT_EQ(bits_of(s.start), bits_of(f));
    }
  }
}

// The same frames in chunks of any size, each call starting where the last
// stopped, give exactly what one call gives.
TEST_P(Sweeps, ChunkedCallsEqualOneCall) {
  const Sweep& s = GetParam();
  const std::int32_t length = std::min<std::int32_t>(s.length, 5000);
  std::vector<double> whole(static_cast<std::size_t>(length));
  function_of(s.kind)(whole.data(), length, s.start, s.end, s.first, s.frames);
  for (const std::int32_t chunk : {1, 7, 64, 999}) {
    std::vector<double> pieces(static_cast<std::size_t>(length));
    for (std::int32_t i = 0; i < length; i += chunk) {
      const std::int32_t n = std::min(chunk, length - i);
      function_of(s.kind)(pieces.data() + i, n, s.start, s.end, s.first + i,
                          s.frames);
    }
    for (std::int32_t i = 0; i < length; ++i) {
      ASSERT_EQ(bits_of(whole[static_cast<std::size_t>(i)]),
                bits_of(pieces[static_cast<std::size_t>(i)]))
          << "chunks of " << chunk << ", frame " << s.first + i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sweep, Sweeps, testing::ValuesIn(kSweeps),
                         [](const testing::TestParamInfo<Sweep>& row) {
                           return std::string{row.param.name};
                         });

// 20 -> 20480 Hz is ten octaves: at k = jN/10, t = j/10 and the frequency is
// about 20 * 2^j. The bits are MPFR's, and within 2 ulps of 20 * 2^j, which
// is exact in double.
TEST(Sweep, ExponentialOctavePoints) {
  for (const std::int64_t frames : {std::int64_t{480000}, std::int64_t{441000},
                                    std::int64_t{1000}, std::int64_t{10}}) {
    for (std::int64_t j = 0; j <= 10; ++j) {
      const std::int64_t k = j * frames / 10;
      double f = 0.0;
      synth::exponential_sweep(&f, 1, 20.0, 20480.0, k, frames);
      EXPECT_EQ(
          bits_of(synth_test::mpfr_exponential_sweep(20.0, 20480.0, k, frames)),
          bits_of(f))
          << "N = " << frames << ", k = " << k;
      const double octave = std::ldexp(20.0, static_cast<int>(j));
      const auto distance = static_cast<std::int64_t>(bits_of(f)) -
                            static_cast<std::int64_t>(bits_of(octave));
      EXPECT_LE(std::llabs(distance), 2)
          << "N = " << frames << ", k = " << k << std::hexfloat << ": " << f;
    }
  }
}

// Calls that must write nothing: the guards around the block stay intact.
TEST(Sweep, InvalidCallsWriteNothing) {
  struct Call {
    std::int32_t length;
    bool null;
    std::int64_t first;
    std::int64_t frames;
  };
  const Call calls[] = {
      {0, false, 0, 100},
      {-3, false, 0, 100},
      {8, true, 0, 100},
      {8, false, -1, 100},
      {8, false, 0, 0},
      {8, false, 0, -5},
      {8, false, std::numeric_limits<std::int64_t>::min(), 100},
  };
  for (const Kind kind : {Kind::kLinear, Kind::kExponential}) {
    for (const Call& c : calls) {
      synth_test::GuardedBlock<double> block{8, 0, -12345.0};
      function_of(kind)(c.null ? nullptr : block.data(), c.length, 20.0, 2000.0,
                        c.first, c.frames);
      for (std::size_t i = 0; i < 8; ++i) {
        ASSERT_EQ(bits_of(-12345.0), bits_of(block[i]));
      }
      block.expect_guards_intact("length " + std::to_string(c.length));
    }
  }
}

// A valid call writes its `length` values and nothing around them.
TEST(Sweep, ValidCallsWriteExactlyTheirLength) {
  for (const Kind kind : {Kind::kLinear, Kind::kExponential}) {
    for (const std::int32_t length : {1, 3, 17}) {
      synth_test::GuardedBlock<double> block{static_cast<std::size_t>(length),
                                             1, -12345.0};
      function_of(kind)(block.data(), length, 20.0, 2000.0, 5, 100);
      for (std::int32_t i = 0; i < length; ++i) {
        EXPECT_EQ(bits_of(oracle(kind, 20.0, 2000.0, 5 + i, 100)),
                  bits_of(block[static_cast<std::size_t>(i)]));
      }
      block.expect_guards_intact("length " + std::to_string(length));
    }
  }
}

// phase_from_degrees against MPFR, and the values that follow exactly from
// the formula (90 degrees is a quarter of the double 2π, exactly).
TEST(PhaseFromDegrees, MatchesTheFormulaWithMpfr) {
  const double two_pi = synth_test::kTwoPi;
  struct Row {
    double degrees;
    double exact;  // NaN: only MPFR's value is checked
  };
  const Row rows[] = {
      {0.0, 0.0},
      {-0.0, -0.0},
      {90.0, two_pi / 4},
      {180.0, two_pi / 2},
      {270.0, kNaN},
      {360.0, 0.0},
      {-90.0, -two_pi / 4},
      {450.0, two_pi / 4},
      {-450.0, -two_pi / 4},
      {720.0, 0.0},
      {1e6, kNaN},
      {-1e6, kNaN},
      {45.5, kNaN},
      {359.99999999999994, kNaN},
      {1e300, kNaN},
      {5e-324, kNaN},
      {1e-300, kNaN},
      {std::numeric_limits<double>::max(), kNaN},
  };
  for (const Row& r : rows) {
    const double actual = synth::phase_from_degrees(r.degrees);
    EXPECT_EQ(bits_of(synth_test::mpfr_phase_from_degrees(r.degrees)),
              bits_of(actual))
        << std::hexfloat << r.degrees;
    if (!std::isnan(r.exact)) {
      EXPECT_EQ(bits_of(r.exact), bits_of(actual)) << r.degrees;
    }
    EXPECT_LT(std::fabs(actual), two_pi) << r.degrees;
  }
  for (const double degrees : {kNaN, kInf, -kInf}) {
    EXPECT_TRUE(std::isnan(synth::phase_from_degrees(degrees))) << degrees;
  }
}

// End to end: ExactSynth's block call with the library's exponential sweep
// gives, sample by sample, the oscillator's recurrence run by the test with
// the frequencies that MPFR's formula gives and MPFR's correctly rounded
// sine (mpfr_oracle.h's MpfrReference: wrap with fmod, the sine times the
// amplitude, then the advance (f * 2π) / rate).
TEST(Sweep, ExactSynthFollowsAnExponentialSweep) {
  constexpr std::uint32_t kRate = 48000;
  constexpr std::int64_t kFrames = 24000;
  const std::int32_t length = static_cast<std::int32_t>(kFrames / kScaleDown);
  std::vector<double> frequencies(static_cast<std::size_t>(length));
  synth::exponential_sweep(frequencies.data(), length, 30.0, 15000.0, 0,
                           kFrames);
  ExactSynth synth{30.0, 0.8, kRate};
  std::vector<double> out(static_cast<std::size_t>(length));
  synth.continue_buffer(out.data(), length, frequencies.data());

  synth_test::MpfrReference reference{30.0, 0.8, kRate};
  int mismatches = 0;
  for (std::int32_t k = 0; k < length; ++k) {
    reference.frequency =
        synth_test::mpfr_exponential_sweep(30.0, 15000.0, k, kFrames);
    const double expected = reference.step();
    if (bits_of(expected) != bits_of(out[static_cast<std::size_t>(k)]) &&
        ++mismatches <= 5) {
      ADD_FAILURE() << "sample " << k << ": expected " << std::hexfloat
                    << expected << ", got " << out[static_cast<std::size_t>(k)];
    }
  }
  EXPECT_EQ(0, mismatches);
  EXPECT_EQ(bits_of(reference.phase), bits_of(synth.phase));
}

}  // namespace
