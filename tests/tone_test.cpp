// SPDX-License-Identifier: MIT
// Tests of synth-tone: the option parser and the progress line as functions,
// and the program itself, run as a child process, with the files it writes
// read back.
//
// WAV headers are parsed here, chunk by chunk, and FLAC's STREAMINFO block
// bit by bit, independently of libsndfile; FLAC samples are decoded with
// libsndfile, since a FLAC decoder is no test's business. Expected samples
// are the oscillator's own stream from single generate() calls, quantised as
// the file's encoding defines: lrint(x * 32767) for s16, lrint(x * 8388607)
// for s24 with --dither none, the formula of docs/programs.md#dither with
// the dither, the nearest float for f32 and the double itself for f64.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>
#include <synth/synth.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if SYNTH_TEST_HAVE_MPFR
#include "mpfr_oracle.h"
#endif
#include "play_support.h"
#include "sine_variants.h"
#include "synth-tone/options.h"
#include "synth-tone/progress.h"
#include "synth-tone/sink.h"
#include "test_support.h"
#include "tool_option_cases.h"

namespace {

using synth::tools::Action;
using synth::tools::tone::Container;
using synth::tools::tone::Encoding;
using synth_test::Argv;
using synth_test::join;
using synth_test::param_name;
using synth_test::SharedBadCase;
using synth_test::SharedGoodCase;

synth::tools::tone::ParseResult parse(const std::vector<std::string>& args) {
  Argv argv{"synth-tone", args};
  return synth::tools::tone::parse_arguments(argv.argc(), argv.argv());
}

// ---------------------------------------------------------------------------
// Good argument lists and what they parse to.

struct GoodCase {
  std::string name;
  std::vector<std::string> args;
  double frequency;
  double amplitude;
  std::uint32_t rate;
  Encoding encoding;
  Container container;
  std::string output;
  std::int64_t frames;
  int channels = 1;
  std::vector<double> phases{};  // degrees, as given
};

void PrintTo(const GoodCase& c, std::ostream* os) { *os << join(c.args); }

class ParseGoodTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ParseGoodTest, ParsesToTheseOptions) {
  const GoodCase& c = GetParam();
  const synth::tools::tone::ParseResult result = parse(c.args);
  ASSERT_EQ(Action::kRun, result.action) << result.error;
  const synth::tools::tone::ToneOptions& o = result.options;
  EXPECT_EQ(c.frequency, o.frequency);
  EXPECT_EQ(c.amplitude, o.amplitude);
  EXPECT_EQ(c.rate, o.rate);
  EXPECT_EQ(c.encoding, o.encoding);
  EXPECT_EQ(c.container, o.container);
  EXPECT_EQ(c.output, o.output);
  EXPECT_EQ(c.output == "-", o.to_stdout);
  EXPECT_EQ(c.frames, o.frames);
  EXPECT_EQ(c.channels, o.channels);
  EXPECT_EQ(c.phases, o.phases);
  EXPECT_EQ(0.0, o.fade_ms);  // a file is the exact stream unless asked
}

// frames is round(duration * rate), halves away from zero, worked out by hand.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseGoodTest,
    ::testing::Values(
        // Typical values
        GoodCase{"Defaults",
                 {"x.wav"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kWav,
                 "x.wav",
                 48000},
        GoodCase{"ShortOptions",
                 {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25", "-e",
                  "s24", "x.flac"},
                 1000.0,
                 0.8,
                 44100,
                 Encoding::kS24,
                 Container::kFlac,
                 "x.flac",
                 11025},
        GoodCase{"LongOptionsWithEquals",
                 {"--frequency=261.63", "--amplitude=1", "--rate=96000",
                  "--duration=2", "--encoding=f32", "x.wav"},
                 261.63,
                 1.0,
                 96000,
                 Encoding::kF32,
                 Container::kWav,
                 "x.wav",
                 192000},
        GoodCase{"OptionsAfterOutput",
                 {"x.wav", "-e", "f64"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kF64,
                 Container::kWav,
                 "x.wav",
                 48000},
        GoodCase{"PlusSignAndExponent",
                 {"-f", "+4.4e2", "-d", "1e-3", "x.wav"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kWav,
                 "x.wav",
                 48},
        GoodCase{"UpperCaseExtension",
                 {"dir/X.WAV"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kWav,
                 "dir/X.WAV",
                 48000},
        GoodCase{"MixedCaseFlac",
                 {"Y.Flac"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kFlac,
                 "Y.Flac",
                 48000},
        GoodCase{"DashDashEndsOptions",
                 {"--", "-odd.wav"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kWav,
                 "-odd.wav",
                 48000},
        // Boundaries
        GoodCase{"HalfFrameRoundsUp",
                 {"-r", "4", "-d", "0.625", "x.wav"},
                 440.0,
                 0.5,
                 4,
                 Encoding::kS16,
                 Container::kWav,
                 "x.wav",
                 3},
        GoodCase{"BelowHalfFrameRoundsDown",
                 {"-d", "0.00001", "x.wav"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kWav,
                 "x.wav",
                 0},
        GoodCase{"ZeroDuration",
                 {"-d", "0", "x.wav"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kWav,
                 "x.wav",
                 0},
        GoodCase{"LargestWavRate",
                 {"-r", "2147483647", "-d", "0", "x.wav"},
                 440.0,
                 0.5,
                 2147483647U,
                 Encoding::kS16,
                 Container::kWav,
                 "x.wav",
                 0},
        GoodCase{"LargestFlacRate",
                 {"-r", "655350", "x.flac"},
                 440.0,
                 0.5,
                 655350,
                 Encoding::kS16,
                 Container::kFlac,
                 "x.flac",
                 655350},
        // The container named by -t, and standard output
        GoodCase{"TypeForAnyName",
                 {"-t", "flac", "tone"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kFlac,
                 "tone",
                 48000},
        GoodCase{"TypeThatMatchesTheExtension",
                 {"--type=wav", "x.WAV"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kWav,
                 "x.WAV",
                 48000},
        GoodCase{"StandardOutputIsWavByDefault",
                 {"-"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kWav,
                 "-",
                 48000},
        GoodCase{"StandardOutputAsFlac",
                 {"-t", "flac", "-e", "s24", "-"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS24,
                 Container::kFlac,
                 "-",
                 48000},
        // Channels, and a phase for each of some of them, before or after
        // -c; -c takes 1 to 8, as FLAC holds.
        GoodCase{"Channels",
                 {"--phase", "90,-90,0.5", "--channels=8", "x.flac"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kFlac,
                 "x.flac",
                 48000,
                 8,
                 {90.0, -90.0, 0.5}},
        GoodCase{"APhaseForEveryChannel",
                 {"-c", "2", "x.wav", "--phase", "+720,-1e-3"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kWav,
                 "x.wav",
                 48000,
                 2,
                 {720.0, -0.001}},
        GoodCase{"OneChannel",
                 {"-c", "1", "--phase", "180", "x.wav"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kS16,
                 Container::kWav,
                 "x.wav",
                 48000,
                 1,
                 {180.0}},
        // 5592 s of f64 in 2 channels at 48000 Hz is 4294656000 bytes, as
        // 11184 s of one: still fits.
        GoodCase{"LongestStereoWav",
                 {"-c", "2", "-e", "f64", "-d", "5592", "x.wav"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kF64,
                 Container::kWav,
                 "x.wav",
                 268416000,
                 2},
        // 11184 s of f64 at 48000 Hz is 4294656000 bytes: still fits.
        GoodCase{"LongestWav",
                 {"-e", "f64", "-d", "11184", "x.wav"},
                 440.0,
                 0.5,
                 48000,
                 Encoding::kF64,
                 Container::kWav,
                 "x.wav",
                 536832000}),
    param_name<GoodCase>);

// The options shared with synth-play, with OUTPUT in front: the same
// settings as the shared parser gives (tool_options_test.cpp).
std::vector<std::string> with_output(const std::vector<std::string>& args) {
  std::vector<std::string> list{"a.wav"};
  list.insert(list.end(), args.begin(), args.end());
  return list;
}

class SharedGoodToneTest : public ::testing::TestWithParam<SharedGoodCase> {};

TEST_P(SharedGoodToneTest, ParsesToTheSameSettings) {
  const SharedGoodCase& c = GetParam();
  const synth::tools::tone::ParseResult result = parse(with_output(c.args));
  // A WAV file of s16 samples holds rates up to 2147483647 Hz (see the rate
  // cases below): above, synth-tone refuses what the shared parser takes.
  if (c.rate > 2147483647U) {
    ASSERT_EQ(Action::kUsageError, result.action);
    EXPECT_EQ("sample rate " + std::to_string(c.rate) +
                  " Hz is too high for a WAV file of s16 samples: at most "
                  "2147483647 Hz",
              result.error);
    return;
  }
  ASSERT_EQ(Action::kRun, result.action) << result.error;
  EXPECT_EQ(c.libm ? synth::tools::Sine::kLibm : synth::tools::Sine::kExact,
            result.options.sine);
  EXPECT_EQ(c.frequency, result.options.frequency);
  EXPECT_EQ(c.amplitude, result.options.amplitude);
  EXPECT_EQ(c.rate, result.options.rate);
  EXPECT_EQ(c.duration, result.options.duration);
  EXPECT_EQ("a.wav", result.options.output);
  EXPECT_EQ(c.sweep, result.options.sweep);
  EXPECT_EQ(c.end_frequency, result.options.end_frequency);
  EXPECT_EQ(c.phases, result.options.phases);
}

INSTANTIATE_TEST_SUITE_P(SharedOptions, SharedGoodToneTest,
                         ::testing::ValuesIn(synth_test::kSharedGoodCases),
                         param_name<SharedGoodCase>);

class SharedBadToneTest : public ::testing::TestWithParam<SharedBadCase> {};

TEST_P(SharedBadToneTest, RefusedWithTheSameMessage) {
  const SharedBadCase& c = GetParam();
  const synth::tools::tone::ParseResult result = parse(with_output(c.args));
  ASSERT_EQ(Action::kUsageError, result.action);
  EXPECT_EQ(c.message, result.error);
}

INSTANTIATE_TEST_SUITE_P(SharedOptions, SharedBadToneTest,
                         ::testing::ValuesIn(synth_test::kSharedBadCases),
                         param_name<SharedBadCase>);

// ---------------------------------------------------------------------------
// Bad input: refused with exit status 2 and a message that names the problem.
// Most of it is the parser's; what libsndfile cannot write is found by
// check_format before any file is made.

enum class Stage { kParser, kFormat };

struct BadCase {
  std::string name;
  std::vector<std::string> args;
  std::string message;  // the whole first line, less "synth-tone: "
  Stage stage = Stage::kParser;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << join(c.args); }

const BadCase kBadCases[] = {
    // What the container cannot hold. 11185 s of f64 at 48000 Hz is
    // 4295040000 bytes, past 2^32 less the header's room; 2e6 s at 48000 Hz
    // is 9.6e10 samples, past FLAC's 2^36 - 1.
    {"WavOver4GiB",
     {"-e", "f64", "-d", "11185", "a.wav"},
     "duration 11185 s is too long for a WAV file: its sample data would "
     "exceed the format's 4 GiB"},
    {"FlacTooManySamples",
     {"-d", "2e6", "a.flac"},
     "duration 2000000 s is too long for a FLAC file: more than 68719476735 "
     "samples"},
    {"FloatFlac",
     {"-e", "f32", "a.flac"},
     "a FLAC file holds integer samples only: use -e s16 or -e s24"},
    {"DoubleFlac",
     {"-e", "f64", "a.flac"},
     "a FLAC file holds integer samples only: use -e s16 or -e s24"},
    {"UnknownEncoding",
     {"-e", "u8", "a.wav"},
     "invalid encoding 'u8': use s16, s24, f32 or f64"},
    // Rates above what the container holds, refused before the length is
    // looked at. FLAC: libsndfile takes up to 655350 Hz. WAV: libsndfile
    // keeps the rate in an int (2^31 - 1), and the header's byte rate,
    // rate * bytes per frame, has 32 bits: floor((2^32 - 1) / 3) =
    // 1431655765, / 4 = 1073741823, / 8 = 536870911, worked out by hand.
    {"FlacRateTooHigh",
     {"-r", "655351", "a.flac"},
     "sample rate 655351 Hz is too high for a FLAC file: at most 655350 Hz"},
    {"RateAboveLibsndfile",
     {"-r", "3000000000", "-d", "0.001", "a.wav"},
     "sample rate 3000000000 Hz is too high for a WAV file of s16 samples: at "
     "most 2147483647 Hz"},
    {"RateBeforeLength",
     {"-r", "2147483648", "a.wav"},
     "sample rate 2147483648 Hz is too high for a WAV file of s16 samples: at "
     "most 2147483647 Hz"},
    {"WavS24Rate",
     {"-e", "s24", "-r", "1431655766", "-d", "0", "a.wav"},
     "sample rate 1431655766 Hz is too high for a WAV file of s24 samples: at "
     "most 1431655765 Hz"},
    {"WavF32Rate",
     {"-e", "f32", "-r", "1073741824", "-d", "0", "a.wav"},
     "sample rate 1073741824 Hz is too high for a WAV file of f32 samples: at "
     "most 1073741823 Hz"},
    {"WavF64Rate",
     {"-e", "f64", "-r", "536870912", "-d", "0", "-"},
     "sample rate 536870912 Hz is too high for a WAV file of f64 samples: at "
     "most 536870911 Hz"},
    // OUTPUT
    {"NoExtension",
     {"tone"},
     "cannot tell the file format of 'tone': OUTPUT must end in .wav or "
     ".flac, or use -t"},
    {"OtherExtension",
     {"a.mp3"},
     "cannot tell the file format of 'a.mp3': OUTPUT must end in .wav or "
     ".flac, or use -t"},
    {"FolderOnly",
     {"sub.wav/"},
     "cannot tell the file format of 'sub.wav/': OUTPUT must end in .wav or "
     ".flac, or use -t"},
    {"UnknownType", {"-t", "mp3", "-"}, "invalid type 'mp3': use wav or flac"},
    {"TypeAgainstExtension",
     {"-t", "flac", "a.wav"},
     "-t flac does not match the extension of 'a.wav'"},
    {"FloatFlacOnStandardOutput",
     {"-t", "flac", "-e", "f32", "-"},
     "a FLAC file holds integer samples only: use -e s16 or -e s24"},
    // The dither and its seed: a seed is decimal, 0 to 2^64 - 1
    {"UnknownDither",
     {"--dither", "rectangular", "a.wav"},
     "invalid dither 'rectangular': use tpdf or none"},
    {"EmptySeed",
     {"--seed", "", "a.wav"},
     "invalid seed '': must be a whole number from 0 to 18446744073709551615"},
    {"NegativeSeed",
     {"--seed=-1", "a.wav"},
     "invalid seed '-1': must be a whole number from 0 to "
     "18446744073709551615"},
    {"SeedPastTwoToThe64",
     {"--seed", "18446744073709551616", "a.flac"},
     "invalid seed '18446744073709551616': must be a whole number from 0 to "
     "18446744073709551615"},
    {"SeedNotANumber",
     {"--seed", "x", "-e", "f32", "a.wav"},
     "invalid seed 'x': must be a whole number from 0 to "
     "18446744073709551615"},
    {"SeedWithAFraction",
     {"--seed", "1.5", "a.wav"},
     "invalid seed '1.5': must be a whole number from 0 to "
     "18446744073709551615"},
    {"NoOutput", {"-f", "440"}, "missing OUTPUT file"},
    {"TwoOutputs",
     {"a.wav", "b.wav"},
     "more than one OUTPUT file: 'a.wav' and 'b.wav'"},
    // Channels: 1 to 8, a whole number; no more phases than channels.
    {"NoChannels",
     {"-c", "0", "a.wav"},
     "invalid channel count '0': must be a whole number from 1 to 8"},
    {"NineChannels",
     {"--channels", "9", "a.flac"},
     "invalid channel count '9': must be a whole number from 1 to 8"},
    {"NegativeChannels",
     {"-c", "-2", "a.wav"},
     "invalid channel count '-2': must be a whole number from 1 to 8"},
    {"FractionalChannels",
     {"-c", "1.5", "a.wav"},
     "invalid channel count '1.5': must be a whole number from 1 to 8"},
    {"ChannelsNotANumber",
     {"-c", "two", "a.wav"},
     "invalid channel count 'two': must be a whole number from 1 to 8"},
    {"ChannelsEmpty",
     {"-c", "", "a.wav"},
     "invalid channel count '': must be a whole number from 1 to 8"},
    {"MorePhasesThanChannels",
     {"-c", "2", "--phase", "0,90,180", "a.wav"},
     "--phase gives 3 phases for 2 channels: at most one per channel (-c "
     "sets the channels)"},
    {"PhasesForOneChannel",
     {"--phase", "0,90", "a.wav"},
     "--phase gives 2 phases for 1 channel: at most one per channel (-c sets "
     "the channels)"},
    // The limits take every channel's bytes: 5593 s of f64 in 2 channels at
    // 48000 Hz is 4295424000 bytes, past 2^32 less the header's room; the
    // byte rate, rate * bytes * channels, must fit in 32 bits:
    // floor((2^32 - 1) / (2 * 2)) = 1073741823 and floor((2^32 - 1) / (8 *
    // 8)) = 67108863 (Python's (2**32 - 1) // 4 and // 64).
    {"StereoWavOver4GiB",
     {"-c", "2", "-e", "f64", "-d", "5593", "a.wav"},
     "duration 5593 s is too long for a WAV file: its sample data would "
     "exceed the format's 4 GiB"},
    {"StereoWavRate",
     {"-c", "2", "-r", "1073741824", "-d", "0", "a.wav"},
     "sample rate 1073741824 Hz is too high for a WAV file of s16 samples in "
     "2 channels: at most 1073741823 Hz"},
    {"EightChannelWavF64Rate",
     {"-c", "8", "-e", "f64", "-r", "67108864", "-d", "0", "a.wav"},
     "sample rate 67108864 Hz is too high for a WAV file of f64 samples in 8 "
     "channels: at most 67108863 Hz"},
};

class BadInputTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInputTest, RefusedWithAMessageThatNamesTheProblem) {
  const BadCase& c = GetParam();
  const synth::tools::tone::ParseResult result = parse(c.args);
  if (c.stage == Stage::kParser) {
    ASSERT_EQ(Action::kUsageError, result.action);
    EXPECT_EQ(c.message, result.error);
  } else {
    ASSERT_EQ(Action::kRun, result.action) << result.error;
    EXPECT_EQ(c.message, synth::tools::tone::check_format(result.options));
  }
}

INSTANTIATE_TEST_SUITE_P(Arguments, BadInputTest,
                         ::testing::ValuesIn(kBadCases), param_name<BadCase>);

// --dither and --seed as parsed, f32 and f64 included (the quantiser leaves
// them alone).
TEST(DitherOptionsTest, ParseToTheseValues) {
  using synth::tools::tone::Dither;
  struct Row {
    std::vector<std::string> args;
    Dither dither;
    std::uint64_t seed;
  };
  for (const Row& row : {
           Row{{"a.wav"}, Dither::kTpdf, 0},
           Row{{"--dither", "none", "a.flac"}, Dither::kNone, 0},
           Row{{"--dither=tpdf", "--seed=18446744073709551615", "a.wav"},
               Dither::kTpdf,
               18446744073709551615U},
           Row{{"--seed", "0042", "-e", "s24", "a.wav"}, Dither::kTpdf, 42},
           Row{{"--seed", "1", "--seed", "2", "a.wav"}, Dither::kTpdf, 2},
           Row{{"-e", "f64", "--dither", "tpdf", "--seed", "7", "a.wav"},
               Dither::kTpdf,
               7},
       }) {
    const synth::tools::tone::ParseResult result = parse(row.args);
    ASSERT_EQ(Action::kRun, result.action) << join(row.args);
    EXPECT_EQ(row.dither, result.options.dither) << join(row.args);
    EXPECT_EQ(row.seed, result.options.seed) << join(row.args);
  }
}

TEST(CheckFormatTest, AcceptsEveryEncodingThatTheContainerHolds) {
  for (const char* args :
       {"a.wav -e s16", "a.wav -e s24", "a.wav -e f32", "a.wav -e f64",
        "a.flac -e s16", "a.flac -e s24", "a.flac -r 655350",
        "a.wav -r 2147483647 -d 0", "a.wav -e s24 -r 1431655765 -d 0",
        "a.wav -e f32 -r 1073741823 -d 0", "a.wav -e f64 -r 536870911 -d 0",
        "a.wav -c 2 -r 1073741823 -d 0", "a.wav -c 8 -e f64 -r 67108863 -d 0",
        "a.flac -c 8", "a.flac -c 8 -e s24 -r 655350", "a.wav -c 3 -e s24"}) {
    std::istringstream words{args};
    const std::vector<std::string> list{
        std::istream_iterator<std::string>{words},
        std::istream_iterator<std::string>{}};
    const synth::tools::tone::ParseResult result = parse(list);
    ASSERT_EQ(Action::kRun, result.action) << args << ": " << result.error;
    EXPECT_EQ("", synth::tools::tone::check_format(result.options)) << args;
  }
}

// ---------------------------------------------------------------------------
// The progress line, driven with explicit times.

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = open_memstream(&buffer_, &size_);
    ASSERT_NE(nullptr, out_);
  }
  void TearDown() override {
    if (out_ != nullptr) {
      std::fclose(out_);
    }
    std::free(buffer_);
  }
  std::string text() {
    std::fflush(out_);
    return std::string(buffer_, size_);
  }

  std::FILE* out_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
};

TEST_F(ProgressTest, SilentForAShortRender) {
  synth::tools::tone::Progress progress{out_, "label"};
  progress.update(50, 100, 0.5);
  progress.update(100, 100, 0.9);
  progress.finish();
  EXPECT_EQ("", text());
}

TEST_F(ProgressTest, RedrawsEachNewPercentageThenErasesTheLine) {
  synth::tools::tone::Progress progress{out_, "label"};
  progress.update(10, 1000, 0.5);
  progress.update(420, 1000, 1.0);
  progress.update(421, 1000, 1.1);  // still 42%: nothing new to draw
  progress.update(1000, 1000, 2.0);
  progress.finish();
  EXPECT_EQ("\rlabel: 42%\rlabel: 100%\r\x1b[K", text());
}

TEST(ProgressNullTest, NoStreamShowsNothingAndDoesNotCrash) {
  synth::tools::tone::Progress progress{nullptr, "label"};
  progress.update(1, 2, 5.0);
  progress.finish();
}

// ---------------------------------------------------------------------------
// The program, run as a child process in a scratch folder.

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

void write_file(const std::string& path, const std::string& text) {
  std::ofstream{path, std::ios::binary} << text;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    closedir(dir);
  }
  return names;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string{tmp != nullptr ? tmp : "/tmp"} + "/synth-tone-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    root_ = pattern;
    work_ = root_ + "/work";
    ASSERT_EQ(0, mkdir(work_.c_str(), 0755));
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(0, std::system(command.c_str()));
  }

  // Starts synth-tone with `args` in the folder work_, with no input, the
  // default action for the signals that end a process, and a file-size
  // limit in bytes if `file_limit` is not 0.
  pid_t start(const std::vector<std::string>& args, rlim_t file_limit = 0,
              const char* simd = nullptr) const {
    const pid_t pid = fork();
    if (pid == 0) {
      Argv argv{"synth-tone", args};
      if (simd != nullptr && setenv("SYNTH_SIMD", simd, 1) != 0) {
        _exit(127);
      }
      const int in = open("/dev/null", O_RDONLY);
      const int out =
          open(out_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err =
          open(err_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
          dup2(err, 2) < 0 || chdir(work_.c_str()) != 0) {
        _exit(127);
      }
      for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal_number, SIG_DFL);
      }
      if (file_limit != 0) {
        const rlimit limit{file_limit, file_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
          _exit(127);
        }
      }
      execv(SYNTH_TONE_PATH, argv.argv());
      _exit(127);
    }
    return pid;
  }

  // Waits for a started run; a run ended by signal N has the status 128 + N.
  Outcome finish(pid_t pid) const {
    Outcome result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
      result.status =
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.out = synth_test::read_whole_file(out_path());
    result.err = synth_test::read_whole_file(err_path());
    return result;
  }

  Outcome run(const std::vector<std::string>& args, rlim_t file_limit = 0,
              const char* simd = nullptr) const {
    return finish(start(args, file_limit, simd));
  }

  std::string out_path() const { return root_ + "/stdout"; }
  std::string err_path() const { return root_ + "/stderr"; }
  std::string path(const std::string& name) const { return work_ + "/" + name; }

  std::string root_;
  std::string work_;
};

TEST_F(ProgramTest, PlainRunWritesTheFileAndPrintsNothing) {
  const Outcome r = run({"tone.wav"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
  // The default second of s16 at 48000 Hz: 44 header bytes and 96000 of data.
  EXPECT_EQ(std::vector<std::string>{"tone.wav"}, names_in(work_));
  EXPECT_EQ(44U + 96000U, synth_test::read_whole_file(path("tone.wav")).size());
}

TEST_F(ProgramTest, HelpAndVersionGoToStandardOutput) {
  Outcome r = run({"--help"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(0U, r.out.rfind("Usage: synth-tone [OPTION]... OUTPUT\n", 0));
  EXPECT_NE(std::string::npos, r.out.find("-f, --frequency HZ"));
  EXPECT_EQ("", r.err);
  r = run({"--version"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(0U, r.out.rfind("synth-tone (synth) ", 0));
  EXPECT_TRUE(names_in(work_).empty());
}

// --version names the sine's variant that runs, with SYNTH_SIMD set in
// synth-tone's environment: a variant that this CPU runs is that one; any
// other value (a variant it lacks, another word, capitals, nothing) gives
// the best that it runs, the first row of the table of variants (best
// first) whose CPU test passes.
struct SimdCase {
  const char* name;
  const char* value;
};

void PrintTo(const SimdCase& c, std::ostream* out) { *out << c.name; }

const SimdCase kSimdCases[] = {
    {"none", "none"}, {"avx2", "avx2"},       {"avx512", "avx512"},
    {"neon", "neon"}, {"unknown", "garbage"}, {"capitals", "AVX2"},
    {"empty", ""},
};

std::string expected_variant(const char* value) {
  std::size_t count = 0;
  const synth_detail::SineVariantRow* rows =
      synth_detail::sine_variant_rows(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::string{synth_detail::sine_variant_name(rows[i].variant)} ==
            value &&
        rows[i].runs_here()) {
      return value;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (rows[i].runs_here()) {
      return synth_detail::sine_variant_name(rows[i].variant);
    }
  }
  return "no row runs here";
}

class SimdVersionTest : public ProgramTest,
                        public ::testing::WithParamInterface<SimdCase> {};

TEST_P(SimdVersionTest, VersionNamesTheVariantThatRuns) {
  const Outcome r = run({"--version"}, 0, GetParam().value);
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos,
            r.out.find("\nsine variant: " + expected_variant(GetParam().value) +
                       " (SYNTH_SIMD chooses another)\n"))
      << r.out;
}

INSTANTIATE_TEST_SUITE_P(Values, SimdVersionTest,
                         ::testing::ValuesIn(kSimdCases),
                         synth_test::param_name<SimdCase>);

TEST_F(ProgramTest, ClampsAreWrittenAndNoted) {
  const Outcome r = run({"-f", "30000", "-a", "1.5", "-d", "0.01", "loud.wav"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(
      "synth-tone: frequency 30000 Hz is above half the sample rate; using "
      "24000 Hz\n"
      "synth-tone: amplitude 1.5 is above full scale; using 1\n",
      r.err);
  EXPECT_EQ(std::vector<std::string>{"loud.wav"}, names_in(work_));
}

// A level above full scale is clamped as a linear amplitude above 1 is:
// 10^(3 / 20) is 1.4125375446227544 (Python's 10 ** (3 / 20)).
TEST_F(ProgramTest, DecibelsAboveFullScaleAreClampedAndNoted) {
  const Outcome r = run({"-a", "+3dB", "-d", "0.01", "loud.wav"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(
      "synth-tone: amplitude 1.4125375446227544 is above full scale; using "
      "1\n",
      r.err);
}

class BadInputProgramTest : public ProgramTest,
                            public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInputProgramTest, ExitsTwoWithTheMessageAndCreatesNothing) {
  const BadCase& c = GetParam();
  const Outcome r = run(c.args);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("synth-tone: " + c.message +
                "\nTry 'synth-tone --help' for more information.\n",
            r.err);
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(names_in(work_).empty());
}

INSTANTIATE_TEST_SUITE_P(Arguments, BadInputProgramTest,
                         ::testing::ValuesIn(kBadCases), param_name<BadCase>);

class SharedBadProgramTest
    : public ProgramTest,
      public ::testing::WithParamInterface<SharedBadCase> {};

TEST_P(SharedBadProgramTest, ExitsTwoWithTheMessageAndCreatesNothing) {
  const SharedBadCase& c = GetParam();
  const Outcome r = run(with_output(c.args));
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("synth-tone: " + c.message +
                "\nTry 'synth-tone --help' for more information.\n",
            r.err);
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(names_in(work_).empty());
}

INSTANTIATE_TEST_SUITE_P(SharedOptions, SharedBadProgramTest,
                         ::testing::ValuesIn(synth_test::kSharedBadCases),
                         param_name<SharedBadCase>);

// ---------------------------------------------------------------------------
// Failed writes: one line naming OUTPUT and the reason, exit status 1, no
// temporary file left behind and an existing OUTPUT untouched.

// A file-size limit far below ten seconds of s16 (960044 bytes as WAV): the
// write fails part-way, for WAV through libsndfile's own writes and for FLAC
// through the encoder's callbacks, and the reason must come out of both.
class FileSizeLimitTest : public ProgramTest,
                          public ::testing::WithParamInterface<std::string> {};

TEST_P(FileSizeLimitTest, LeavesTheOldFileAsItWas) {
  const std::string& name = GetParam();
  write_file(path(name), "the previous file");
  const Outcome r = run({"-d", "10", name}, 65536);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("synth-tone: cannot write '" + name + "': File too large\n", r.err);
  EXPECT_EQ("the previous file", synth_test::read_whole_file(path(name)));
  EXPECT_EQ(std::vector<std::string>{name}, names_in(work_));
}

INSTANTIATE_TEST_SUITE_P(Containers, FileSizeLimitTest,
                         ::testing::Values("keep.wav", "keep.flac"));

TEST_F(ProgramTest, MissingFolderIsAFailureNotUsage) {
  const Outcome r = run({"missing/tone.wav"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "synth-tone: cannot write 'missing/tone.wav': No such file or "
      "directory\n",
      r.err);
  EXPECT_TRUE(names_in(work_).empty());
}

TEST_F(ProgramTest, ReplacedFileKeepsItsMode) {
  write_file(path("old.wav"), "old");
  ASSERT_EQ(0, chmod(path("old.wav").c_str(), 0640));
  ASSERT_EQ(0, run({"-d", "0.01", "old.wav"}).status);
  struct stat status {};
  ASSERT_EQ(0, stat(path("old.wav").c_str(), &status));
  EXPECT_EQ(0640U, status.st_mode & 07777U);
  EXPECT_EQ(44U + 960U, static_cast<std::size_t>(status.st_size));
}

// Stopped by a signal part-way through a long render: the process ends with
// that signal, and neither a temporary file nor OUTPUT is left behind.
class SignalTest : public ProgramTest,
                   public ::testing::WithParamInterface<int> {};

TEST_P(SignalTest, RemovesTheTemporaryFile) {
  // 10000 s of s16 is 960 MB: far longer than the test waits.
  const pid_t pid = start({"-d", "10000", "long.wav"});
  ASSERT_GT(pid, 0);
  bool writing = false;
  for (int i = 0; i < 1000 && !writing; ++i) {
    for (const std::string& name : names_in(work_)) {
      writing = writing || name.rfind(".synth-tone-", 0) == 0;
    }
    usleep(10000);
  }
  kill(pid, writing ? GetParam() : SIGKILL);
  const Outcome r = finish(pid);
  ASSERT_TRUE(writing) << "no temporary file appeared";
  EXPECT_EQ(128 + GetParam(), r.status) << r.err;
  EXPECT_TRUE(names_in(work_).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// ---------------------------------------------------------------------------
// The files themselves.

std::uint32_t le(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8U) |
            static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

struct WavFile {
  std::uint32_t format_tag = 0;
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  std::uint32_t byte_rate = 0;
  std::uint32_t block_align = 0;
  std::uint32_t bits = 0;
  std::string data;
  std::vector<std::string> chunks;  // the ids, in order
};

// Walks the RIFF chunks; fails the test on a malformed file.
void parse_wav(const std::string& file, WavFile& wav) {
  ASSERT_GE(file.size(), 12U);
  ASSERT_EQ("RIFF", file.substr(0, 4));
  ASSERT_EQ(file.size() - 8, le(file, 4, 4)) << "RIFF size";
  ASSERT_EQ("WAVE", file.substr(8, 4));
  bool have_format = false;
  bool have_data = false;
  for (std::size_t at = 12; at < file.size();) {
    ASSERT_LE(at + 8, file.size()) << "chunk header past the end";
    const std::string id = file.substr(at, 4);
    wav.chunks.push_back(id);
    const std::size_t size = le(file, at + 4, 4);
    ASSERT_LE(at + 8 + size, file.size()) << "chunk " << id << " past the end";
    if (id == "fmt ") {
      ASSERT_GE(size, 16U);
      wav.format_tag = le(file, at + 8, 2);
      wav.channels = le(file, at + 10, 2);
      wav.rate = le(file, at + 12, 4);
      wav.byte_rate = le(file, at + 16, 4);
      wav.block_align = le(file, at + 20, 2);
      wav.bits = le(file, at + 22, 2);
      if (wav.format_tag == 0xFFFE) {  // WAVE_FORMAT_EXTENSIBLE: the GUID's
        ASSERT_GE(size, 26U);          // first two bytes are the real tag
        wav.format_tag = le(file, at + 32, 2);
      }
      have_format = true;
    } else if (id == "data") {
      wav.data = file.substr(at + 8, size);
      have_data = true;
    }
    at += 8 + size + (size % 2);  // chunks are padded to even lengths
  }
  ASSERT_TRUE(have_format);
  ASSERT_TRUE(have_data);
}

struct FlacInfo {
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bits = 0;
  std::uint64_t samples = 0;
};

// Reads the STREAMINFO block that every FLAC file starts with.
void parse_flac(const std::string& file, FlacInfo& info) {
  ASSERT_GE(file.size(), 4U + 4U + 34U);
  ASSERT_EQ("fLaC", file.substr(0, 4));
  ASSERT_EQ(0, static_cast<unsigned char>(file[4]) & 0x7F) << "not STREAMINFO";
  ASSERT_EQ(34U,
            (le(file, 5, 1) << 16U) | (le(file, 6, 1) << 8U) | le(file, 7, 1));
  // Bits 80 to 143 of the block: rate (20), channels - 1 (3),
  // bits per sample - 1 (5), total samples (36).
  std::uint64_t packed = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    packed = (packed << 8U) | static_cast<unsigned char>(file[8 + 10 + i]);
  }
  info.rate = static_cast<std::uint32_t>(packed >> 44U);
  info.channels = static_cast<std::uint32_t>((packed >> 41U) & 0x7U) + 1;
  info.bits = static_cast<std::uint32_t>((packed >> 36U) & 0x1FU) + 1;
  info.samples = packed & 0xFFFFFFFFFULL;
}

// The sine of the default, exact: MPFR's, correctly rounded. Without MPFR
// the tests that need it are skipped.
double exact_sin(double x) {
#if SYNTH_TEST_HAVE_MPFR
  return synth_test::mpfr_sin(x);
#else
  static_cast<void>(x);
  return std::nan("");
#endif
}

// The oscillator's stream as its definition gives it, sample by sample:
// frequency clamped to [0, floor(rate / 2)] and amplitude to [0, 1] as the
// setters do, then for each sample the phase wrapped with std::fmod, the
// sample amplitude * sin(phase), and the phase advanced by
// (frequency * 2π) / rate. With a fade, each frame is then multiplied by
// the fade's gain as docs/tone-stream.md defines it (#fade-in, #fade-out),
// where that is below 1, with the fade cut to floor(frames / 2) where it is
// longer (#frames-and-lengths).
std::vector<double> stream(double frequency, double amplitude,
                           std::uint32_t rate, std::size_t frames, bool libm,
                           std::int64_t fade = 0) {
  const auto half = static_cast<double>(rate / 2);
  frequency = frequency > half ? half : frequency;
  amplitude = amplitude > 1.0 ? 1.0 : amplitude;
  const double step = (frequency * synth_test::kTwoPi) /
                      synth_test::opaque(static_cast<double>(rate));
  std::vector<double> samples(frames);
  double phase = 0.0;
  const auto end = static_cast<std::int64_t>(frames);
  fade = std::min(fade, end / 2);
  for (std::int64_t n = 0; n < end; ++n) {
    phase = std::fmod(synth_test::opaque(phase), synth_test::kTwoPi);
    double sample = amplitude * (libm ? std::sin(synth_test::opaque(phase))
                                      : exact_sin(phase));
    if (fade > 0) {
      const double rise = static_cast<double>(n) / static_cast<double>(fade);
      const double fall =
          static_cast<double>(end - 1 - n) / static_cast<double>(fade);
      const double gain = std::min({1.0, rise, fall});
      if (gain < 1.0) {
        sample *= gain;
      }
    }
    samples[static_cast<std::size_t>(n)] = sample;
    phase += step;
  }
  return samples;
}

std::int64_t quantised(double sample, int bits) {
  return std::lrint(sample * (bits == 16 ? 32767.0 : 8388607.0));
}

// The dither as docs/programs.md#dither defines it, written out here from
// SplitMix64's published definition rather than taken from synth-tone:
// the state starts at the seed, each sample draws one 64-bit output v, and
// the dither is (high half - low half) * 2^-32 LSB.
class TestDither {
 public:
  explicit TestDither(std::uint64_t seed) : state_{seed} {}
  double next() {
    state_ += 0x9E3779B97F4A7C15U;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9U;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBU;
    z ^= z >> 31U;
    return (static_cast<double>(z >> 32U) -
            static_cast<double>(z & 0xFFFFFFFFU)) *
           0x1p-32;
  }

 private:
  std::uint64_t state_;
};

// The file's integers for the samples `x`: lrint(x * S) undithered, else
// clamp(round_half_even(x * S + d), -S - 1, S) with S = 2^(bits - 1) - 1
// and d the dither from `seed`, drawn sample by sample from the first.
std::vector<std::int64_t> integers(const std::vector<double>& x, int bits,
                                   bool dithered, std::uint64_t seed) {
  const double scale = bits == 16 ? 32767.0 : 8388607.0;
  TestDither dither{seed};
  std::vector<std::int64_t> out;
  out.reserve(x.size());
  for (const double sample : x) {
    if (!dithered) {
      out.push_back(quantised(sample, bits));
      continue;
    }
    const double scaled = sample * synth_test::opaque(scale);
    const double rounded = std::nearbyint(scaled + dither.next());
    out.push_back(
        static_cast<std::int64_t>(std::clamp(rounded, -scale - 1.0, scale)));
  }
  return out;
}

struct FileCase {
  std::string name;
  std::vector<std::string> options;
  std::string file;
  Encoding encoding;
  double frequency;  // as the stream is rendered with them; the setters
  double amplitude;  // clamp both the same way for the program and here
  std::uint32_t rate;
  std::size_t frames;
  bool libm = false;      // --sine libm
  std::int64_t fade = 0;  // frames, for --fade, before it is fitted
  std::string err = "";   // what synth-tone writes to standard error
  bool dithered = false;  // s16 and s24 without --dither none
  std::uint64_t seed = 0;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileTest : public ProgramTest,
                 public ::testing::WithParamInterface<FileCase> {
 protected:
  void check_wav(const std::string& bytes,
                 const std::vector<double>& expected) {
    const FileCase& c = GetParam();
    WavFile wav;
    ASSERT_NO_FATAL_FAILURE(parse_wav(bytes, wav));
    const std::uint32_t size = static_cast<std::uint32_t>(
        synth::tools::tone::bytes_per_frame(c.encoding));
    const bool floating =
        c.encoding == Encoding::kF32 || c.encoding == Encoding::kF64;
    EXPECT_EQ(floating ? 3U : 1U, wav.format_tag);
    EXPECT_EQ(1U, wav.channels);
    EXPECT_EQ(c.rate, wav.rate);
    EXPECT_EQ(size * 8, wav.bits);
    EXPECT_EQ(size, wav.block_align);
    EXPECT_EQ(c.rate * size, wav.byte_rate);
    // No PEAK chunk: libsndfile's holds the time of writing, and the same
    // options are to give the same bytes.
    for (const std::string& id : wav.chunks) {
      EXPECT_NE("PEAK", id);
    }
    ASSERT_EQ(expected.size() * size, wav.data.size());
    const std::vector<std::int64_t> integer = integers(
        expected, c.encoding == Encoding::kS16 ? 16 : 24, c.dithered, c.seed);
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const std::size_t at = k * size;
      switch (c.encoding) {
        case Encoding::kS16: {
          const auto got = static_cast<std::int16_t>(le(wav.data, at, 2));
          ASSERT_EQ(integer[k], got) << "frame " << k;
          break;
        }
        case Encoding::kS24: {
          std::int64_t got = le(wav.data, at, 3);
          got -= got >= 0x800000 ? 0x1000000 : 0;
          ASSERT_EQ(integer[k], got) << "frame " << k;
          break;
        }
        case Encoding::kF32: {
          const float want = static_cast<float>(expected[k]);
          std::uint32_t want_bits = 0;
          std::memcpy(&want_bits, &want, sizeof want_bits);
          ASSERT_EQ(want_bits, le(wav.data, at, 4)) << "frame " << k;
          break;
        }
        case Encoding::kF64: {
          std::uint64_t want_bits = 0;
          std::memcpy(&want_bits, &expected[k], sizeof want_bits);
          const std::uint64_t got =
              le(wav.data, at, 4) |
              (std::uint64_t{le(wav.data, at + 4, 4)} << 32U);
          ASSERT_EQ(want_bits, got) << "frame " << k;
          break;
        }
      }
    }
  }

  void check_flac(const std::string& bytes,
                  const std::vector<double>& expected) {
    const FileCase& c = GetParam();
    FlacInfo info;
    ASSERT_NO_FATAL_FAILURE(parse_flac(bytes, info));
    const int bits = c.encoding == Encoding::kS16 ? 16 : 24;
    EXPECT_EQ(c.rate, info.rate);
    EXPECT_EQ(1U, info.channels);
    EXPECT_EQ(static_cast<std::uint32_t>(bits), info.bits);
    EXPECT_EQ(expected.size(), info.samples);

    SF_INFO sf_info{};
    SNDFILE* file = sf_open(path(c.file).c_str(), SFM_READ, &sf_info);
    ASSERT_NE(nullptr, file) << sf_strerror(nullptr);
    std::vector<int> samples(expected.size() + 1);
    const sf_count_t got = sf_read_int(file, samples.data(),
                                       static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    ASSERT_EQ(static_cast<sf_count_t>(expected.size()), got);
    // sf_read_int scales to 32 bits: the sample times 2^(32 - bits).
    const std::int64_t scale = std::int64_t{1} << (32 - bits);
    const std::vector<std::int64_t> want =
        integers(expected, bits, c.dithered, c.seed);
    for (std::size_t k = 0; k < expected.size(); ++k) {
      ASSERT_EQ(want[k] * scale, samples[k]) << "frame " << k;
    }
  }
};

TEST_P(FileTest, HoldsTheOscillatorsStreamQuantised) {
  const FileCase& c = GetParam();
#if !SYNTH_TEST_HAVE_MPFR
  if (!c.libm) {
    GTEST_SKIP() << "the exact sine's samples are checked against MPFR";
  }
#endif
  std::vector<std::string> args = c.options;
  args.push_back(c.file);
  const Outcome r = run(args);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(c.err, r.err);
  const std::vector<double> expected =
      stream(c.frequency, c.amplitude, c.rate, c.frames, c.libm, c.fade);
  const std::string bytes = synth_test::read_whole_file(path(c.file));
  if (c.file.find(".flac") != std::string::npos) {
    check_flac(bytes, expected);
  } else {
    check_wav(bytes, expected);
  }
}

// 0.25 s at 44100 Hz is 11025 frames: two whole blocks of 4096 and a part.
INSTANTIATE_TEST_SUITE_P(
    Files, FileTest,
    ::testing::Values(
        // Undithered, libsndfile's own conversion as in every release
        FileCase{"WavS16",
                 {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25",
                  "--dither", "none"},
                 "t.wav",
                 Encoding::kS16,
                 1000.0,
                 0.8,
                 44100,
                 11025},
        FileCase{"WavS24",
                 {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25", "-e",
                  "s24", "--dither", "none"},
                 "t.wav",
                 Encoding::kS24,
                 1000.0,
                 0.8,
                 44100,
                 11025},
        FileCase{"WavF32",
                 {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25", "-e",
                  "f32"},
                 "t.wav",
                 Encoding::kF32,
                 1000.0,
                 0.8,
                 44100,
                 11025},
        FileCase{"WavF64",
                 {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25", "-e",
                  "f64"},
                 "t.wav",
                 Encoding::kF64,
                 1000.0,
                 0.8,
                 44100,
                 11025},
        FileCase{"FlacS16",
                 {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25",
                  "--dither", "none"},
                 "t.flac",
                 Encoding::kS16,
                 1000.0,
                 0.8,
                 44100,
                 11025},
        FileCase{"FlacS24",
                 {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25", "-e",
                  "s24", "--dither=none"},
                 "t.flac",
                 Encoding::kS24,
                 1000.0,
                 0.8,
                 44100,
                 11025},
        FileCase{"Defaults",
                 {"--dither", "none"},
                 "t.wav",
                 Encoding::kS16,
                 440.0,
                 0.5,
                 48000,
                 48000},
        FileCase{"FullScaleAtTheLimit",
                 {"-f", "30000", "-a", "1.5", "-e", "s24", "--dither", "none"},
                 "t.wav",
                 Encoding::kS24,
                 30000.0,
                 1.5,
                 48000,
                 48000,
                 false,
                 0,
                 "synth-tone: frequency 30000 Hz is above half the sample "
                 "rate; using 24000 Hz\n"
                 "synth-tone: amplitude 1.5 is above full scale; using 1\n"},
        FileCase{"OddRate",
                 {"-f", "5", "-r", "11", "-d", "100", "-e", "f64"},
                 "t.wav",
                 Encoding::kF64,
                 5.0,
                 0.5,
                 11,
                 1100},
        FileCase{"Empty",
                 {"-d", "0", "-e", "f32"},
                 "t.wav",
                 Encoding::kF32,
                 440.0,
                 0.5,
                 48000,
                 0},
        // Today's stream, the C library's sine, bit for bit.
        FileCase{"LibmF64",
                 {"--sine", "libm", "-f", "1000", "-a", "0.8", "-r", "44100",
                  "-d", "0.25", "-e", "f64"},
                 "t.wav",
                 Encoding::kF64,
                 1000.0,
                 0.8,
                 44100,
                 11025,
                 true},
        FileCase{
            "LibmOddRate",
            {"--sine=libm", "-f", "5", "-r", "11", "-d", "100", "-e", "f64"},
            "t.wav",
            Encoding::kF64,
            5.0,
            0.5,
            11,
            1100,
            true},
        // Fades: 10 ms at 44100 Hz is 441 frames, 2.5 ms at 48000 Hz 120;
        // 0.3 s at 11 Hz is 3.3 frames, rounded down to 3, over a tone of 10,
        // so that the ramps meet.
        FileCase{"FadeF64",
                 {"--fade", "10", "-f", "1000", "-a", "0.8", "-r", "44100",
                  "-d", "0.25", "-e", "f64"},
                 "t.wav",
                 Encoding::kF64,
                 1000.0,
                 0.8,
                 44100,
                 11025,
                 false,
                 441},
        FileCase{"FadeFlacLibm",
                 {"--fade=2.5", "--sine", "libm", "-e", "s24", "-d", "0.1",
                  "--dither", "none"},
                 "t.flac",
                 Encoding::kS24,
                 440.0,
                 0.5,
                 48000,
                 4800,
                 true,
                 120},
        FileCase{"FadeLongerThanHalfTheTone",
                 {"--fade", "300", "-f", "3", "-r", "11", "-d", "0.9091", "-e",
                  "f64"},
                 "t.wav",
                 Encoding::kF64,
                 3.0,
                 0.5,
                 11,
                 10,
                 false,
                 3},
        // A fade longer than half the tone is cut to floor(E / 2) frames,
        // and the note names it in milliseconds, F * 1000 / R: 2 s (96000
        // frames) over 1 s at 48000 Hz becomes 24000 frames, 500 ms. At
        // 1000 Hz, 0.01 s is 10 frames and 0.011 s 11, so a fade of 5 ms
        // fits both and one of 6 ms becomes 5 ms.
        FileCase{"FadeCutToHalfTheTone",
                 {"--fade", "2000", "-e", "f64"},
                 "t.wav",
                 Encoding::kF64,
                 440.0,
                 0.5,
                 48000,
                 48000,
                 false,
                 96000,
                 "synth-tone: fade 2000 ms is longer than half the tone; "
                 "using 500 ms\n"},
        FileCase{"FadeOfHalfTheTone",
                 {"--fade", "5", "-r", "1000", "-d", "0.01", "-e", "f64"},
                 "t.wav",
                 Encoding::kF64,
                 440.0,
                 0.5,
                 1000,
                 10,
                 false,
                 5},
        FileCase{"FadeOneFrameOverHalfTheTone",
                 {"--fade", "6", "-r", "1000", "-d", "0.01", "-e", "f64"},
                 "t.wav",
                 Encoding::kF64,
                 440.0,
                 0.5,
                 1000,
                 10,
                 false,
                 6,
                 "synth-tone: fade 6 ms is longer than half the tone; using "
                 "5 ms\n"},
        FileCase{"FadeOfHalfAnOddTone",
                 {"--fade", "5", "-r", "1000", "-d", "0.011", "-e", "f64"},
                 "t.wav",
                 Encoding::kF64,
                 440.0,
                 0.5,
                 1000,
                 11,
                 false,
                 5},
        FileCase{"FadeOneFrameOverHalfAnOddTone",
                 {"--fade", "6", "-r", "1000", "-d", "0.011", "-e", "s16",
                  "--dither", "none"},
                 "t.wav",
                 Encoding::kS16,
                 440.0,
                 0.5,
                 1000,
                 11,
                 false,
                 6,
                 "synth-tone: fade 6 ms is longer than half the tone; using "
                 "5 ms\n"},
        // The highest rate of a WAV file of s24 samples: the byte rate,
        // 1431655765 * 3, is 2^32 - 1 and still right in the header.
        FileCase{"HighestS24Rate",
                 {"-r", "1431655765", "-e", "s24", "-d", "0"},
                 "t.wav",
                 Encoding::kS24,
                 440.0,
                 0.5,
                 1431655765,
                 0},
        // Dithered, the default for s16 and s24: the formula with the
        // generator from the seed, across blocks, with fades and clamps
        FileCase{"DitheredByDefault",
                 {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25"},
                 "t.wav",
                 Encoding::kS16,
                 1000.0,
                 0.8,
                 44100,
                 11025,
                 false,
                 0,
                 "",
                 true,
                 0},
        FileCase{"DitheredS24LargestSeed",
                 {"-e", "s24", "--dither", "tpdf", "--seed",
                  "18446744073709551615", "-d", "0.25", "-r", "44100"},
                 "t.wav",
                 Encoding::kS24,
                 440.0,
                 0.5,
                 44100,
                 11025,
                 false,
                 0,
                 "",
                 true,
                 18446744073709551615U},
        // -40dB is 10^(-40 / 20) = 0.01 (Python: 10 ** (-40 / 20)).
        FileCase{"DitheredFlacS16",
                 {"--seed", "1", "-f", "1000", "-a", "-40dB", "-d", "0.25",
                  "-r", "44100"},
                 "t.flac",
                 Encoding::kS16,
                 1000.0,
                 0.01,
                 44100,
                 11025,
                 false,
                 0,
                 "",
                 true,
                 1},
        FileCase{"DitheredFlacS24FadeLibm",
                 {"--fade=2.5", "--sine", "libm", "-e", "s24", "-d", "0.1",
                  "--seed", "42"},
                 "t.flac",
                 Encoding::kS24,
                 440.0,
                 0.5,
                 48000,
                 4800,
                 true,
                 120,
                 "",
                 true,
                 42},
        // At full scale a quarter of the rate puts samples at 1 and -1 (or
        // within an ulp), where x * S + d passes S and is clamped, or
        // reaches -S - 1
        FileCase{"DitheredFullScale",
                 {"-f", "12000", "-a", "1", "-d", "0.1", "--seed", "7"},
                 "t.wav",
                 Encoding::kS16,
                 12000.0,
                 1.0,
                 48000,
                 4800,
                 false,
                 0,
                 "",
                 true,
                 7},
        // f32 and f64 are never dithered: the options change nothing
        FileCase{"F32WithDitherOptions",
                 {"-f", "1000", "-a", "0.8", "-r", "44100", "-d", "0.25", "-e",
                  "f32", "--dither", "tpdf", "--seed", "5"},
                 "t.wav",
                 Encoding::kF32,
                 1000.0,
                 0.8,
                 44100,
                 11025},
        FileCase{"F64WithSeed",
                 {"-e", "f64", "--seed", "9", "-d", "0.1"},
                 "t.wav",
                 Encoding::kF64,
                 440.0,
                 0.5,
                 48000,
                 4800}),
    param_name<FileCase>);

// ---------------------------------------------------------------------------
// The dither's seed: the same options give the same bytes, another seed
// other bytes, no --seed is seed 0, and --dither none is another file again.

struct SeedCase {
  std::string name;
  std::vector<std::string> options;
  std::string extension;
};

void PrintTo(const SeedCase& c, std::ostream* os) { *os << c.name; }

class SeedTest : public ProgramTest,
                 public ::testing::WithParamInterface<SeedCase> {
 protected:
  std::string written(std::vector<std::string> extra, const std::string& name) {
    std::vector<std::string> args = GetParam().options;
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(name + GetParam().extension);
    const Outcome r = run(args);
    EXPECT_EQ(0, r.status) << r.err;
    return synth_test::read_whole_file(path(name + GetParam().extension));
  }
};

TEST_P(SeedTest, TheSameSeedGivesTheSameBytes) {
  const std::string first = written({"--seed", "5"}, "a");
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(first == written({"--seed", "5"}, "b"));
  EXPECT_FALSE(first == written({"--seed", "6"}, "c"));
  EXPECT_TRUE(written({}, "d") == written({"--seed", "0"}, "e"));
  EXPECT_FALSE(written({}, "f") == written({"--dither", "none"}, "g"));
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, SeedTest,
    ::testing::Values(SeedCase{"WavS16", {"-d", "0.2"}, ".wav"},
                      SeedCase{"WavS24", {"-d", "0.2", "-e", "s24"}, ".wav"},
                      SeedCase{"FlacS16", {"-d", "0.2"}, ".flac"},
                      SeedCase{"FlacS24", {"-d", "0.2", "-e", "s24"}, ".flac"}),
    param_name<SeedCase>);

// ---------------------------------------------------------------------------
// What the dither is for: a tone at -60 dBFS in s16 (32.767 LSB peak) has
// harmonics from the quantiser's error, which the dither turns into noise.
// 999.755859375 Hz at 48000 Hz is exactly 1365 cycles in 65536 frames
// (1365 * 48000 / 65536), so the FFT of the file needs no window: the tone
// sits in bin 1365 and its harmonic h in bin h * 1365 folded into 0..32768.
// The figures are printed for docs/performance.md.

// A radix-2 FFT in place, decimation in time; `x.size()` a power of two.
void fft(std::vector<std::complex<double>>& x) {
  const std::size_t n = x.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1U;
    for (; (j & bit) != 0; bit >>= 1U) {
      j ^= bit;
    }
    j ^= bit;
    if (i < j) {
      std::swap(x[i], x[j]);
    }
  }
  for (std::size_t length = 2; length <= n; length <<= 1U) {
    const double angle = -synth_test::kTwoPi / static_cast<double>(length);
    for (std::size_t start = 0; start < n; start += length) {
      for (std::size_t k = 0; k < length / 2; ++k) {
        const double a = angle * static_cast<double>(k);
        const std::complex<double> w{std::cos(a), std::sin(a)};
        const std::complex<double> odd = w * x[start + k + length / 2];
        x[start + k + length / 2] = x[start + k] - odd;
        x[start + k] += odd;
      }
    }
  }
}

struct Spectrum {
  std::vector<double> level;   // per bin 0..N/2, a sine's peak in dBFS
  double worst_spur = -400.0;  // the loudest bin but the tone's, dBFS
  std::size_t worst_bin = 0;
  double noise = 0.0;  // the power of all but the tone's bins, LSB^2
  double floor = 0.0;  // the mean power per bin of those, as dBFS
};

constexpr std::size_t kSpectrumFrames = 65536;
constexpr std::size_t kToneBin = 1365;

std::size_t harmonic_bin(std::size_t h) {
  const std::size_t b = (h * kToneBin) % kSpectrumFrames;
  return b > kSpectrumFrames / 2 ? kSpectrumFrames - b : b;
}

// A bin's level as the peak of a sine of full scale 32767 LSB: 2|X| / N,
// or |X| / N for bins 0 and N/2, which hold no pair of conjugates.
Spectrum spectrum(const std::vector<std::int16_t>& samples) {
  std::vector<std::complex<double>> x(samples.begin(), samples.end());
  fft(x);
  Spectrum s;
  const auto n = static_cast<double>(kSpectrumFrames);
  double noise_bins = 0.0;
  for (std::size_t k = 0; k <= kSpectrumFrames / 2; ++k) {
    const double edge = k == 0 || k == kSpectrumFrames / 2 ? 1.0 : 2.0;
    const double peak = edge * std::abs(x[k]) / n;
    s.level.push_back(20.0 * std::log10(peak / 32767.0));
    if (k == kToneBin) {
      continue;
    }
    // Parseval: the mean square of the signal is the sum of |X|^2 / N^2
    // over all N bins, two for each of 1..N/2 - 1.
    s.noise += edge * std::norm(x[k]) / (n * n);
    noise_bins += 1.0;
    if (s.level.back() > s.worst_spur) {
      s.worst_spur = s.level.back();
      s.worst_bin = k;
    }
  }
  // The mean power per bin, as the peak of a sine of that power.
  s.floor = 10.0 * std::log10(2.0 * s.noise / noise_bins / (32767.0 * 32767.0));
  return s;
}

TEST_F(ProgramTest, DitherTurnsTheQuantisersHarmonicsIntoNoise) {
  const std::vector<std::string> tone = {
      "-f", "999.755859375",  "-a", "-60dB", "-r", "48000",
      "-d", "1.365333333333", "-e", "s16"};
  Spectrum spectra[2];
  const char* const names[2] = {"--dither none", "--dither tpdf"};
  for (int dithered = 0; dithered < 2; ++dithered) {
    std::vector<std::string> args = tone;
    args.insert(args.end(),
                {"--dither", dithered != 0 ? "tpdf" : "none", "s.wav"});
    const Outcome r = run(args);
    ASSERT_EQ(0, r.status) << r.err;
    WavFile wav;
    ASSERT_NO_FATAL_FAILURE(
        parse_wav(synth_test::read_whole_file(path("s.wav")), wav));
    ASSERT_EQ(2 * kSpectrumFrames, wav.data.size());
    std::vector<std::int16_t> samples(kSpectrumFrames);
    for (std::size_t k = 0; k < kSpectrumFrames; ++k) {
      samples[k] = static_cast<std::int16_t>(le(wav.data, 2 * k, 2));
    }
    spectra[dithered] = spectrum(samples);
  }
  for (int dithered = 0; dithered < 2; ++dithered) {
    const Spectrum& s = spectra[dithered];
    std::printf(
        "%s: tone %.2f dBFS, worst spur %.1f dBFS (bin %zu), H2 %.1f, H3 "
        "%.1f, H4 %.1f, H5 %.1f dBFS, noise %.4f LSB^2, floor %.1f dBFS per "
        "bin\n",
        names[dithered], s.level[kToneBin], s.worst_spur, s.worst_bin,
        s.level[harmonic_bin(2)], s.level[harmonic_bin(3)],
        s.level[harmonic_bin(4)], s.level[harmonic_bin(5)], s.noise, s.floor);
  }
  const Spectrum& plain = spectra[0];
  const Spectrum& dithered = spectra[1];
  // The tone: 20 log10(32.767 / 32767) = -60 dBFS either way.
  EXPECT_NEAR(-60.0, plain.level[kToneBin], 0.01);
  EXPECT_NEAR(-60.0, dithered.level[kToneBin], 0.01);
  // The quantiser's error alone is about uniform on half an LSB either
  // side, 1/12 LSB^2; TPDF dither adds 1/6 and makes the error's power 1/4
  // whatever the signal. Measured: 0.0856 and 0.2496. Undithered, the tone
  // of only 33 LSB leaves the error not quite uniform, hence a margin of
  // 0.005 about 1/12. Dithered, five standard errors: over 65536 samples
  // the mean of e^2 for e = uniform + triangle, E[e^4] = 1/80 + 6/72 +
  // 1/15 = 0.1625, has standard error sqrt((0.1625 - 1/16) / 65536) =
  // 0.00124.
  EXPECT_NEAR(1.0 / 12.0, plain.noise, 0.005);
  EXPECT_NEAR(0.25, dithered.noise, 0.0062);
  // Undithered, the error is a function of the tone's phase, so its power
  // sits in the harmonics (1365 and 65536 are coprime: every bin is one);
  // the worst measured is -113.3 dBFS, harmonic 199 folded into bin 9491,
  // and the sine's odd symmetry leaves the even ones at exactly 0. The
  // bound, -118 dBFS, is 4.7 dB under that and 9 dB over the dithered
  // worst, -127.0.
  EXPECT_GT(plain.worst_spur, -118.0);
  // Dithered, every bin is noise: 1/4 LSB^2 over 32767 bins is a mean
  // level of 10 log10(2 * 0.25 / 32767 / 32767^2) = -138.4 dBFS a bin.
  // A bin's power is exponential about its mean, so the loudest of 32767
  // is typically ln(32767) = 10.4 times it (10.2 dB over, -128.2 dBFS), and
  // 18.4 dB (69 times) over with odds 32767 * e^-69, below 10^-25: the
  // bound is -120 dBFS.
  EXPECT_LT(dithered.worst_spur, -120.0);
}

// The report that came with the fade's clamp: --fade 2000 over the default
// second at 48000 Hz peaked at 0.125. Cut to 24000 frames, the loudest frame
// is the formula's, max over n of 0.5 * |sin(2π * 440 * n / 48000)| *
// min(1, n / 24000, (47999 - n) / 24000): 0.4993758856350589 at frame
// 23973, worked out with Python's math (the phase accumulated by the
// oscillator differs from 2π * 440 * n / 48000 by far less than 1e-9).
TEST_F(ProgramTest, AFadeCutToHalfTheToneReachesTheTonesLevel) {
  const Outcome r = run({"--fade", "2000", "-d", "1", "-e", "f64", "f.wav"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "synth-tone: fade 2000 ms is longer than half the tone; using 500 ms\n",
      r.err);
  WavFile wav;
  ASSERT_NO_FATAL_FAILURE(
      parse_wav(synth_test::read_whole_file(path("f.wav")), wav));
  ASSERT_EQ(48000U * 8U, wav.data.size());
  double peak = 0.0;
  std::size_t at = 0;
  for (std::size_t k = 0; k < 48000; ++k) {
    double sample = 0.0;
    std::memcpy(&sample, wav.data.data() + 8 * k, sizeof sample);
    if (std::fabs(sample) > peak) {
      peak = std::fabs(sample);
      at = k;
    }
  }
  EXPECT_NEAR(0.4993758856350589, peak, 1e-9);
  EXPECT_EQ(23973U, at);
}

// ---------------------------------------------------------------------------
// Channels, phases, sweeps and --rms. The library is the oracle of the
// samples here (its own tests check ExactSynth against MPFR, and the sweep
// functions too): each channel is what an oscillator made by the test gives,
// created from the values and given them through the setters, its phase
// member set before the first sample, and for a sweep frequencies[n] from
// one linear_sweep or exponential_sweep call over the whole tone, set with
// set_frequency before the n-th generate() (the frequency of sample n is
// f(n), the frequency of the step that follows it). The fade's gain is that
// of the frame, the same on every channel. An integer file is dithered
// unless its options say --dither none, from the --seed they give (else 0),
// one draw per sample in the file's interleaved order (see integers()).

using synth::tools::Sweep;

struct ChannelCase {
  std::string name;
  std::vector<std::string> options;
  std::string file;
  Encoding encoding;
  double frequency;  // a sweep's start
  double amplitude;
  std::uint32_t rate;
  std::int64_t frames;
  // Each channel's start phase in radians, from (fmod(D, 360) / 360) * 2π
  // with the double nearest 2π: worked out by hand where that is exact (90
  // degrees is 2π / 4), else the formula written out.
  std::vector<double> phases;
  Sweep sweep = Sweep::kNone;
  double end_frequency = 0.0;
  bool libm = false;
  std::int64_t fade = 0;  // frames, before it is fitted
  std::string err = "";
};

void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

template <typename Oscillator>
std::vector<double> channel_samples(const ChannelCase& c, double phase) {
  Oscillator oscillator{c.frequency, c.amplitude, c.rate};
  oscillator.set_frequency(c.frequency);
  oscillator.set_amplitude(c.amplitude);
  oscillator.phase = phase;
  const auto frames = static_cast<std::size_t>(c.frames);
  std::vector<double> frequencies(frames);
  const auto length = static_cast<std::int32_t>(c.frames);
  if (c.sweep == Sweep::kLinear) {
    synth::linear_sweep(frequencies.data(), length, c.frequency,
                        c.end_frequency, 0, c.frames);
  } else if (c.sweep == Sweep::kExponential) {
    synth::exponential_sweep(frequencies.data(), length, c.frequency,
                             c.end_frequency, 0, c.frames);
  }
  const std::int64_t fade = std::min(c.fade, c.frames / 2);
  std::vector<double> samples(frames);
  for (std::int64_t n = 0; n < c.frames; ++n) {
    if (c.sweep != Sweep::kNone) {
      oscillator.set_frequency(frequencies[static_cast<std::size_t>(n)]);
    }
    double sample = oscillator.generate();
    if (fade > 0) {
      const double rise = static_cast<double>(n) / static_cast<double>(fade);
      const double fall =
          static_cast<double>(c.frames - 1 - n) / static_cast<double>(fade);
      const double gain = std::min({1.0, rise, fall});
      if (gain < 1.0) {
        sample *= gain;
      }
    }
    samples[static_cast<std::size_t>(n)] = sample;
  }
  return samples;
}

class ChannelFileTest : public ProgramTest,
                        public ::testing::WithParamInterface<ChannelCase> {};

// Read back with libsndfile: doubles and floats as they are, s16 and s24
// through sf_read_int, which scales them to 32 bits.
TEST_P(ChannelFileTest, EachChannelIsItsOscillatorsStream) {
  const ChannelCase& c = GetParam();
  std::vector<std::string> args = c.options;
  args.push_back(c.file);
  const Outcome r = run(args);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(c.err, r.err);

  SF_INFO info{};
  SNDFILE* file = sf_open(path(c.file).c_str(), SFM_READ, &info);
  ASSERT_NE(nullptr, file) << sf_strerror(nullptr);
  const auto channels = c.phases.size();
  EXPECT_EQ(static_cast<int>(channels), info.channels);
  EXPECT_EQ(static_cast<int>(c.rate), info.samplerate);
  EXPECT_EQ(c.frames, info.frames);
  const std::size_t count = static_cast<std::size_t>(c.frames) * channels;
  // Room for one frame more than the file should hold (libsndfile reads
  // whole frames only).
  std::vector<double> doubles(count + channels);
  std::vector<float> floats(count + channels);
  std::vector<int> ints(count + channels);
  const auto items = static_cast<sf_count_t>(count + channels);
  const sf_count_t got =
      c.encoding == Encoding::kF64 ? sf_read_double(file, doubles.data(), items)
      : c.encoding == Encoding::kF32 ? sf_read_float(file, floats.data(), items)
                                     : sf_read_int(file, ints.data(), items);
  sf_close(file);
  ASSERT_EQ(static_cast<sf_count_t>(count), got);

  // Every channel's stream, interleaved as the file holds it: the dither
  // of an integer file is drawn sample by sample in this order.
  std::vector<double> expected(count);
  for (std::size_t channel = 0; channel < channels; ++channel) {
    const std::vector<double> stream =
        c.libm ? channel_samples<Synth>(c, c.phases[channel])
               : channel_samples<ExactSynth>(c, c.phases[channel]);
    for (std::size_t n = 0; n < stream.size(); ++n) {
      expected[n * channels + channel] = stream[n];
    }
  }
  const int bits = c.encoding == Encoding::kS16 ? 16 : 24;
  const std::int64_t scale = std::int64_t{1} << (32 - bits);
  std::vector<std::int64_t> integer;
  if (c.encoding == Encoding::kS16 || c.encoding == Encoding::kS24) {
    const auto& o = c.options;
    const auto none = std::find(o.begin(), o.end(), "none");
    const auto seed = std::find(o.begin(), o.end(), "--seed");
    integer = integers(expected, bits, none == o.end(),
                       seed == o.end() ? 0 : std::stoull(*(seed + 1)));
  }
  for (std::size_t at = 0; at < count; ++at) {
    const std::size_t channel = at % channels;
    const std::size_t n = at / channels;
    switch (c.encoding) {
      case Encoding::kF64:
        ASSERT_EQ(synth_test::bits_of(expected[at]),
                  synth_test::bits_of(doubles[at]))
            << "channel " << channel << ", frame " << n;
        break;
      case Encoding::kF32: {
        const float want = static_cast<float>(expected[at]);
        ASSERT_EQ(0, std::memcmp(&want, &floats[at], sizeof want))
            << "channel " << channel << ", frame " << n;
        break;
      }
      case Encoding::kS16:
      case Encoding::kS24:
        ASSERT_EQ(integer[at] * scale, ints[at])
            << "channel " << channel << ", frame " << n;
        break;
    }
  }
}

constexpr double kTwoPi = synth_test::kTwoPi;

// 0.25 s at 44100 Hz is 11025 frames: two whole blocks of 4096 and a part,
// so that a sweep's `first` goes past 0. fmod(450, 360) = 90 and
// fmod(1e6, 360) = 280, by hand.
INSTANTIATE_TEST_SUITE_P(
    Channels, ChannelFileTest,
    ::testing::Values(
        ChannelCase{"StereoQuarterPhaseF64",
                    {"-c", "2", "--phase", "0,90", "-f", "1000", "-a", "0.8",
                     "-r", "44100", "-d", "0.25", "-e", "f64"},
                    "t.wav",
                    Encoding::kF64,
                    1000.0,
                    0.8,
                    44100,
                    11025,
                    {0.0, kTwoPi / 4}},
        ChannelCase{"FourChannelsS16",
                    {"--phase", "180,-90,450", "-c", "4", "-f", "997", "-r",
                     "44100", "-d", "0.25"},
                    "t.wav",
                    Encoding::kS16,
                    997.0,
                    0.5,
                    44100,
                    11025,
                    {kTwoPi / 2, -kTwoPi / 4, kTwoPi / 4, 0.0}},
        // Channels of the same phase are rendered once and copied; -0
        // degrees is a phase of -0, whose first sample is -0.
        ChannelCase{"SharedPhasesF64",
                    {"-c", "6", "--phase", "90,0,450,-0", "-f", "1000/2000",
                     "-e", "f64", "-r", "44100", "-d", "0.25", "--fade", "3"},
                    "t.wav",
                    Encoding::kF64,
                    1000.0,
                    0.5,
                    44100,
                    11025,
                    {kTwoPi / 4, 0.0, kTwoPi / 4, -0.0, 0.0, 0.0},
                    Sweep::kExponential,
                    2000.0,
                    false,
                    132},
        ChannelCase{"ThreeChannelsF32",
                    {"-c", "3", "--phase", "-45", "-e", "f32", "-d", "0.1"},
                    "t.wav",
                    Encoding::kF32,
                    440.0,
                    0.5,
                    48000,
                    4800,
                    {-kTwoPi / 8, 0.0, 0.0}},
        ChannelCase{
            "EightChannelsS24Flac",
            {"-c", "8", "--phase", "45,-270,30,1e6,0,90", "-e", "s24", "-f",
             "1000", "-r", "44100", "-d", "0.25", "--seed", "7"},
            "t.flac",
            Encoding::kS24,
            1000.0,
            0.5,
            44100,
            11025,
            {kTwoPi / 8, (-270.0 / 360.0) * kTwoPi, (30.0 / 360.0) * kTwoPi,
             (280.0 / 360.0) * kTwoPi, 0.0, kTwoPi / 4, 0.0, 0.0}},
        ChannelCase{
            "StereoS16Flac",
            {"-c", "2", "--phase", "90", "-d", "0.1", "--dither", "none"},
            "t.flac",
            Encoding::kS16,
            440.0,
            0.5,
            48000,
            4800,
            {kTwoPi / 4, 0.0}},
        ChannelCase{"StereoWithFade",
                    {"-c", "2", "--phase", "0,90", "--fade", "10", "-e", "f64",
                     "-f", "1000", "-r", "44100", "-d", "0.25"},
                    "t.wav",
                    Encoding::kF64,
                    1000.0,
                    0.5,
                    44100,
                    11025,
                    {0.0, kTwoPi / 4},
                    Sweep::kNone,
                    0.0,
                    false,
                    441},
        ChannelCase{"LibmStereo",
                    {"--sine", "libm", "-c", "2", "--phase", "90,-180", "-e",
                     "f64", "-d", "0.1"},
                    "t.wav",
                    Encoding::kF64,
                    440.0,
                    0.5,
                    48000,
                    4800,
                    {kTwoPi / 4, -kTwoPi / 2},
                    Sweep::kNone,
                    0.0,
                    true},
        // Sweeps, up and down, linear and exponential.
        ChannelCase{
            "LinearSweepF64",
            {"-f", "100:20000", "-r", "44100", "-d", "0.25", "-e", "f64"},
            "t.wav",
            Encoding::kF64,
            100.0,
            0.5,
            44100,
            11025,
            {0.0},
            Sweep::kLinear,
            20000.0},
        ChannelCase{
            "LinearSweepDownS16",
            {"-f", "5000:50", "-a", "0.9", "-d", "0.1", "--dither", "none"},
            "t.wav",
            Encoding::kS16,
            5000.0,
            0.9,
            48000,
            4800,
            {0.0},
            Sweep::kLinear,
            50.0},
        ChannelCase{
            "ExponentialSweepF64",
            {"-f", "20/20000", "-r", "44100", "-d", "0.25", "-e", "f64"},
            "t.wav",
            Encoding::kF64,
            20.0,
            0.5,
            44100,
            11025,
            {0.0},
            Sweep::kExponential,
            20000.0},
        ChannelCase{"ExponentialSweepStereoS24Flac",
                    {"-f", "18000/30.5", "-c", "2", "--phase", "0,90", "-e",
                     "s24", "-r", "44100", "-d", "0.25"},
                    "t.flac",
                    Encoding::kS24,
                    18000.0,
                    0.5,
                    44100,
                    11025,
                    {0.0, kTwoPi / 4},
                    Sweep::kExponential,
                    30.5},
        // Past half the rate the setter clamps each frequency, with one
        // note for the sweep's higher end.
        ChannelCase{"SweepAboveHalfTheRate",
                    {"-f", "1000/30000", "-d", "0.1", "-e", "f64"},
                    "t.wav",
                    Encoding::kF64,
                    1000.0,
                    0.5,
                    48000,
                    4800,
                    {0.0},
                    Sweep::kExponential,
                    30000.0,
                    false,
                    0,
                    "synth-tone: frequency 30000 Hz is above half the sample "
                    "rate; using 24000 Hz\n"},
        ChannelCase{"LibmSweepWithFade",
                    {"--sine=libm", "-f", "440:880", "--fade", "5", "-e", "f64",
                     "-d", "0.1", "-c", "2", "--phase", "-90"},
                    "t.wav",
                    Encoding::kF64,
                    440.0,
                    0.5,
                    48000,
                    4800,
                    {-kTwoPi / 4, 0.0},
                    Sweep::kLinear,
                    880.0,
                    true,
                    240},
        // --rms: 0.1 * 1.4142135623730951 = 0.14142135623730953, from
        // Python.
        ChannelCase{"RmsLevel",
                    {"-a", "-20dB", "--rms", "-e", "f64", "-d", "0.1"},
                    "t.wav",
                    Encoding::kF64,
                    440.0,
                    0.14142135623730953,
                    48000,
                    4800,
                    {0.0}}),
    param_name<ChannelCase>);

// The level that --rms names, measured: the RMS of whole periods of the
// tone is -a's level, and the peak that times √2. 1000 Hz at 48000 Hz has
// 48 frames a period, 480 frames are 10 of them, and the mean of sin² over
// equally spaced points of whole periods is exactly 1/2: the RMS is P / √2.
// The levels are Python's: 0.1 for -20dB, 0.1 * 1.4142135623730951 =
// 0.14142135623730953 (a peak of 20 * log10 of it = -16.99 dBFS), 0.5 *
// 1.4142135623730951 = 0.7071067811865476; above full scale the peak is
// clamped to 1, whose RMS is 1 / √2 = 0.7071067811865476. The oscillator's
// accumulated phase is within far less than 1e-9 of 2π * 1000 * n / 48000.
TEST_F(ProgramTest, RmsNamesTheLevelOfTheTone) {
  struct Case {
    std::vector<std::string> args;
    double rms;
    double peak;
    std::string err;
  };
  const Case cases[] = {
      {{"-a", "-20dB", "--rms"}, 0.1, 0.14142135623730953, ""},
      {{"--rms", "-a", "0.5"}, 0.5, 0.7071067811865476, ""},
      {{"-a", "0.5"}, 0.7071067811865476 / 2, 0.5, ""},
      {{"-a", "0.8", "--rms"},
       0.7071067811865476,
       1.0,
       "synth-tone: amplitude 1.1313708498984762 is above full scale; using "
       "1\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-f", "1000", "-d", "0.01", "-e", "f64", "r.wav"});
    const Outcome r = run(args);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(c.err, r.err) << join(c.args);
    WavFile wav;
    ASSERT_NO_FATAL_FAILURE(
        parse_wav(synth_test::read_whole_file(path("r.wav")), wav));
    ASSERT_EQ(480U * 8U, wav.data.size());
    double squares = 0.0;
    double peak = 0.0;
    for (std::size_t k = 0; k < 480; ++k) {
      double sample = 0.0;
      std::memcpy(&sample, wav.data.data() + 8 * k, sizeof sample);
      squares += sample * sample;
      peak = std::max(peak, std::fabs(sample));
    }
    EXPECT_NEAR(c.rms, std::sqrt(squares / 480.0), 1e-12) << join(c.args);
    EXPECT_NEAR(c.peak, peak, 1e-9) << join(c.args);
  }
}

// ---------------------------------------------------------------------------
// Standard output, OUTPUT "-": a WAV (or FLAC) stream written in order, that
// a reader takes from a pipe. Nothing is made in the folder.

class StdoutTest : public ProgramTest {
 protected:
  // Starts synth-tone with `fd` as its standard output, errors in a file.
  pid_t start_on(const std::vector<std::string>& args, int fd) const {
    const pid_t pid = fork();
    if (pid == 0) {
      Argv argv{"synth-tone", args};
      const int in = open("/dev/null", O_RDONLY);
      const int err =
          open(err_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(fd, 1) < 0 ||
          dup2(err, 2) < 0 || chdir(work_.c_str()) != 0) {
        _exit(127);
      }
      for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        std::signal(signal_number, SIG_DFL);
      }
      execv(SYNTH_TONE_PATH, argv.argv());
      _exit(127);
    }
    return pid;
  }

  // Runs synth-tone with its standard output on a pipe, read to the end.
  Outcome piped(const std::vector<std::string>& args, std::string& bytes) {
    int ends[2];
    EXPECT_EQ(0, pipe(ends));
    const pid_t pid = start_on(args, ends[1]);
    close(ends[1]);
    char buffer[65536];
    for (ssize_t n = 0; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    return finish(pid);
  }
};

// The samples of a whole file in memory, decoded by libsndfile, as doubles.
std::vector<double> decode(const std::string& bytes, SF_INFO& info) {
  struct Memory {
    const std::string* bytes;
    sf_count_t at;
  } memory{&bytes, 0};
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* m) {
    return static_cast<sf_count_t>(static_cast<Memory*>(m)->bytes->size());
  };
  io.seek = [](sf_count_t offset, int whence, void* m) {
    Memory& self = *static_cast<Memory*>(m);
    const auto size = static_cast<sf_count_t>(self.bytes->size());
    self.at = (whence == SEEK_SET   ? 0
               : whence == SEEK_CUR ? self.at
                                    : size) +
              offset;
    return self.at;
  };
  io.read = [](void* out, sf_count_t count, void* m) {
    Memory& self = *static_cast<Memory*>(m);
    const auto size = static_cast<sf_count_t>(self.bytes->size());
    const sf_count_t n =
        std::max<sf_count_t>(0, std::min<sf_count_t>(count, size - self.at));
    std::memcpy(out, self.bytes->data() + self.at, static_cast<std::size_t>(n));
    self.at += n;
    return n;
  };
  io.write = [](const void*, sf_count_t, void*) { return sf_count_t{0}; };
  io.tell = [](void* m) { return static_cast<Memory*>(m)->at; };
  info = SF_INFO{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
  if (file == nullptr) {
    ADD_FAILURE() << "libsndfile cannot read it: " << sf_strerror(nullptr);
    return {};
  }
  std::vector<double> samples(static_cast<std::size_t>(info.frames) + 1);
  const sf_count_t got = sf_read_double(
      file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  samples.resize(static_cast<std::size_t>(got));
  return samples;
}

struct StdoutCase {
  std::string name;
  std::vector<std::string> options;  // OUTPUT is added: "-", or `file`
  std::string file;
};

void PrintTo(const StdoutCase& c, std::ostream* os) { *os << c.name; }

class StdoutFileTest : public StdoutTest,
                       public ::testing::WithParamInterface<StdoutCase> {};

// A WAV stream is the very bytes of the file that the same options write:
// libsndfile's header, with the sizes that it writes at the end of a file
// already there at the start. A FLAC stream has the total samples in its
// STREAMINFO, and decodes to the file's samples.
TEST_P(StdoutFileTest, IsTheFilesStream) {
  const StdoutCase& c = GetParam();
  std::vector<std::string> args = c.options;
  args.push_back(c.file);
  ASSERT_EQ(0, run(args).status);
  const std::string file = synth_test::read_whole_file(path(c.file));
  args.back() = "-";
  std::string bytes;
  const Outcome r = piped(args, bytes);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(std::vector<std::string>{c.file}, names_in(work_));
  SF_INFO file_info{};
  SF_INFO stream_info{};
  const std::vector<double> file_samples = decode(file, file_info);
  const std::vector<double> stream_samples = decode(bytes, stream_info);
  EXPECT_EQ(file_info.format, stream_info.format);
  EXPECT_EQ(file_info.samplerate, stream_info.samplerate);
  EXPECT_EQ(file_info.frames, stream_info.frames);
  EXPECT_TRUE(file_samples == stream_samples);
  if (c.file.find(".flac") == std::string::npos) {
    EXPECT_TRUE(file == bytes) << "the stream differs from the file";
    WavFile wav;
    ASSERT_NO_FATAL_FAILURE(parse_wav(bytes, wav));
  } else {
    FlacInfo info;
    ASSERT_NO_FATAL_FAILURE(parse_flac(bytes, info));
    EXPECT_EQ(static_cast<std::uint64_t>(file_info.frames), info.samples);
  }
}

// 0.25 s at 44100 Hz is 11025 frames: an odd number of s24 samples, whose
// data chunk ends with a pad byte.
INSTANTIATE_TEST_SUITE_P(
    Encodings, StdoutFileTest,
    ::testing::Values(
        StdoutCase{"S16", {"-d", "0.5"}, "t.wav"},
        StdoutCase{"S24OddLength",
                   {"-e", "s24", "-r", "44100", "-d", "0.25"},
                   "t.wav"},
        StdoutCase{"F32", {"-e", "f32", "--fade", "5"}, "t.wav"},
        StdoutCase{"F64", {"-e", "f64", "-d", "0.2"}, "t.wav"},
        StdoutCase{"Empty", {"-e", "f64", "-d", "0"}, "t.wav"},
        StdoutCase{"Flac", {"-t", "flac", "-e", "s24", "-d", "0.3"}, "t.flac"},
        // The sizes count every channel: 3 channels of s24 over 11025
        // frames are an odd number of bytes too.
        StdoutCase{"ThreeChannelsS24OddLength",
                   {"-c", "3", "--phase", "0,90", "-e", "s24", "-r", "44100",
                    "-d", "0.25"},
                   "t.wav"},
        StdoutCase{"StereoSweepF64",
                   {"-c", "2", "-f", "20/20000", "-e", "f64", "-d", "0.2"},
                   "t.wav"},
        StdoutCase{"EightChannelFlac",
                   {"-t", "flac", "-c", "8", "--phase", "90", "-d", "0.3"},
                   "t.flac"}),
    param_name<StdoutCase>);

// Read by libsndfile from the pipe itself, as a player reads it: the frame
// count of the header and every sample of the exact stream, bit for bit.
TEST_F(StdoutTest, LibsndfileReadsTheExactStreamFromThePipe) {
#if !SYNTH_TEST_HAVE_MPFR
  GTEST_SKIP() << "the exact sine's samples are checked against MPFR";
#endif
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  const pid_t pid = start_on(
      {"-f", "1000", "-a", "0.8", "-d", "0.5", "-e", "f64", "-"}, ends[1]);
  close(ends[1]);
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(ends[0], SFM_READ, &info, SF_TRUE);
  ASSERT_NE(nullptr, file) << sf_strerror(nullptr);
  std::vector<double> samples(24001);
  const sf_count_t got = sf_read_double(file, samples.data(), 24001);
  sf_close(file);
  const Outcome r = finish(pid);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(SF_FORMAT_WAV | SF_FORMAT_DOUBLE, info.format);
  EXPECT_EQ(24000, info.frames);
  ASSERT_EQ(24000, got);
  const std::vector<double> expected = stream(1000.0, 0.8, 48000, 24000, false);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    ASSERT_EQ(synth_test::bits_of(expected[k]), synth_test::bits_of(samples[k]))
        << "frame " << k;
  }
}

// SoX and Python's wave module, where they are installed, read the stream
// from a pipe without complaint and count its frames.
TEST_F(StdoutTest, OtherReadersTakeItFromAPipe) {
  const std::string tone = std::string{"'"} + SYNTH_TONE_PATH + "' -d 0.5 -";
  const struct {
    const char* program;
    std::string reader;
    std::string expected;
  } readers[] = {
      {"sox", "sox -t wav - -n stat 2>&1", "Samples read:             24000"},
      {"python3",
       "python3 -c 'import sys, wave; w = wave.open(sys.stdin.buffer); "
       "print(w.getnframes(), w.getframerate(), len(w.readframes(99999)))'",
       "24000 48000 48000"},
  };
  int ran = 0;
  for (const auto& reader : readers) {
    const std::string which =
        std::string{"command -v "} + reader.program + " > /dev/null";
    if (std::system(which.c_str()) != 0) {
      continue;
    }
    ++ran;
    const std::string command = tone + " | " + reader.reader;
    std::FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, out);
    std::string text;
    char buffer[4096];
    for (std::size_t n = 0;
         (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) {
      text.append(buffer, n);
    }
    EXPECT_EQ(0, pclose(out)) << command << "\n" << text;
    EXPECT_NE(std::string::npos, text.find(reader.expected)) << command << "\n"
                                                             << text;
  }
  if (ran == 0) {
    GTEST_SKIP() << "neither sox nor python3 is installed";
  }
}

// A failed write to standard output is one line and exit status 1.
TEST_F(StdoutTest, AClosedPipeIsAFailure) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  close(ends[0]);
  const pid_t pid = start_on({"-"}, ends[1]);
  close(ends[1]);
  const Outcome r = finish(pid);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("synth-tone: cannot write standard output: Broken pipe\n", r.err);
  EXPECT_TRUE(names_in(work_).empty());
}

TEST_F(StdoutTest, AFullDeviceIsAFailure) {
  const int full = open("/dev/full", O_WRONLY);
  if (full < 0) {
    GTEST_SKIP() << "no /dev/full";
  }
  const pid_t pid = start_on({"-t", "flac", "-"}, full);
  close(full);
  const Outcome r = finish(pid);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "synth-tone: cannot write standard output: No space left on device\n",
      r.err);
}

// Audio on a terminal is noise and can upset it: refused as bad usage,
// with nothing written to it.
TEST_F(StdoutTest, ATerminalIsRefused) {
  int terminal = -1;
  int child_side = -1;
  ASSERT_EQ(0, openpty(&terminal, &child_side, nullptr, nullptr, nullptr));
  const pid_t pid = start_on({"-d", "0.01", "-"}, child_side);
  close(child_side);
  std::string screen;
  char buffer[4096];
  for (ssize_t n = 0; (n = read(terminal, buffer, sizeof buffer)) > 0;) {
    screen.append(buffer, static_cast<std::size_t>(n));
  }
  close(terminal);
  const Outcome r = finish(pid);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "synth-tone: standard output is a terminal: redirect it to a file or a "
      "pipe\nTry 'synth-tone --help' for more information.\n",
      r.err);
  EXPECT_EQ("", screen);
}

// ---------------------------------------------------------------------------
// What OUTPUT names: a FIFO or character device is written in order, as
// standard output is, and stays what it was; a symbolic link stays a link,
// and the file at the end of its chain is replaced; a directory, socket or
// block device is refused as bad usage. Device nodes can only be made by
// root; those tests are skipped otherwise (CI runs them as root).

enum class Node {
  kFifo,
  kNullDevice,  // 1,3: what /dev/null is on Linux
  kFullDevice,  // 1,7: /dev/full, every write fails with ENOSPC
  kBlockDevice,
  kDirectory,
  kSocket
};

// The type of what is at `path` (lstat's S_IFMT bits), 0 for nothing.
mode_t type_at(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

// The device number of the node at `path`, 0 for none.
dev_t device_at(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_rdev : 0;
}

std::string link_text(const std::string& path) {
  char buffer[4096];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string{}
               : std::string(buffer, static_cast<std::size_t>(n));
}

mode_t current_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Makes `node` at `path`: empty, or why it cannot be made here, for the
// test to be skipped.
std::string make_node(Node node, const std::string& path) {
  const bool device = node == Node::kNullDevice || node == Node::kFullDevice ||
                      node == Node::kBlockDevice;
  if (device && geteuid() != 0) {
    return "only root can make a device node";
  }
  switch (node) {
    case Node::kFifo:
      return mkfifo(path.c_str(), 0644) == 0 ? "" : std::strerror(errno);
    case Node::kDirectory:
      return mkdir(path.c_str(), 0755) == 0 ? "" : std::strerror(errno);
    case Node::kSocket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof address.sun_path) {
        return "the scratch folder's name is too long for a socket";
      }
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      const bool bound =
          fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address),
                          sizeof address) == 0;
      const int error = errno;
      if (fd >= 0) {
        close(fd);  // the socket's name stays in the folder
      }
      return bound ? "" : std::strerror(error);
    }
    case Node::kBlockDevice:
      // Loop device 255: a program that wrongly wrote to this node could
      // reach no real disk, as long as the system has no such device.
      if (type_at("/dev/loop255") != 0) {
        return "/dev/loop255 exists, and the test names no device in use";
      }
      return mknod(path.c_str(), S_IFBLK | 0644, makedev(7, 255)) == 0
                 ? ""
                 : "mknod: " + std::string{std::strerror(errno)};
    case Node::kNullDevice:
    case Node::kFullDevice: {
      const unsigned minor = node == Node::kNullDevice ? 3 : 7;
      if (mknod(path.c_str(), S_IFCHR | 0644, makedev(1, minor)) != 0) {
        return "mknod: " + std::string{std::strerror(errno)};
      }
      // A container may let root make the node but not open it.
      const int fd = open(path.c_str(), O_WRONLY);
      if (fd < 0) {
        return "the device node cannot be opened here: " +
               std::string{std::strerror(errno)};
      }
      close(fd);
      return "";
    }
  }
  return "unknown node";
}

// ---- A FIFO, read by another process.

struct FifoCase {
  std::string name;
  std::vector<std::string> options;  // OUTPUT is added
  bool through_link;                 // OUTPUT is a link to the FIFO
};

void PrintTo(const FifoCase& c, std::ostream* os) { *os << c.name; }

class FifoTest : public StdoutTest,
                 public ::testing::WithParamInterface<FifoCase> {
 protected:
  // Waits up to 10 s for a reader that the FIFO's writer has closed on, and
  // has therefore seen its end; false if it never saw one.
  static bool ends(synth_test::ChildProcess& reader) {
    for (int i = 0; i < 1000; ++i) {
      if (reader.ended()) {
        return true;
      }
      usleep(10000);
    }
    return false;
  }
};

// cat reads the FIFO while synth-tone writes it: the bytes are those that
// standard output gets with the same options (whose own tests check them
// against the file and the oscillator), and the FIFO is still a FIFO.
// Before: the FIFO was replaced by a regular file, exit 0, and cat, waiting
// on the FIFO, got nothing.
TEST_P(FifoTest, IsWrittenInOrderAsStandardOutputIs) {
  const FifoCase& c = GetParam();
  if (access("/bin/cat", X_OK) != 0) {
    GTEST_SKIP() << "no /bin/cat to read the FIFO";
  }
  const std::string fifo = path("tone.fifo");
  ASSERT_EQ("", make_node(Node::kFifo, fifo));
  std::string output = "tone.fifo";
  if (c.through_link) {
    ASSERT_EQ(0, symlink("tone.fifo", path("link").c_str()));
    output = "link";
  }
  const std::vector<std::string> before = sorted(names_in(work_));
  synth_test::ChildProcess reader;
  ASSERT_TRUE(reader.start("/bin/cat", {fifo}));
  std::vector<std::string> args = c.options;
  args.push_back(output);
  const Outcome r = run(args);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  ASSERT_TRUE(ends(reader)) << "the reader of the FIFO got no end";
  const synth_test::Outcome read = reader.finish();
  EXPECT_EQ(0, read.status) << read.err;

  args.back() = "-";
  std::string expected;
  ASSERT_EQ(0, piped(args, expected).status);
  EXPECT_FALSE(expected.empty());
  EXPECT_TRUE(expected == read.out)
      << "read " << read.out.size() << " bytes, standard output gives "
      << expected.size();
  EXPECT_EQ(S_IFIFO, type_at(fifo));
  EXPECT_EQ(before, sorted(names_in(work_)));
  if (c.through_link) {
    EXPECT_EQ("tone.fifo", link_text(path("link")));
  }
}

// 0.25 s of s24 at 44100 Hz is 11025 frames, an odd data chunk with its pad
// byte.
INSTANTIATE_TEST_SUITE_P(
    Output, FifoTest,
    ::testing::Values(
        FifoCase{"WavS24OddLength",
                 {"-t", "wav", "-e", "s24", "-r", "44100", "-d", "0.25"},
                 false},
        FifoCase{"Flac", {"-t", "flac", "-e", "s24", "-d", "0.3"}, false},
        FifoCase{"ThroughALink", {"-t", "wav", "--fade", "5"}, true}),
    param_name<FifoCase>);

// A reader that reads 100 bytes and goes: the next write fails with EPIPE,
// reported as for standard output; the FIFO stays. Before: the FIFO was
// replaced, exit 0.
TEST_F(FifoTest, AReaderThatGoesIsAFailure) {
  const std::string fifo = path("tone.fifo");
  ASSERT_EQ("", make_node(Node::kFifo, fifo));
  synth_test::ChildProcess reader;
  ASSERT_TRUE(reader.start("/bin/sh", {"-c", "exec head -c 100 \"$0\"", fifo}));
  // 100 s of s16 is 9.6 MB, far more than a pipe holds.
  const Outcome r = run({"-t", "wav", "-d", "100", "tone.fifo"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("synth-tone: cannot write 'tone.fifo': Broken pipe\n", r.err);
  EXPECT_EQ(S_IFIFO, type_at(fifo));
  EXPECT_EQ(std::vector<std::string>{"tone.fifo"}, names_in(work_));
}

// With no reader, synth-tone waits in open() as `cat > fifo` does, having
// made nothing; a stop signal ends it with that signal. Before: it wrote a
// temporary file beside the FIFO at once, to rename over it.
class FifoSignalTest : public ProgramTest,
                       public ::testing::WithParamInterface<int> {};

TEST_P(FifoSignalTest, WaitsForAReaderUntilStopped) {
  const std::string fifo = path("tone.fifo");
  ASSERT_EQ("", make_node(Node::kFifo, fifo));
  const pid_t pid = start({"-t", "wav", "-d", "10000", "tone.fifo"});
  ASSERT_GT(pid, 0);
  usleep(300000);
  int status = 0;
  EXPECT_EQ(0, waitpid(pid, &status, WNOHANG)) << "it did not wait";
  EXPECT_EQ(std::vector<std::string>{"tone.fifo"}, names_in(work_));
  kill(pid, GetParam());
  const Outcome r = finish(pid);
  EXPECT_EQ(128 + GetParam(), r.status) << r.err;
  EXPECT_EQ(S_IFIFO, type_at(fifo));
  EXPECT_EQ(std::vector<std::string>{"tone.fifo"}, names_in(work_));
}

INSTANTIATE_TEST_SUITE_P(Signals, FifoSignalTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// ---- A character device node, made with mknod in the scratch folder.

struct DeviceCase {
  std::string name;
  Node node;
  bool through_link;  // OUTPUT is a link to the node
  int status;
  std::string err;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

class DeviceTest : public ProgramTest,
                   public ::testing::WithParamInterface<DeviceCase> {};

// Written and left a device node, with the same numbers; a full device's
// ENOSPC is one line and exit 1. Before: the node was replaced by a
// regular file of 96044 bytes, exit 0.
TEST_P(DeviceTest, IsWrittenAndStaysADevice) {
  const DeviceCase& c = GetParam();
  const std::string node = path("dev.wav");
  const std::string why = make_node(c.node, node);
  if (!why.empty()) {
    GTEST_SKIP() << why;
  }
  const dev_t numbers = device_at(node);
  std::string output = "dev.wav";
  if (c.through_link) {
    ASSERT_EQ(0, symlink("dev.wav", path("link.wav").c_str()));
    output = "link.wav";
  }
  const std::vector<std::string> before = sorted(names_in(work_));
  const Outcome r = run({output});
  EXPECT_EQ(c.status, r.status);
  EXPECT_EQ(c.err, r.err);
  EXPECT_EQ(S_IFCHR, type_at(node));
  EXPECT_EQ(numbers, device_at(node));
  EXPECT_EQ(before, sorted(names_in(work_)));
  if (c.through_link) {
    EXPECT_EQ(S_IFLNK, type_at(path("link.wav")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Output, DeviceTest,
    ::testing::Values(
        DeviceCase{"Null", Node::kNullDevice, false, 0, ""},
        DeviceCase{"NullThroughALink", Node::kNullDevice, true, 0, ""},
        DeviceCase{
            "Full", Node::kFullDevice, false, 1,
            "synth-tone: cannot write 'dev.wav': No space left on device\n"}),
    param_name<DeviceCase>);

// ---- Symbolic links.

// Where a link's text names the scratch folder by its absolute name.
constexpr const char* kWorkFolder = "{work}";

struct LinkCase {
  std::string name;
  // Links made in this order, name -> text, relative to the scratch folder;
  // OUTPUT is "out.wav", the first link.
  std::vector<std::pair<std::string, std::string>> links;
  std::string target;       // the file at the end of the chain
  mode_t mode;              // the target's before the run; 0: there is none
  std::string reason = {};  // for a chain that leads nowhere: strerror's
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkTest : public ProgramTest,
                 public ::testing::WithParamInterface<LinkCase> {
 protected:
  void make_links() {
    ASSERT_EQ(0, mkdir(path("sub").c_str(), 0755));
    for (const auto& [name, text] : GetParam().links) {
      ASSERT_EQ(0, symlink(resolved(text).c_str(), path(name).c_str()));
    }
  }
  std::string resolved(std::string text) const {
    const std::size_t at = text.find(kWorkFolder);
    if (at != std::string::npos) {
      text.replace(at, std::strlen(kWorkFolder), work_);
    }
    return text;
  }
  // Every link is still the link that it was.
  void expect_links_kept() {
    for (const auto& [name, text] : GetParam().links) {
      EXPECT_EQ(S_IFLNK, type_at(path(name))) << name;
      EXPECT_EQ(resolved(text), link_text(path(name))) << name;
    }
  }
};

// The link stays a link; the file at the end of its chain holds the tone, a
// plain run's bytes, with that file's mode, or the umask's for a new one;
// no temporary file is left in either folder. Before: the link itself was
// replaced by a regular file and its target left unchanged.
TEST_P(LinkTest, ReplacesTheFileAtTheEndOfTheChain) {
  const LinkCase& c = GetParam();
  ASSERT_EQ(0, run({"-d", "0.1", "plain.wav"}).status);
  const std::string tone = synth_test::read_whole_file(path("plain.wav"));
  ASSERT_EQ(0, unlink(path("plain.wav").c_str()));
  ASSERT_NO_FATAL_FAILURE(make_links());
  if (c.mode != 0) {
    write_file(path(c.target), "the previous file");
    ASSERT_EQ(0, chmod(path(c.target).c_str(), c.mode));
  }
  std::vector<std::string> work = names_in(work_);
  std::vector<std::string> sub = names_in(path("sub"));
  if (c.mode == 0) {
    (c.target.rfind("sub/", 0) == 0 ? sub : work)
        .push_back(c.target.substr(c.target.rfind('/') + 1));
  }

  const Outcome r = run({"-d", "0.1", "out.wav"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  expect_links_kept();
  EXPECT_EQ(S_IFREG, type_at(path(c.target)));
  EXPECT_TRUE(tone == synth_test::read_whole_file(path(c.target)))
      << "the target does not hold the tone";
  struct stat status {};
  ASSERT_EQ(0, stat(path(c.target).c_str(), &status));
  const mode_t mode = c.mode != 0 ? c.mode : 0666 & ~current_umask();
  EXPECT_EQ(mode, status.st_mode & 07777);
  EXPECT_EQ(sorted(work), sorted(names_in(work_)));
  EXPECT_EQ(sorted(sub), sorted(names_in(path("sub"))));
}

// The chain's middle link is relative to its own folder, sub: ../c.wav
// there is c.wav of the scratch folder, not of the folder above it.
INSTANTIATE_TEST_SUITE_P(
    Output, LinkTest,
    ::testing::Values(
        LinkCase{"ToAFile", {{"out.wav", "t.wav"}}, "t.wav", 0640},
        LinkCase{"Dangling", {{"out.wav", "new.wav"}}, "new.wav", 0},
        LinkCase{"DanglingIntoAFolder",
                 {{"out.wav", "sub/new.wav"}},
                 "sub/new.wav",
                 0},
        LinkCase{"ChainAcrossFolders",
                 {{"out.wav", "sub/b.wav"}, {"sub/b.wav", "../c.wav"}},
                 "c.wav",
                 0604},
        LinkCase{"Absolute",
                 {{"out.wav", std::string{kWorkFolder} + "/sub/t.wav"}},
                 "sub/t.wav",
                 0600}),
    param_name<LinkCase>);

// The temporary file is made beside the target, in its folder, so that the
// rename replaces it in one step (a folder of the link's on another file
// system could not). Seen during a long render, which SIGTERM then stops:
// the temporary file is removed and no target made. Before: it was made
// beside the link.
TEST_F(ProgramTest, TheTemporaryFileIsBesideTheTarget) {
  ASSERT_EQ(0, mkdir(path("sub").c_str(), 0755));
  ASSERT_EQ(0, symlink("sub/t.wav", path("out.wav").c_str()));
  const pid_t pid = start({"-d", "10000", "out.wav"});
  ASSERT_GT(pid, 0);
  bool beside = false;
  for (int i = 0; i < 1000 && !beside; ++i) {
    for (const std::string& name : names_in(path("sub"))) {
      beside = beside || name.rfind(".synth-tone-", 0) == 0;
    }
    if (!beside) {
      usleep(10000);
    }
  }
  const std::vector<std::string> work = sorted(names_in(work_));
  kill(pid, SIGTERM);
  const Outcome r = finish(pid);
  EXPECT_TRUE(beside) << "no temporary file appeared in the target's folder";
  EXPECT_EQ((std::vector<std::string>{"out.wav", "sub"}), work);
  EXPECT_EQ(128 + SIGTERM, r.status) << r.err;
  EXPECT_TRUE(names_in(path("sub")).empty());
  EXPECT_EQ("sub/t.wav", link_text(path("out.wav")));
}

// A chain that leads nowhere: one line, exit 1, nothing made or changed.
// Before: the link was replaced by a regular file, exit 0.
class UnreachableLinkTest : public LinkTest {};

TEST_P(UnreachableLinkTest, IsAFailureAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(make_links());
  const std::vector<std::string> before = sorted(names_in(work_));
  const Outcome r = run({"-d", "0.01", "out.wav"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("synth-tone: cannot write 'out.wav': " + GetParam().reason + "\n",
            r.err);
  expect_links_kept();
  EXPECT_EQ(before, sorted(names_in(work_)));
  EXPECT_TRUE(names_in(path("sub")).empty());
}

// The reasons are strerror's texts for ELOOP and ENOENT.
INSTANTIATE_TEST_SUITE_P(
    Output, UnreachableLinkTest,
    ::testing::Values(LinkCase{"Loop",
                               {{"out.wav", "sub/../again.wav"},
                                {"again.wav", "out.wav"}},
                               "",
                               0,
                               "Too many levels of symbolic links"},
                      LinkCase{"ToItself",
                               {{"out.wav", "out.wav"}},
                               "",
                               0,
                               "Too many levels of symbolic links"},
                      LinkCase{"FolderMissing",
                               {{"out.wav", "missing/t.wav"}},
                               "",
                               0,
                               "No such file or directory"}),
    param_name<LinkCase>);

// ---- Refused: a directory, a socket, a block device, or a link to one.

struct RefusedCase {
  std::string name;
  Node node;
  bool through_link;
  std::string what;  // as the message names it
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedOutputTest : public ProgramTest,
                          public ::testing::WithParamInterface<RefusedCase> {};

// Bad usage, found before anything is rendered: the message comes before
// the clamp note that -f 30000 would give. Nothing is written, and the
// folder and the node are as they were. Before: a directory gave exit 1
// ("Is a directory"); a socket or block device was replaced by a regular
// file, exit 0.
TEST_P(RefusedOutputTest, ExitsTwoAndWritesNothing) {
  const RefusedCase& c = GetParam();
  const std::string why = make_node(c.node, path("node.wav"));
  if (!why.empty()) {
    GTEST_SKIP() << why;
  }
  const mode_t type = type_at(path("node.wav"));
  std::string output = "node.wav";
  if (c.through_link) {
    ASSERT_EQ(0, symlink("node.wav", path("link.wav").c_str()));
    output = "link.wav";
  }
  const std::vector<std::string> before = sorted(names_in(work_));
  const Outcome r = run({"-f", "30000", "-d", "0.01", output});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("synth-tone: '" + output + "' is " + c.what +
                ": OUTPUT must be a file, a FIFO or a character device\n"
                "Try 'synth-tone --help' for more information.\n",
            r.err);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(before, sorted(names_in(work_)));
  EXPECT_EQ(type, type_at(path("node.wav")));
  if (c.node == Node::kDirectory) {
    EXPECT_TRUE(names_in(path("node.wav")).empty());
  }
  if (c.through_link) {
    EXPECT_EQ(S_IFLNK, type_at(path("link.wav")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Output, RefusedOutputTest,
    ::testing::Values(
        RefusedCase{"Directory", Node::kDirectory, false, "a directory"},
        RefusedCase{"DirectoryThroughALink", Node::kDirectory, true,
                    "a directory"},
        RefusedCase{"Socket", Node::kSocket, false, "a socket"},
        RefusedCase{"SocketThroughALink", Node::kSocket, true, "a socket"},
        RefusedCase{"BlockDevice", Node::kBlockDevice, false, "a block device"},
        RefusedCase{"BlockDeviceThroughALink", Node::kBlockDevice, true,
                    "a block device"}),
    param_name<RefusedCase>);

}  // namespace
