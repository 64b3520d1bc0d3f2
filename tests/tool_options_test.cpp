// SPDX-License-Identifier: MIT
// Tests of the command-line code that synth-tone and synth-play share, with
// the table of tool_option_cases.h, on the shared parser itself: the rows
// hold the expected values and messages, written out by hand.
#include <gtest/gtest.h>
#include <synth/synth.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/messages.h"
#include "common/program.h"
#include "common/tone.h"
#if SYNTH_TEST_HAVE_MPFR
#include "mpfr_oracle.h"
#endif
#include "test_support.h"
#include "tool_option_cases.h"

namespace {

using synth::tools::Action;
using synth_test::Argv;
using synth_test::param_name;
using synth_test::SharedBadCase;
using synth_test::SharedGoodCase;

// The shared parser with one option of the program's own, -o/--own, that
// takes a value and refuses "bad", and --flag without one.
struct Parsed {
  synth::tools::CommandLine line;
  std::vector<std::string> own;  // what the handler was given, in order
};

Parsed parse(const std::vector<std::string>& args) {
  Argv argv{"prog", args};
  Parsed parsed;
  const std::vector<synth::tools::ProgramOption> own = {
      {"own", 'o', true},
      {"flag", synth::tools::kFirstLongOnlyCode, false},
  };
  parsed.line = synth::tools::parse_command_line(
      argv.argc(), argv.argv(), own, [&](int code, const char* argument) {
        parsed.own.push_back(code == 'o' ? std::string{"o="} + argument
                                         : std::string{"flag"});
        return argument != nullptr && std::string{argument} == "bad"
                   ? std::string{"bad own value"}
                   : std::string{};
      });
  return parsed;
}

class SharedGoodTest : public ::testing::TestWithParam<SharedGoodCase> {};

TEST_P(SharedGoodTest, ParsesToTheseSettings) {
  const SharedGoodCase& c = GetParam();
  const Parsed parsed = parse(c.args);
  ASSERT_EQ(Action::kRun, parsed.line.action) << parsed.line.error;
  const synth::tools::ToneSettings& tone = parsed.line.tone;
  EXPECT_EQ(c.frequency, tone.frequency);
  EXPECT_EQ(c.amplitude, tone.amplitude);
  EXPECT_EQ(c.rate, tone.rate);
  EXPECT_EQ(c.duration, tone.duration);
  EXPECT_EQ(c.duration_given, tone.duration_given);
  EXPECT_EQ(c.libm ? synth::tools::Sine::kLibm : synth::tools::Sine::kExact,
            tone.sine);
  EXPECT_EQ(c.sweep, tone.sweep);
  EXPECT_EQ(c.end_frequency, tone.end_frequency);
  EXPECT_EQ(c.phases, tone.phases);
  EXPECT_TRUE(parsed.line.operands.empty());
}

INSTANTIATE_TEST_SUITE_P(Arguments, SharedGoodTest,
                         ::testing::ValuesIn(synth_test::kSharedGoodCases),
                         param_name<SharedGoodCase>);

class SharedBadTest : public ::testing::TestWithParam<SharedBadCase> {};

TEST_P(SharedBadTest, RefusedWithAMessageThatNamesTheProblem) {
  const SharedBadCase& c = GetParam();
  const Parsed parsed = parse(c.args);
  ASSERT_EQ(Action::kUsageError, parsed.line.action);
  EXPECT_EQ(c.message, parsed.line.error);
}

INSTANTIATE_TEST_SUITE_P(Arguments, SharedBadTest,
                         ::testing::ValuesIn(synth_test::kSharedBadCases),
                         param_name<SharedBadCase>);

TEST(SharedParseTest, HelpAndVersionWinOverWhatFollows) {
  EXPECT_EQ(Action::kHelp, parse({"-h"}).line.action);
  EXPECT_EQ(Action::kHelp, parse({"--help", "-x", "a.mp3"}).line.action);
  EXPECT_EQ(Action::kVersion, parse({"--version", "-f", "abc"}).line.action);
}

TEST(SharedParseTest, OperandsAndOwnOptionsKeepTheirOrder) {
  const Parsed parsed =
      parse({"one", "-o", "x", "--flag", "--own=y", "two", "--", "-three"});
  ASSERT_EQ(Action::kRun, parsed.line.action) << parsed.line.error;
  EXPECT_EQ((std::vector<std::string>{"o=x", "flag", "o=y"}), parsed.own);
  EXPECT_EQ((std::vector<std::string>{"one", "two", "-three"}),
            parsed.line.operands);
}

TEST(SharedParseTest, OwnOptionErrorsAreTheProgramsMessage) {
  const Parsed parsed = parse({"-o", "bad", "-f", "1"});
  ASSERT_EQ(Action::kUsageError, parsed.line.action);
  EXPECT_EQ("bad own value", parsed.line.error);
}

TEST(SharedParseTest, ParsingTwiceStartsAfresh) {
  ASSERT_EQ(Action::kUsageError, parse({"-f", "abc"}).line.action);
  EXPECT_EQ(300.0, parse({"-f", "300"}).line.tone.frequency);
}

TEST(SharedTextTest, UsageErrorNamesTheProgramAndTheHelpOption) {
  EXPECT_EQ(
      "synth-play: missing thing\n"
      "Try 'synth-play --help' for more information.\n",
      synth::tools::usage_error_message("synth-play", "missing thing"));
}

TEST(SharedTextTest, VersionNamesTheProgramAndTheProject) {
  EXPECT_EQ(
      0U,
      synth::tools::version_text("synth-play").rfind("synth-play (synth) ", 0));
}

// The second line names the sine that the samples take by default, the
// third the variant that computes it here (the library's choice).
TEST(SharedTextTest, VersionSaysWhichSineIsTheDefault) {
  const std::string text = synth::tools::version_text("synth-tone");
  EXPECT_NE(std::string::npos, text.find("\nsine: exact by default ")) << text;
  EXPECT_NE(std::string::npos,
            text.find(std::string{"\nsine variant: "} + synth::sine_variant() +
                      " (SYNTH_SIMD chooses another)\n"))
      << text;
}

TEST(SharedParseTest, FadeAndSineKeepTheProgramsDefaults) {
  synth::tools::ToneSettings defaults;
  defaults.fade_ms = 10.0;
  defaults.sine = synth::tools::Sine::kLibm;
  Argv argv{"prog", {"-f", "300"}};
  const synth::tools::CommandLine line = synth::tools::parse_command_line(
      argv.argc(), argv.argv(), {},
      [](int /*code*/, const char* /*argument*/) { return std::string{}; },
      defaults);
  ASSERT_EQ(Action::kRun, line.action) << line.error;
  EXPECT_EQ(10.0, line.tone.fade_ms);
  EXPECT_EQ(synth::tools::Sine::kLibm, line.tone.sine);
  EXPECT_EQ(0.0, parse({}).line.tone.fade_ms);
  EXPECT_EQ(2.5, parse({"--fade", "2.5"}).line.tone.fade_ms);
  EXPECT_EQ(synth::tools::Sine::kExact, parse({}).line.tone.sine);
}

// The oscillator that --sine chooses, against the definition of the
// stream: the phase wrapped with std::fmod, amplitude * sin(phase), the
// phase advanced by (frequency * 2π) / rate; with std::sin for libm and
// MPFR's correctly rounded sine for exact. The two differ where glibc's sin
// is not correctly rounded (about one sample in 700), so a choice that went
// unheeded would show.
TEST(OscillatorTest, EachSineGivesItsOwnStreamInBlocks) {
#if !SYNTH_TEST_HAVE_MPFR
  GTEST_SKIP() << "the exact sine is checked against MPFR";
#else
  constexpr std::int32_t kFrames = 48000;
  synth::tools::ToneSettings tone;  // 440 Hz, 0.5, 48000 Hz
  tone.sine = synth::tools::Sine::kLibm;
  synth::tools::Oscillator libm{tone};
  tone.sine = synth::tools::Sine::kExact;
  synth::tools::Oscillator exact{tone};
  std::vector<double> libm_out(kFrames);
  std::vector<double> exact_out(kFrames);
  // Blocks of odd lengths: the stream goes on across them.
  for (std::int32_t at = 0, length = 1; at < kFrames; at += length) {
    length = std::min(length * 3 + 1, kFrames - at);
    libm.continue_buffer(libm_out.data() + at, length);
    exact.continue_buffer(exact_out.data() + at, length);
  }
  const double step =
      (440.0 * synth_test::kTwoPi) / synth_test::opaque(48000.0);
  double phase = 0.0;
  int differ = 0;
  for (std::size_t n = 0; n < libm_out.size(); ++n) {
    phase = std::fmod(synth_test::opaque(phase), synth_test::kTwoPi);
    const double want_libm = 0.5 * std::sin(synth_test::opaque(phase));
    const double want_exact = 0.5 * synth_test::mpfr_sin(phase);
    ASSERT_EQ(synth_test::bits_of(want_libm), synth_test::bits_of(libm_out[n]))
        << "libm, frame " << n;
    ASSERT_EQ(synth_test::bits_of(want_exact),
              synth_test::bits_of(exact_out[n]))
        << "exact, frame " << n;
    differ += want_libm != want_exact ? 1 : 0;
    phase += step;
  }
  EXPECT_GT(differ, 0) << "the two sines agree everywhere: no test of a choice";
#endif
}

TEST(SharedTextTest, ClampNotesNameTheValuesUsed) {
  synth::tools::ToneSettings tone;
  EXPECT_TRUE(synth::tools::clamp_notes(tone, synth::tools::kEndless).empty());
  tone.frequency = 30000.0;
  tone.amplitude = 1.5;
  EXPECT_EQ((std::vector<std::string>{
                "frequency 30000 Hz is above half the sample rate; using "
                "24000 Hz",
                "amplitude 1.5 is above full scale; using 1"}),
            synth::tools::clamp_notes(tone, synth::tools::kEndless));
}

// A sweep's frequencies are clamped per sample where they pass half the
// rate: one note, for the higher end, whichever way the sweep goes.
TEST(SharedTextTest, ASweepPastHalfTheRateIsNotedOnce) {
  struct Case {
    synth::tools::Sweep sweep;
    double start;
    double end;
    std::string note;  // empty: none
  };
  const std::string above = " Hz is above half the sample rate; using 24000 Hz";
  const Case cases[] = {
      {synth::tools::Sweep::kLinear, 100.0, 20000.0, ""},
      {synth::tools::Sweep::kLinear, 100.0, 24000.0, ""},
      {synth::tools::Sweep::kExponential, 20.0, 30000.0,
       "frequency 30000" + above},
      {synth::tools::Sweep::kLinear, 40000.0, 20.0, "frequency 40000" + above},
      {synth::tools::Sweep::kExponential, 30000.0, 40000.0,
       "frequency 40000" + above},
      {synth::tools::Sweep::kLinear, 40000.0, 30000.0,
       "frequency 40000" + above},
  };
  for (const Case& c : cases) {
    synth::tools::ToneSettings tone;
    tone.sweep = c.sweep;
    tone.frequency = c.start;
    tone.end_frequency = c.end;
    EXPECT_EQ(c.note.empty() ? std::vector<std::string>{}
                             : std::vector<std::string>{c.note},
              synth::tools::clamp_notes(tone, 48000))
        << c.start << " to " << c.end;
  }
}

TEST(SharedTextTest, AFadeLongerThanHalfTheToneIsNotedInMilliseconds) {
  // F = round(MS * R / 1000) frames is cut to floor(E / 2) for a tone of E
  // frames; the note gives F * 1000 / R, worked out by hand or, for the
  // fraction, with Python's repr(22 * 1000 / 44100).
  struct Case {
    double fade_ms;
    std::uint32_t rate;
    std::int64_t end;
    std::string note;  // empty: the fade fits
  };
  const Case cases[] = {
      {2000.0, 48000, 48000,
       "fade 2000 ms is longer than half the tone; using 500 ms"},
      {500.0, 48000, 48000, ""},  // F = 24000 = floor(E / 2)
      {5.0, 1000, 10, ""},        // F = 5 = floor(10 / 2)
      {6.0, 1000, 10, "fade 6 ms is longer than half the tone; using 5 ms"},
      {5.0, 1000, 11, ""},  // an odd E: floor(11 / 2) = 5
      {6.0, 1000, 11, "fade 6 ms is longer than half the tone; using 5 ms"},
      // 1 ms at 44100 Hz is 44 frames, half of 45 is 22.
      {1.0, 44100, 45,
       "fade 1 ms is longer than half the tone; using 0.4988662131519274 ms"},
      {10.0, 48000, 1, "fade 10 ms is longer than half the tone; using 0 ms"},
      {0.0, 48000, 0, ""},
      // A tone without an end keeps any fade.
      {60000.0, 48000, synth::tools::kEndless, ""},
  };
  for (const Case& c : cases) {
    synth::tools::ToneSettings tone;
    tone.fade_ms = c.fade_ms;
    tone.rate = c.rate;
    const std::vector<std::string> notes =
        synth::tools::clamp_notes(tone, c.end);
    EXPECT_EQ(c.note.empty() ? std::vector<std::string>{}
                             : std::vector<std::string>{c.note},
              notes)
        << c.fade_ms << " ms at " << c.rate << " Hz over " << c.end
        << " frames";
  }
}

TEST(SharedTextTest, NumbersReadBackAsTheSameDouble) {
  EXPECT_EQ("30000", synth::tools::format_number(30000.0));
  EXPECT_EQ("0.1", synth::tools::format_number(0.1));
  EXPECT_EQ("1e+20", synth::tools::format_number(1e20));
  EXPECT_EQ("'a?b'", synth::tools::quoted("a\nb"));
}

TEST(SharedTextTest, AFailedWriteIsReportedNotSuccess) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) {
    GTEST_SKIP() << "no /dev/full";
  }
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* err = open_memstream(&buffer, &size);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ(1, synth::tools::write_output(full, err, "prog", "text\n"));
  std::fclose(full);
  std::fclose(err);
  EXPECT_EQ("prog: write error: No space left on device\n",
            std::string(buffer, size));
  std::free(buffer);
}

}  // namespace
