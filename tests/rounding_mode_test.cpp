// SPDX-License-Identifier: MIT
// Every public call that rounds, under each of the four rounding modes
// (FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO), with and without
// flush-to-zero and denormals-are-zero: Synth's and ExactSynth's generate()
// and every block call (double and float, at a fixed frequency and with a
// frequency per sample), synth::linear_sweep, synth::exponential_sweep and
// synth::phase_from_degrees.
//
// Where the expected values come from: the same calls, with the same
// inputs, made under round-to-nearest (and the same flush modes), whose bits
// the committed MPFR-made tables and the MPFR sweeps of the other suites pin
// (sample_table_test.cpp, correct_sine_test.cpp, exp_log_test.cpp). Every
// value, the samples and the fields the calls leave, must be those bits.
// Besides, after each call the rounding mode is the one the caller set and
// the rest of the control register (the flush modes, the exception masks)
// is as it was, the sticky flags are those raised before the call plus
// those the call raises under round-to-nearest, and every sample is finite
// with |sample| <= amplitude.
//
// The public calls take the variant that the library chose; ctest runs this
// suite again with SYNTH_SIMD naming each. Under ASan a read outside the
// sine's table (which the reduction's rounding to whole numbers gives under
// a directed mode) is reported where it happens.
#include <gtest/gtest.h>
#include <synth/synth.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "flush_modes.h"
#include "test_support.h"

#if defined(__SSE2__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace {

using synth_test::bits_of;

// The bits of a float, widened.
std::uint64_t bits_of(float x) {
  std::uint32_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The control register without its sticky flags: MXCSR on x86 (flags in
// bits 0-5), FPCR on aarch64 (which holds none); elsewhere the mode.
std::uint64_t control_state() {
#if defined(__SSE2__) || defined(__x86_64__) || defined(_M_X64)
  return _mm_getcsr() & ~0x3FU;
#elif defined(__aarch64__) && defined(__GNUC__)
  std::uint64_t fpcr = 0;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  return fpcr;
#else
  return static_cast<std::uint64_t>(std::fegetround());
#endif
}

const char* mode_name(int mode) {
  switch (mode) {
    case FE_DOWNWARD:
      return "downward";
    case FE_UPWARD:
      return "upward";
    case FE_TOWARDZERO:
      return "toward zero";
    default:
      return "to nearest";
  }
}

// One test's environment: a rounding mode and whether the flush modes are
// on.
struct Environment {
  int mode;
  bool flush;
};

// For gtest's names of the cases.
void PrintTo(const Environment& env, std::ostream* out) {
  *out << mode_name(env.mode) << (env.flush ? ", flush-to-zero" : "");
}

// Sets a rounding mode for its lifetime (round-to-nearest afterwards).
class RoundingMode {
 public:
  explicit RoundingMode(int mode) { EXPECT_EQ(0, std::fesetround(mode)); }
  ~RoundingMode() { std::fesetround(FE_TONEAREST); }
  RoundingMode(const RoundingMode&) = delete;
  RoundingMode& operator=(const RoundingMode&) = delete;
};

// The sticky flags that the tests compare.
constexpr int kFlags =
    FE_INEXACT | FE_UNDERFLOW | FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;

// What a run of calls produced: the bits of every value it returned or left,
// each with the call that made it and what it is, and the flags each call
// raised.
struct Record {
  std::vector<std::string> calls;
  std::vector<int> flags;
  std::vector<std::uint64_t> bits;
  std::vector<std::size_t> call_of;  // an index into calls
  std::vector<const char*> what;     // what each value is
  std::vector<std::size_t> index;    // its index, for a sample or frequency
  std::size_t outside = 0;  // samples not finite or beyond the amplitude

  [[nodiscard]] std::string label(std::size_t i) const {
    return calls[call_of[i]] + ", " + what[i] + " " + std::to_string(index[i]);
  }
};

// Runs calls one at a time in the environment `env`, recording their values;
// with `checked`, also checks what each call leaves of the environment.
class Runner {
 public:
  Runner(Environment env, bool checked) : env_{env}, checked_{checked} {}

  // Makes one call, call(), under the environment; value() and samples()
  // then record what it gave.
  template <class Call>
  void run(const std::string& label, Call call) {
    record_.calls.push_back(label);
    std::feclearexcept(FE_ALL_EXCEPT);
    // A flag raised before the call, which the call must leave raised.
    if (checked_) {
      std::feraiseexcept(FE_DIVBYZERO);
    }
    int mode_after = 0;
    std::uint64_t control_before = 0;
    std::uint64_t control_after = 0;
    int raised = 0;
    {
#if SYNTH_TEST_HAVE_FLUSH_MODES
      std::optional<synth_test::FlushToZero> flush;
      if (env_.flush) {
        flush.emplace();
      }
#endif
      const RoundingMode mode{env_.mode};
      control_before = control_state();
      call();
      control_after = control_state();
      mode_after = std::fegetround();
      raised = std::fetestexcept(kFlags);
    }
    record_.flags.push_back(raised);
    if (checked_) {
      EXPECT_EQ(env_.mode, mode_after) << label << ": the mode after the call";
      EXPECT_EQ(control_before, control_after)
          << label << ": the control register after the call";
      EXPECT_TRUE((raised & FE_DIVBYZERO) != 0)
          << label << ": a flag raised before the call was cleared";
    }
  }

  // A value of the last call: what it is, and its index among those.
  template <class Value>
  void value(const char* what, std::size_t index, Value x) {
    record_.bits.push_back(bits_of(x));
    record_.call_of.push_back(record_.calls.size() - 1);
    record_.what.push_back(what);
    record_.index.push_back(index);
  }

  // The samples of the last call: also finite and within the amplitude.
  template <class Sample>
  void samples(const std::vector<Sample>& out, double amplitude) {
    const auto bound = static_cast<Sample>(amplitude);
    for (std::size_t k = 0; k < out.size(); ++k) {
      value("sample", k, out[k]);
      if (checked_ && !(std::isfinite(out[k]) && std::fabs(out[k]) <= bound) &&
          ++record_.outside <= 10) {
        ADD_FAILURE() << record_.calls.back() << ", sample " << k << ": "
                      << out[k] << " outside ±" << amplitude;
      }
    }
  }

  [[nodiscard]] const Record& record() const { return record_; }

 private:
  Environment env_;
  bool checked_;
  Record record_;
};

// One oscillator's settings and the phase it starts from.
struct Setting {
  double frequency;
  double amplitude;
  std::uint32_t rate;
  double phase;
  std::int32_t length;
};

// A double as it reads back.
std::string text(double x) {
  std::ostringstream out;
  out << std::setprecision(17) << x;
  return out.str();
}

std::string describe(const Setting& s) {
  return text(s.frequency) + " Hz, amplitude " + text(s.amplitude) + ", " +
         std::to_string(s.rate) + " Hz, phase " + text(s.phase) + ", " +
         std::to_string(s.length) + " frames";
}

// The settings: frequencies low to the limit, amplitudes tiny to 1, four
// rates, lengths around every lane width (2, 4, 8) and the block loop's
// chunk (16), start phases near 0, near the multiples of π/2 (one ulp each
// side), near and at the double nearest 2π, negative, and beyond a turn.
std::vector<Setting> settings() {
  const double frequencies[] = {440.0, 1000.5, 12345.678, 0.1, 24000.0};
  const double amplitudes[] = {0.5, 1.0, 0x1p-1000, 1e-300, 0.25};
  const std::uint32_t rates[] = {48000, 44100, 96000, 8000};
  const std::int32_t lengths[] = {1,  2,  3,  4,  5,  7,  8,   9,
                                  15, 16, 17, 31, 33, 64, 100, 257};
  const double phases[] = {0.0,
                           0x1p-30,
                           1e-300,
                           std::nextafter(1.5707963267948966, 0.0),
                           1.5707963267948966,
                           std::nextafter(1.5707963267948966, 4.0),
                           3.141592653589793,
                           std::nextafter(3.141592653589793, 4.0),
                           4.71238898038469,
                           std::nextafter(4.71238898038469, 0.0),
                           std::nextafter(synth_test::kTwoPi, 0.0),
                           synth_test::kTwoPi,
                           -1.5707963267948966,
                           -std::nextafter(synth_test::kTwoPi, 0.0),
                           7.0,
                           2.5};
  std::vector<Setting> all;
  std::size_t n = 0;
  for (const double phase : phases) {
    for (std::size_t j = 0; j < 3; ++j, ++n) {
      all.push_back({frequencies[n % 5], amplitudes[(n / 5 + j) % 5],
                     rates[(n + j) % 4], phase, lengths[n % 16]});
    }
  }
  // A second at 440 Hz, 48000 per second, from phase 0.
  all.push_back({440.0, 0.5, 48000, 0.0, 48000});
  return all;
}

// A frequency per sample: under and over the range, and through it.
std::vector<double> frequency_array(const Setting& s) {
  std::vector<double> f(static_cast<std::size_t>(s.length));
  for (std::size_t k = 0; k < f.size(); ++k) {
    f[k] = s.frequency * static_cast<double>(k % 7) * 0.375 +
           static_cast<double>(k % 3) * 9000.0 - 100.0;
  }
  return f;
}

// Every call of one oscillator type for one setting, in `runner`.
template <class Oscillator>
void run_oscillator(Runner& runner, const Setting& s, const char* type) {
  const std::string at = std::string{type} + ", " + describe(s);
  const auto n = static_cast<std::size_t>(s.length);
  const auto fields = [&](const Oscillator& o) {
    runner.value("phase after, field", 0, o.phase);
    runner.value("frequency after, field", 1, o.frequency);
  };
  const auto samples = [&](const auto& out) {
    runner.samples(out, s.amplitude);
  };
  {
    Oscillator o{s.frequency, s.amplitude, s.rate};
    o.phase = s.phase;
    std::vector<double> out(n);
    runner.run(at + ", generate()", [&] {
      for (double& x : out) {
        x = o.generate();
      }
    });
    samples(out);
    fields(o);
  }
  // The block calls into doubles and into floats, restarting or not.
  const auto block = [&](auto sample, const char* sample_type, bool restart) {
    Oscillator o{s.frequency, s.amplitude, s.rate};
    o.phase = s.phase;
    std::vector<decltype(sample)> out(n);
    runner.run(at + (restart ? ", generate_buffer(" : ", continue_buffer(") +
                   sample_type + "*)",
               [&] {
                 if (restart) {
                   o.generate_buffer(out.data(), s.length);
                 } else {
                   o.continue_buffer(out.data(), s.length);
                 }
               });
    samples(out);
    fields(o);
  };
  for (const bool restart : {false, true}) {
    block(0.0, "double", restart);
    block(0.0F, "float", restart);
  }
  const std::vector<double> f = frequency_array(s);
  {
    Oscillator o{s.frequency, s.amplitude, s.rate};
    o.phase = s.phase;
    std::vector<double> out(n);
    runner.run(at + ", continue_buffer(double*, frequencies)",
               [&] { o.continue_buffer(out.data(), s.length, f.data()); });
    samples(out);
    fields(o);
  }
  {
    Oscillator o{s.frequency, s.amplitude, s.rate};
    o.phase = s.phase;
    std::vector<float> out(n);
    runner.run(at + ", continue_buffer(float*, frequencies)",
               [&] { o.continue_buffer(out.data(), s.length, f.data()); });
    samples(out);
    fields(o);
  }
}

// A sweep's arguments.
struct Sweep {
  double start;
  double end;
  std::int64_t first;
  std::int64_t frames;
  std::int32_t length;
};

void run_free_functions(Runner& runner) {
  const Sweep sweeps[] = {{20.0, 20000.0, 0, 480000, 257},
                          {20.0, 20000.0, 479990, 480000, 10},
                          {440.0, 880.0, 1000, 4096, 33},
                          {20000.0, 20.0, 5, 100, 100},
                          {1.0, 1e6, 0, 3, 3},
                          {0.1, 0.3, 7, 11, 17}};
  for (const Sweep& w : sweeps) {
    const std::string args = text(w.start) + " to " + text(w.end) + ", from " +
                             std::to_string(w.first) + " of " +
                             std::to_string(w.frames);
    for (const bool exponential : {false, true}) {
      std::vector<double> f(static_cast<std::size_t>(w.length));
      runner.run(
          std::string{exponential ? "exponential_sweep, " : "linear_sweep, "} +
              args,
          [&] {
            if (exponential) {
              synth::exponential_sweep(f.data(), w.length, w.start, w.end,
                                       w.first, w.frames);
            } else {
              synth::linear_sweep(f.data(), w.length, w.start, w.end, w.first,
                                  w.frames);
            }
          });
      for (std::size_t k = 0; k < f.size(); ++k) {
        runner.value("frequency", k, f[k]);
      }
    }
  }
  const double degrees[] = {0.0,   90.0, -90.0,   45.0,  1.0,     359.999,
                            720.5, 1e10, -1e-300, 1e300, -270.25, 33.3};
  for (const double d : degrees) {
    double phase = 0.0;
    runner.run("phase_from_degrees(" + text(d) + ")",
               [&] { phase = synth::phase_from_degrees(d); });
    runner.value("phase", 0, phase);
  }
}

Record run_all(Environment env, bool checked) {
  Runner runner{env, checked};
  for (const Setting& s : settings()) {
    run_oscillator<Synth>(runner, s, "Synth");
    run_oscillator<ExactSynth>(runner, s, "ExactSynth");
  }
  run_free_functions(runner);
  return runner.record();
}

class RoundingModes : public ::testing::TestWithParam<Environment> {};

TEST_P(RoundingModes, EveryCallGivesTheBitsOfRoundToNearest) {
  const Environment env = GetParam();
#if SYNTH_TEST_HAVE_FLUSH_MODES
  if (env.flush) {
    const synth_test::FlushToZero flush;
    if (!synth_test::flushes()) {
      GTEST_SKIP() << "the flush modes take no effect here";
    }
  }
#else
  if (env.flush) {
    GTEST_SKIP() << "no flush modes on this target";
  }
#endif
  const Record expected = run_all({FE_TONEAREST, env.flush}, false);
  const Record actual = run_all(env, true);
  EXPECT_EQ(0U, actual.outside)
      << "samples not finite or beyond the amplitude (the first ten above)";
  ASSERT_EQ(expected.bits.size(), actual.bits.size());
  int reported = 0;
  for (std::size_t i = 0; i < expected.bits.size() && reported < 20; ++i) {
    if (expected.bits[i] != actual.bits[i]) {
      ADD_FAILURE() << mode_name(env.mode) << ": " << actual.label(i) << ": 0x"
                    << std::hex << actual.bits[i]
                    << ", round-to-nearest gives 0x" << expected.bits[i];
      ++reported;
    }
  }
  // The flags: those of the call under round-to-nearest, and the one raised
  // before it.
  ASSERT_EQ(expected.flags.size(), actual.flags.size());
  for (std::size_t i = 0; i < expected.flags.size() && reported < 40; ++i) {
    if ((expected.flags[i] | FE_DIVBYZERO) != actual.flags[i]) {
      ADD_FAILURE() << mode_name(env.mode) << ": " << actual.calls[i]
                    << ": flags 0x" << std::hex << actual.flags[i]
                    << ", round-to-nearest raises 0x" << expected.flags[i];
      ++reported;
    }
  }
}

std::string environment_name(
    const ::testing::TestParamInfo<Environment>& info) {
  std::string name;
  switch (info.param.mode) {
    case FE_DOWNWARD:
      name = "Downward";
      break;
    case FE_UPWARD:
      name = "Upward";
      break;
    case FE_TOWARDZERO:
      name = "TowardZero";
      break;
    default:
      name = "ToNearest";
  }
  return name + (info.param.flush ? "Flushed" : "");
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundingModes,
                         ::testing::Values(Environment{FE_TONEAREST, false},
                                           Environment{FE_DOWNWARD, false},
                                           Environment{FE_UPWARD, false},
                                           Environment{FE_TOWARDZERO, false},
                                           Environment{FE_TONEAREST, true},
                                           Environment{FE_DOWNWARD, true},
                                           Environment{FE_UPWARD, true},
                                           Environment{FE_TOWARDZERO, true}),
                         environment_name);

}  // namespace
