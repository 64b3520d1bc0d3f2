// SPDX-License-Identifier: MIT
// The floating-point exception flags that ExactSynth's block calls raise:
// exactly those that the same generate() calls raise. Each check clears the
// flags (feclearexcept), makes the calls and reads them all back
// (fetestexcept(FE_ALL_EXCEPT)), once through generate() and once through
// the block call. The public calls take the variant that the library chose
// (ctest runs them again with SYNTH_SIMD naming each); every row of the
// table of variants that this CPU runs is also called directly.
//
// Where the expected flags come from: generate() itself, sample by sample
// (with set_frequency before each sample for a frequency per sample), which
// is what a block call is defined to be; and, independently of the code
// under test, the flags that IEEE 754 arithmetic raises for each case,
// derived by hand in the case's comment, which generate() must raise too.
// So a case whose flags both paths got wrong alike still fails.
//
// Every public call also tests the rounding mode first, with one
// conversion that is inexact in every mode (src/rounding.h): a public call
// always raises inexact besides the case's own flags. The rows, called
// directly, do not test the mode, and raise the case's flags alone.
#include <gtest/gtest.h>
#include <synth/synth.h>

#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "correct_sine.h"
#include "oscillator_impl.h"
#include "sine_variants.h"
#include "test_support.h"
#include "variant_rows.h"

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// The flags that matter here, named, for the failure messages.
std::string flag_names(int flags) {
  std::string names;
  const struct {
    int flag;
    const char* name;
  } kNames[] = {{FE_INEXACT, "inexact"},
                {FE_UNDERFLOW, "underflow"},
                {FE_OVERFLOW, "overflow"},
                {FE_DIVBYZERO, "divide-by-zero"},
                {FE_INVALID, "invalid"}};
  for (const auto& n : kNames) {
    if ((flags & n.flag) != 0) {
      names += names.empty() ? n.name : std::string{" "} + n.name;
    }
  }
  return names.empty() ? "none" : names;
}

// The flags that `calls` raises, from none.
template <class Calls>
int flags_of(Calls calls) {
  std::feclearexcept(FE_ALL_EXCEPT);
  calls();
  return std::fetestexcept(FE_ALL_EXCEPT);
}

// One oscillator at a fixed frequency, from `phase`, for `length` samples.
struct Tone {
  const char* name;
  double frequency;
  double amplitude;
  std::uint32_t rate;
  double phase;
  std::int32_t length;
  int flags;  // what IEEE 754 arithmetic raises, derived by hand
};

void PrintTo(const Tone& t, std::ostream* out) { *out << t.name; }

// The lengths leave a tail shorter than every vector (37 = 4 * 9 + 1 =
// 8 * 4 + 5), so that the padding lanes run too.
const Tone kTones[] = {
    // The increment (440 * 2π) / 48000 and the sines round: inexact. No
    // sample other than the first (0.0) lies below 0.5 sin(step) > 0.02.
    {"tone", 440.0, 0.5, 48000, 0.0, 1000, FE_INEXACT},
    // 0 * 2π = 0, 0 / 48000 = 0 and 0 + 0 = 0 are exact, sin 0 is 0
    // without arithmetic, 0 * 0.5 is exact: nothing at all.
    {"frequency_zero", 0.0, 0.5, 48000, 0.0, 37, 0},
    // Below 2^-26 sin x is x without arithmetic, and x * 0.5 and x * 1.0
    // are exact (far above the subnormals): nothing.
    {"phase_below_2_26", 0.0, 0.5, 48000, 0x1.8p-30, 37, 0},
    {"negative_phase_below_2_26", 0.0, 1.0, 44100, -0x1p-40, 37, 0},
    // A quiet NaN phase: the wrap's fmod, the sum, the sine and the
    // product all pass it through quietly; the increment is exact: nothing.
    {"nan_phase", 0.0, 0.5, 48000, kNan, 37, 0},
    {"nan_phase_tone", 440.0, 0.5, 48000, kNan, 37, FE_INEXACT},
    // A NaN frequency: sample 0 is sin 0 * 0.5 = 0 exactly, and the NaN
    // increment makes every later phase and sample a quiet NaN: nothing.
    {"nan_frequency", kNan, 0.5, 48000, 0.0, 37, 0},
    // Products below 2^-1022 that are not exact: underflow and inexact.
    {"tiny_amplitude", 440.0, 0x1p-1060, 48000, 0.5, 200,
     FE_INEXACT | FE_UNDERFLOW},
    // An amplitude set beyond the setter's clamp, on phases that the sine
    // returns without arithmetic: NaN * ∞ is a quiet NaN, 2^-30 * ∞ = ∞
    // exactly, and 0 * ∞ (frequency 0, phase 0) is invalid.
    {"nan_phase_infinite_amplitude", 0.0, kInfinity, 48000, kNan, 37, 0},
    {"tiny_phase_infinite_amplitude", 0.0, kInfinity, 48000, 0x1p-30, 37, 0},
    {"zero_phase_infinite_amplitude", 0.0, kInfinity, 48000, 0.0, 37,
     FE_INVALID},
    // fmod(∞, 2π) is invalid, a NaN, and the rest is quiet: invalid alone.
    {"infinite_phase", 0.0, 0.5, 48000, kInfinity, 37, FE_INVALID},
};

// One oscillator with a frequency per sample.
struct Sweep {
  const char* name;
  std::vector<double> frequencies;
  double amplitude;
  double phase;
  int flags;  // what IEEE 754 arithmetic raises, derived by hand
};

void PrintTo(const Sweep& s, std::ostream* out) { *out << s.name; }

constexpr std::uint32_t kSweepRate = 48000;

std::vector<double> repeated(std::vector<double> pattern, std::size_t length) {
  std::vector<double> out;
  for (std::size_t k = 0; k < length; ++k) {
    out.push_back(pattern[k % pattern.size()]);
  }
  return out;
}

const Sweep kSweeps[] = {
    // The increments and the sines round: inexact.
    {"sweep", repeated({100.0, 440.0, 1000.0, 5000.0}, 101), 0.5, 0.0,
     FE_INEXACT},
    // set_frequency keeps a NaN (its comparisons quiet), the increment and
    // every later phase and sample are quiet NaNs, sample 0 is 0: nothing.
    {"nan_frequencies", repeated({kNan}, 37), 0.5, 0.0, 0},
    // The same NaNs among ordinary frequencies: inexact, never invalid.
    {"nan_among_frequencies", repeated({440.0, kNan, 1000.0}, 37), 0.5, 0.0,
     FE_INEXACT},
    // Negative frequencies clamp to 0 and -0.0 is kept: every increment is
    // ±0 exactly, every phase 0, every sample 0: nothing.
    {"zero_and_negative_frequencies",
     repeated({0.0, -0.0, -5.0, -kInfinity}, 37), 0.5, 0.0, 0},
};

// The block calls, each with its generate() loop. Kind: the sample type
// and whether the call restarts the phase.
enum class Kind {
  kContinueDouble,
  kContinueFloat,
  kGenerateDouble,
  kGenerateFloat
};

const Kind kKinds[] = {Kind::kContinueDouble, Kind::kContinueFloat,
                       Kind::kGenerateDouble, Kind::kGenerateFloat};

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::kContinueDouble:
      return "continue_buffer(double*)";
    case Kind::kContinueFloat:
      return "continue_buffer(float*)";
    case Kind::kGenerateDouble:
      return "generate_buffer(double*)";
    default:
      return "generate_buffer(float*)";
  }
}

bool restarts(Kind kind) {
  return kind == Kind::kGenerateDouble || kind == Kind::kGenerateFloat;
}

bool into_floats(Kind kind) {
  return kind == Kind::kContinueFloat || kind == Kind::kGenerateFloat;
}

ExactSynth oscillator_of(const Tone& t) {
  ExactSynth s{t.frequency, t.amplitude, t.rate};
  s.phase = t.phase;
  return s;
}

// The flags of `length` generate() calls from the tone's settings (from
// phase 0 for a restarting call), each sample stored, and converted to
// float for a float call as the float blocks convert it.
int generate_flags(const Tone& t, Kind kind) {
  ExactSynth s = oscillator_of(t);
  if (restarts(kind)) {
    s.phase = 0.0;
  }
  std::vector<double> doubles(static_cast<std::size_t>(t.length));
  std::vector<float> floats(doubles.size());
  const bool to_float = into_floats(kind);
  return flags_of([&] {
    for (std::size_t k = 0; k < doubles.size(); ++k) {
      doubles[k] = s.generate();
      if (to_float) {
        floats[k] = static_cast<float>(doubles[k]);
      }
    }
  });
}

// The flags of the public block call.
int block_flags(const Tone& t, Kind kind) {
  ExactSynth s = oscillator_of(t);
  std::vector<double> doubles(static_cast<std::size_t>(t.length));
  std::vector<float> floats(doubles.size());
  return flags_of([&] {
    switch (kind) {
      case Kind::kContinueDouble:
        s.continue_buffer(doubles.data(), t.length);
        break;
      case Kind::kContinueFloat:
        s.continue_buffer(floats.data(), t.length);
        break;
      case Kind::kGenerateDouble:
        s.generate_buffer(doubles.data(), t.length);
        break;
      case Kind::kGenerateFloat:
        s.generate_buffer(floats.data(), t.length);
        break;
    }
  });
}

// The flags of a row's block, called directly (the row's render takes the
// phase as it is: a restarting call starts it at 0 first, as
// generate_buffer does).
int row_flags(const synth_detail::SineVariantRow& row, const Tone& t,
              Kind kind) {
  double phase = restarts(kind) ? 0.0 : t.phase;
  std::vector<double> doubles(static_cast<std::size_t>(t.length));
  std::vector<float> floats(doubles.size());
  const double rate = static_cast<double>(t.rate);
  return flags_of([&] {
    if (into_floats(kind)) {
      row.render_float(phase, floats.data(), t.length, t.frequency, rate,
                       t.amplitude);
    } else {
      row.render(phase, doubles.data(), t.length, t.frequency, rate,
                 t.amplitude);
    }
  });
}

// The flags of set_frequency and generate() for each sample.
int generate_flags(const Sweep& w, bool to_float) {
  ExactSynth s{0.0, w.amplitude, kSweepRate};
  s.phase = w.phase;
  std::vector<double> doubles(w.frequencies.size());
  std::vector<float> floats(doubles.size());
  return flags_of([&] {
    for (std::size_t k = 0; k < doubles.size(); ++k) {
      s.set_frequency(w.frequencies[k]);
      doubles[k] = s.generate();
      if (to_float) {
        floats[k] = static_cast<float>(doubles[k]);
      }
    }
  });
}

int block_flags(const Sweep& w, bool to_float) {
  ExactSynth s{0.0, w.amplitude, kSweepRate};
  s.phase = w.phase;
  const auto length = static_cast<std::int32_t>(w.frequencies.size());
  std::vector<double> doubles(w.frequencies.size());
  std::vector<float> floats(doubles.size());
  return flags_of([&] {
    if (to_float) {
      s.continue_buffer(floats.data(), length, w.frequencies.data());
    } else {
      s.continue_buffer(doubles.data(), length, w.frequencies.data());
    }
  });
}

int row_flags(const synth_detail::SineVariantRow& row, const Sweep& w,
              bool to_float) {
  double phase = w.phase;
  const auto length = static_cast<std::int32_t>(w.frequencies.size());
  std::vector<double> doubles(w.frequencies.size());
  std::vector<float> floats(doubles.size());
  const double limit = synth_detail::frequency_limit(kSweepRate);
  const double rate = static_cast<double>(kSweepRate);
  return flags_of([&] {
    if (to_float) {
      row.render_swept_float(phase, floats.data(), length, w.frequencies.data(),
                             limit, rate, w.amplitude);
    } else {
      row.render_swept(phase, doubles.data(), length, w.frequencies.data(),
                       limit, rate, w.amplitude);
    }
  });
}

// The public calls ----------------------------------------------------------

// What every public call raises besides its arithmetic's flags: its test of
// the rounding mode.
constexpr int kModeTestFlags = FE_INEXACT;

class FpFlagsTones : public ::testing::TestWithParam<Tone> {};

TEST_P(FpFlagsTones, EachBlockCallRaisesWhatGenerateRaises) {
  const Tone& t = GetParam();
  for (const Kind kind : kKinds) {
    const int reference = generate_flags(t, kind);
    // A restarting call starts from phase 0: the case's derivation is for
    // its own phase, so it holds for the continuing calls.
    if (!restarts(kind)) {
      EXPECT_EQ(flag_names(t.flags | kModeTestFlags), flag_names(reference))
          << "generate() for " << kind_name(kind);
    }
    EXPECT_EQ(flag_names(reference), flag_names(block_flags(t, kind)))
        << kind_name(kind);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FpFlagsTones, ::testing::ValuesIn(kTones),
                         synth_test::param_name<Tone>);

class FpFlagsSweeps : public ::testing::TestWithParam<Sweep> {};

TEST_P(FpFlagsSweeps, EachBlockCallRaisesWhatTheSetterAndGenerateRaise) {
  const Sweep& w = GetParam();
  for (const bool to_float : {false, true}) {
    const int reference = generate_flags(w, to_float);
    EXPECT_EQ(flag_names(w.flags | kModeTestFlags), flag_names(reference))
        << "set_frequency and generate(), float " << to_float;
    EXPECT_EQ(flag_names(reference), flag_names(block_flags(w, to_float)))
        << "continue_buffer with frequencies, float " << to_float;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FpFlagsSweeps, ::testing::ValuesIn(kSweeps),
                         synth_test::param_name<Sweep>);

// Every row that this CPU runs, called directly ------------------------------

class FpFlagsRows : public synth_test::VariantRowTest {};

TEST_P(FpFlagsRows, EachRowRaisesWhatGenerateRaises) {
  const synth_detail::SineVariantRow& row = tested_row();
  for (const Tone& t : kTones) {
    for (const Kind kind : kKinds) {
      const int flags = row_flags(row, t, kind);
      EXPECT_EQ(flag_names(generate_flags(t, kind)),
                flag_names(flags | kModeTestFlags))
          << t.name << ", " << kind_name(kind);
      // The case's derivation is for its own phase (see FpFlagsTones).
      if (!restarts(kind)) {
        EXPECT_EQ(flag_names(t.flags), flag_names(flags))
            << t.name << ", " << kind_name(kind);
      }
    }
  }
  for (const Sweep& w : kSweeps) {
    for (const bool to_float : {false, true}) {
      const int flags = row_flags(row, w, to_float);
      EXPECT_EQ(flag_names(generate_flags(w, to_float)),
                flag_names(flags | kModeTestFlags))
          << w.name << ", float " << to_float;
      EXPECT_EQ(flag_names(w.flags), flag_names(flags))
          << w.name << ", float " << to_float;
    }
  }
}

// The sines of the inputs that the fast path leaves to its special cases,
// all of which it returns without arithmetic (a quiet NaN passes through,
// below 2^-26 sin x is x): no flag, one at a time or as a block (amplitude
// 1.0, an exact product). Seven inputs leave a tail in every vector width
// (7 = 2 * 3 + 1 = 4 + 3 < 8).
const double kQuietInputs[] = {kNan,    -kNan,      0.0,       -0.0,
                               0x1p-30, -0x1p-1074, -0x1.fp-27};

TEST_P(FpFlagsRows, TheSpecialInputsRaiseNothing) {
  const synth_detail::SineVariantRow& row = tested_row();
  std::vector<double> x(std::begin(kQuietInputs), std::end(kQuietInputs));
  EXPECT_EQ("none", flag_names(flags_of([&] {
              row.block(x.data(), static_cast<std::int32_t>(x.size()), 1.0);
            })));
}

INSTANTIATE_TEST_SUITE_P(Variants, FpFlagsRows,
                         ::testing::Range(std::size_t{0},
                                          synth_test::variant_row_count()),
                         synth_test::variant_row_name);

class FpFlagsSine : public ::testing::TestWithParam<double> {};

TEST_P(FpFlagsSine, TheScalarSineRaisesNothing) {
  const double x = GetParam();
  volatile double sink = 0.0;
  EXPECT_EQ("none", flag_names(flags_of([&] {
              sink = synth_detail::correctly_rounded_sin(x);
            })));
  EXPECT_EQ("none", flag_names(flags_of([&] {
              sink = synth_detail::correctly_rounded_sin_without_fma(x);
            })));
  static_cast<void>(sink);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FpFlagsSine,
                         ::testing::ValuesIn(kQuietInputs));

// The setters only compare (no arithmetic, no test of the rounding mode),
// and their comparisons are quiet: no flag for any value, a quiet NaN of
// either sign included. What each stores is the header's clamp to [0,
// limit] (half the rate for the frequency, 1 for the amplitude), written
// out here: below 0 (and -inf) gives +0.0, above the limit (and +inf) the
// limit, and NaN and -0.0 are kept bit for bit.
struct SetterCase {
  const char* name;
  double requested;
  double frequency;  // stored at 48000 Hz (limit 24000)
  double amplitude;  // stored (limit 1)
};

const SetterCase kSetterCases[] = {
    {"nan", kNan, kNan, kNan},
    {"negative_nan", -kNan, -kNan, -kNan},
    {"negative_zero", -0.0, -0.0, -0.0},
    {"negative", -0.25, 0.0, 0.0},
    {"negative_infinity", -std::numeric_limits<double>::infinity(), 0.0, 0.0},
    {"inside", 0.5, 0.5, 0.5},
    {"between_limits", 440.0, 440.0, 1.0},
    {"above", 30000.0, 24000.0, 1.0},
    {"infinity", std::numeric_limits<double>::infinity(), 24000.0, 1.0},
};

template <class Oscillator>
void check_setters(const SetterCase& c) {
  Oscillator o{440.0, 0.5, 48000};
  EXPECT_EQ("none", flag_names(flags_of([&] {
              o.set_frequency(c.requested);
              o.set_amplitude(c.requested);
            })));
  EXPECT_EQ(synth_test::bits_of(c.frequency), synth_test::bits_of(o.frequency));
  EXPECT_EQ(synth_test::bits_of(c.amplitude), synth_test::bits_of(o.amplitude));
}

class FpFlagsSetters : public ::testing::TestWithParam<SetterCase> {};

TEST_P(FpFlagsSetters, ClampQuietlyToTheHeadersLimits) {
  check_setters<Synth>(GetParam());
  check_setters<ExactSynth>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Values, FpFlagsSetters,
                         ::testing::ValuesIn(kSetterCases),
                         synth_test::param_name<SetterCase>);

}  // namespace
