// SPDX-License-Identifier: MIT
// Tests of synth-play without an audio server: the option parser (the shared
// table of tool_option_cases.h and its own options), the callback's work in
// ToneStream block by block, that this work allocates nothing, and the
// program run as a child process where no audio output can be had.
//
// Expected samples come from single generate() calls and the fade as
// docs/tone-stream.md defines it (expected_tone in play_support.h), not from
// ToneStream.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "common/tone.h"
#include "play_support.h"
#include "synth-play/audio.h"
#include "synth-play/options.h"
#include "synth-play/tone_stream.h"
#include "test_support.h"
#include "tool_option_cases.h"

namespace {

using synth::tools::Action;
using synth::tools::play::ToneStream;
using synth_test::param_name;
using synth_test::SharedBadCase;
using synth_test::SharedGoodCase;

synth::tools::play::ParseResult parse(const std::vector<std::string>& args) {
  std::vector<std::string> strings{"synth-play"};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) {
    argv.push_back(s.data());
  }
  argv.push_back(nullptr);
  return synth::tools::play::parse_arguments(static_cast<int>(strings.size()),
                                             argv.data());
}

// ---------------------------------------------------------------------------
// The options shared with synth-tone: the same settings and messages as the
// shared parser gives (tool_options_test.cpp).

class SharedGoodPlayTest : public ::testing::TestWithParam<SharedGoodCase> {};

TEST_P(SharedGoodPlayTest, ParsesToTheSameSettings) {
  const SharedGoodCase& c = GetParam();
  const synth::tools::play::ParseResult result = parse(c.args);
  ASSERT_EQ(Action::kRun, result.action) << result.error;
  const synth::tools::ToneSettings& tone = result.options.tone;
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
}

INSTANTIATE_TEST_SUITE_P(SharedOptions, SharedGoodPlayTest,
                         ::testing::ValuesIn(synth_test::kSharedGoodCases),
                         param_name<SharedGoodCase>);

class SharedBadPlayTest : public ::testing::TestWithParam<SharedBadCase> {};

TEST_P(SharedBadPlayTest, RefusedWithTheSameMessage) {
  const SharedBadCase& c = GetParam();
  const synth::tools::play::ParseResult result = parse(c.args);
  ASSERT_EQ(Action::kUsageError, result.action);
  EXPECT_EQ(c.message, result.error);
}

INSTANTIATE_TEST_SUITE_P(SharedOptions, SharedBadPlayTest,
                         ::testing::ValuesIn(synth_test::kSharedBadCases),
                         param_name<SharedBadCase>);

// ---------------------------------------------------------------------------
// synth-play's own options.

TEST(PlayParseTest, DefaultsPlayUntilStoppedOnTheDefaultDevice) {
  const synth::tools::play::ParseResult result = parse({});
  ASSERT_EQ(Action::kRun, result.action) << result.error;
  EXPECT_FALSE(result.options.tone.duration_given);
  EXPECT_EQ("", result.options.device);
  EXPECT_FALSE(result.options.list_devices);
  EXPECT_EQ(10.0, result.options.tone.fade_ms);
}

TEST(PlayParseTest, OwnOptionsInEveryForm) {
  synth::tools::play::ParseResult result =
      parse({"-D", "hw:0", "--fade", "2.5", "-l"});
  ASSERT_EQ(Action::kRun, result.action) << result.error;
  EXPECT_EQ("hw:0", result.options.device);
  EXPECT_EQ(2.5, result.options.tone.fade_ms);
  EXPECT_TRUE(result.options.list_devices);
  result = parse({"--device=3", "--fade=0", "--list-devices"});
  ASSERT_EQ(Action::kRun, result.action) << result.error;
  EXPECT_EQ("3", result.options.device);
  EXPECT_EQ(0.0, result.options.tone.fade_ms);
  EXPECT_TRUE(result.options.list_devices);
}

struct PlayBadCase {
  std::string name;
  std::vector<std::string> args;
  std::string message;
};

void PrintTo(const PlayBadCase& c, std::ostream* os) {
  *os << synth_test::join(c.args);
}

const PlayBadCase kPlayBadCases[] = {
    {"NegativeFade",
     {"--fade", "-1"},
     "invalid fade '-1': must not be negative"},
    {"FadeNotANumber", {"--fade", "soft"}, "invalid fade 'soft': not a number"},
    {"Operand", {"-f", "440", "tone.wav"}, "extra operand 'tone.wav'"},
    {"DeviceWithoutName", {"-D"}, "option requires an argument -- 'D'"},
    {"ListTakesNoValue",
     {"--list-devices=all"},
     "option '--list-devices' doesn't allow an argument"},
    // A sweep runs over -d's frames: without them it has no end.
    {"SweepWithoutDuration",
     {"-f", "100:200"},
     "a sweep needs a duration: use -d"},
    {"ExponentialSweepWithoutDuration",
     {"--fade", "5", "-f", "20/20000"},
     "a sweep needs a duration: use -d"},
};

class PlayBadTest : public ::testing::TestWithParam<PlayBadCase> {};

TEST_P(PlayBadTest, RefusedWithAMessageThatNamesTheProblem) {
  const synth::tools::play::ParseResult result = parse(GetParam().args);
  ASSERT_EQ(Action::kUsageError, result.action);
  EXPECT_EQ(GetParam().message, result.error);
}

INSTANTIATE_TEST_SUITE_P(Arguments, PlayBadTest,
                         ::testing::ValuesIn(kPlayBadCases),
                         param_name<PlayBadCase>);

TEST(PlayFramesTest, DurationAndFadeRoundHalvesAwayFromZero) {
  // Worked out by hand: 0.25 s at 44100 Hz is 11025 frames; 10 ms at
  // 48000 Hz 480; 1 ms at 44100 Hz 44.1; 0.625 s at 4 Hz 2.5, rounded up.
  EXPECT_EQ(11025, synth::tools::duration_frames(0.25, 44100));
  EXPECT_EQ(3, synth::tools::duration_frames(0.625, 4));
  EXPECT_EQ(480, synth::tools::fade_frames(10.0, 48000));
  EXPECT_EQ(44, synth::tools::fade_frames(1.0, 44100));
  EXPECT_EQ(0, synth::tools::fade_frames(0.0, 48000));
  EXPECT_EQ(synth::tools::kMaxFrames,
            synth::tools::duration_frames(1e300, 48000));
  EXPECT_EQ(synth::tools::kMaxFrames, synth::tools::fade_frames(1e300, 48000));
}

// ---------------------------------------------------------------------------
// The texts of the audio side's messages.

TEST(PlayTextTest, AHostErrorSaysWhatTheHostSaid) {
  EXPECT_EQ("Device or resource busy",
            synth::tools::play::host_error_text("ALSA", -16,
                                                "Device or resource busy"));
  // Nothing more than "unknown error": the host API and its code instead.
  EXPECT_EQ("ALSA error code -16",
            synth::tools::play::host_error_text("ALSA", -16, ""));
  EXPECT_EQ("ALSA error code -16",
            synth::tools::play::host_error_text("ALSA", -16, nullptr));
  EXPECT_EQ("JACK Audio Connection Kit error code 5",
            synth::tools::play::host_error_text("JACK Audio Connection Kit", 5,
                                                "Unknown Error"));
  EXPECT_EQ("OSS error code 524", synth::tools::play::host_error_text(
                                      "OSS", 524, "Unknown error 524"));
  EXPECT_EQ("host error code 3",
            synth::tools::play::host_error_text(nullptr, 3, ""));
  // A text that only starts like it says more.
  EXPECT_EQ("unknown",
            synth::tools::play::host_error_text("ALSA", 1, "unknown"));
}

TEST(PlayTextTest, RatesAreListedAsPeopleWriteThem) {
  EXPECT_EQ("48000 Hz", synth::tools::play::rate_list({48000.0}));
  EXPECT_EQ("44100 or 48000 Hz",
            synth::tools::play::rate_list({44100.0, 48000.0}));
  EXPECT_EQ("22050, 44100 or 96000 Hz",
            synth::tools::play::rate_list({22050.0, 44100.0, 96000.0}));
  EXPECT_EQ("44100.5 Hz", synth::tools::play::rate_list({44100.5}));
}

// ---------------------------------------------------------------------------
// The callback's work, block by block.

// Renders `blocks` (frame counts, repeated until the tone ends) and returns
// channel 0, checking that every channel holds the same samples and that
// render says "more" exactly until the last frame has been written.
std::vector<float> render_all(ToneStream& stream, int channels,
                              const std::vector<unsigned long>& blocks,
                              std::size_t limit) {
  std::vector<float> channel;
  std::vector<float> buffer;
  const auto width = static_cast<unsigned long>(channels);
  for (std::size_t i = 0; channel.size() < limit; ++i) {
    const unsigned long frames = blocks[i % blocks.size()];
    buffer.assign(frames * width, -2.0F);
    const bool more = stream.render(buffer.data(), frames, false);
    for (unsigned long f = 0; f < frames; ++f) {
      for (unsigned long c = 1; c < width; ++c) {
        EXPECT_EQ(0, std::memcmp(&buffer[f * width], &buffer[f * width + c],
                                 sizeof(float)))
            << "frame " << channel.size() << " channel " << c;
      }
      channel.push_back(buffer[f * width]);
    }
    if (!more) {
      break;
    }
  }
  return channel;
}

void expect_same_bits(const std::vector<float>& expected,
                      const std::vector<float>& got, std::size_t from) {
  ASSERT_LE(from + expected.size(), got.size());
  for (std::size_t n = 0; n < expected.size(); ++n) {
    ASSERT_EQ(0, std::memcmp(&expected[n], &got[from + n], sizeof(float)))
        << "frame " << n << ": expected " << expected[n] << ", got "
        << got[from + n];
  }
}

struct StreamCase {
  std::string name;
  double frequency;
  std::uint32_t rate;
  std::int64_t fade;
  std::int64_t total;
  int channels;
  std::vector<unsigned long> blocks;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class ToneStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ToneStreamTest, IsTheFadedStreamThenSilence) {
  const StreamCase& c = GetParam();
  synth::tools::ToneSettings tone;
  tone.frequency = c.frequency;
  tone.amplitude = 0.8;
  tone.rate = c.rate;
  ToneStream stream{tone, c.channels, c.fade, c.total};
  const std::vector<float> got = render_all(
      stream, c.channels, c.blocks, static_cast<std::size_t>(c.total) + 10000);
  EXPECT_TRUE(stream.finished());
  EXPECT_EQ(c.total, stream.frames_rendered());
  expect_same_bits(
      synth_test::expected_tone(c.frequency, 0.8, c.rate,
                                synth_test::fade_for(c.fade, c.total), c.total),
      got, 0);
  // The rest of the last block is silence.
  for (std::size_t n = static_cast<std::size_t>(c.total); n < got.size(); ++n) {
    ASSERT_EQ(0.0F, got[n]) << "frame " << n;
  }
}

// Blocks smaller and larger than ToneStream's chunk of 256, and of odd
// sizes, so that chunks, blocks and ramps end at different places.
INSTANTIATE_TEST_SUITE_P(
    Streams, ToneStreamTest,
    ::testing::Values(
        StreamCase{"NoFadeMono", 440.0, 48000, 0, 12000, 1, {256}},
        StreamCase{"NoFadeStereoOddBlocks",
                   1000.0,
                   44100,
                   0,
                   11025,
                   2,
                   {1, 7, 300, 1000}},
        StreamCase{
            "TenMillisecondFade", 440.0, 48000, 480, 24000, 2, {64, 4096, 257}},
        // A fade of half the tone fits; a longer one is cut to half,
        // rounded down: 350 frames of 700 or of 701.
        StreamCase{"FadeOfHalfTheTone", 440.0, 48000, 350, 700, 2, {100}},
        StreamCase{
            "FadeLongerThanHalfTheTone", 440.0, 48000, 480, 700, 2, {100}},
        StreamCase{"FadeOneFrameLongerThanHalfAnOddTone",
                   440.0,
                   48000,
                   351,
                   701,
                   1,
                   {128}},
        StreamCase{"OneFrameFade", 5000.0, 48000, 1, 1000, 1, {33}},
        StreamCase{"EmptyTone", 440.0, 48000, 480, 0, 2, {64}}),
    param_name<StreamCase>);

TEST(ToneStreamStopTest, AStopFadesOutFromTheNextBlock) {
  synth::tools::ToneSettings tone;
  const std::int64_t fade = 480;
  ToneStream stream{tone, 2, fade, ToneStream::kEndless};
  std::vector<float> got = render_all(stream, 2, {512}, 5 * 512);
  ASSERT_EQ(5U * 512U, got.size());
  EXPECT_FALSE(stream.finished());
  stream.request_stop();
  const std::vector<float> rest = render_all(stream, 2, {100, 512}, 100000);
  got.insert(got.end(), rest.begin(), rest.end());
  // Seen at the start of the sixth block, where the fade out starts as
  // docs/tone-stream.md#stop defines it.
  const std::int64_t end = 5 * 512 + fade + 1;
  EXPECT_TRUE(stream.finished());
  EXPECT_EQ(end, stream.frames_rendered());
  expect_same_bits(synth_test::expected_tone(440.0, 0.5, 48000, fade, end), got,
                   0);
  for (std::size_t n = static_cast<std::size_t>(end); n < got.size(); ++n) {
    ASSERT_EQ(0.0F, got[n]) << "frame " << n;
  }
}

TEST(ToneStreamStopTest, DuringTheFadeInTheGainNeverJumps) {
  synth::tools::ToneSettings tone;
  ToneStream stream{tone, 1, 480, ToneStream::kEndless};
  std::vector<float> got = render_all(stream, 1, {100}, 100);
  stream.request_stop();
  const std::vector<float> rest = render_all(stream, 1, {100}, 100000);
  got.insert(got.end(), rest.begin(), rest.end());
  expect_same_bits(synth_test::expected_tone(440.0, 0.5, 48000, 480, 581), got,
                   0);
}

TEST(ToneStreamStopTest, WithoutAFadeAStopEndsAtOnce) {
  synth::tools::ToneSettings tone;
  ToneStream stream{tone, 1, 0, ToneStream::kEndless};
  std::vector<float> block(64);
  ASSERT_TRUE(stream.render(block.data(), 64, false));
  stream.request_stop();
  EXPECT_FALSE(stream.render(block.data(), 64, false));
  EXPECT_EQ(64, stream.frames_rendered());
  EXPECT_EQ(std::vector<float>(64, 0.0F), block);
}

TEST(ToneStreamUnderrunTest, CountsTheBlocksAfterAnUnderrun) {
  synth::tools::ToneSettings tone;
  ToneStream stream{tone, 1, 0, ToneStream::kEndless};
  std::vector<float> block(64);
  ASSERT_TRUE(stream.render(block.data(), 64, false));
  ASSERT_TRUE(stream.render(block.data(), 64, true));
  ASSERT_TRUE(stream.render(block.data(), 64, true));
  EXPECT_EQ(2, stream.underruns());
}

// ---------------------------------------------------------------------------
// When a stream counts as stuck: the rule that audio.h states (3 s before
// the first frame, 1 s between frames, a quarter of a second after a stop
// request, the drain more once the tone has ended), checked on each side of
// each limit, with times in ms from the stream's start.

struct WatchEvent {
  int ms;
  std::int64_t frames;  // -1: the stop request
};

struct WatchCase {
  std::string name;
  std::vector<WatchEvent> events;
  bool finished;
  int drain_ms;
  int at_ms;
  bool stuck;
};

void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

class ProgressWatchTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(ProgressWatchTest, StuckOnlyPastTheLimit) {
  using synth::tools::play::ProgressWatch;
  const WatchCase& c = GetParam();
  const ProgressWatch::Clock::time_point start{std::chrono::hours{1}};
  const auto at = [&](int ms) { return start + std::chrono::milliseconds{ms}; };
  ProgressWatch watch{start, std::chrono::milliseconds{c.drain_ms}};
  std::int64_t frames = 0;
  for (const WatchEvent& event : c.events) {
    if (event.frames < 0) {
      watch.stop_requested(at(event.ms));
    } else {
      frames = event.frames;
    }
    EXPECT_FALSE(watch.stuck(at(event.ms), frames, false)) << event.ms;
  }
  EXPECT_EQ(c.stuck, watch.stuck(at(c.at_ms), frames, c.finished));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ProgressWatchTest,
    ::testing::Values(
        WatchCase{"StartingWithinTheGrace", {}, false, 0, 2990, false},
        WatchCase{"StartingPastTheGrace", {}, false, 0, 3010, true},
        WatchCase{"PlayingWithinASecond", {{100, 1024}}, false, 0, 1090, false},
        WatchCase{"PlayingPastASecond", {{100, 1024}}, false, 0, 1110, true},
        WatchCase{"ANewFrameRestartsTheSecond",
                  {{100, 1024}, {900, 2048}},
                  false,
                  0,
                  1800,
                  false},
        // From the request, not from the frame before it.
        WatchCase{"StoppedWithinAQuarter",
                  {{100, 1024}, {600, -1}},
                  false,
                  0,
                  840,
                  false},
        WatchCase{"StoppedPastAQuarter",
                  {{100, 1024}, {600, -1}},
                  false,
                  0,
                  860,
                  true},
        // From the frame, when one came after the request.
        WatchCase{"AFrameAfterTheStop",
                  {{100, 1024}, {600, -1}, {700, 2048}},
                  false,
                  0,
                  940,
                  false},
        WatchCase{"NoFrameAfterThat",
                  {{100, 1024}, {600, -1}, {700, 2048}},
                  false,
                  0,
                  960,
                  true},
        // A stop before the first frame: no start grace.
        WatchCase{"StoppedWhileStarting", {{100, -1}}, false, 0, 360, true},
        WatchCase{
            "DrainingWithinTheLatency", {{100, 1024}}, true, 500, 1590, false},
        WatchCase{
            "DrainingPastTheLatency", {{100, 1024}}, true, 500, 1610, true}),
    synth_test::param_name<WatchCase>);

// Every channel's frames, in order, from blocks of `blocks` (repeated)
// until the tone ends.
std::vector<std::vector<float>> render_channels(
    ToneStream& stream, int channels,
    const std::vector<unsigned long>& blocks) {
  const auto width = static_cast<std::size_t>(channels);
  std::vector<std::vector<float>> result(width);
  std::vector<float> buffer;
  bool more = true;
  for (std::size_t i = 0; more; ++i) {
    const unsigned long frames = blocks[i % blocks.size()];
    buffer.assign(frames * width, -2.0F);
    more = stream.render(buffer.data(), frames, false);
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t c = 0; c < width; ++c) {
        result[c].push_back(buffer[f * width + c]);
      }
    }
  }
  return result;
}

// Channels with their own phases, and sweeps: each channel is its own
// oscillator's stream (expected_tone with the channel's phase and, for a
// sweep, frequencies[n] = f(n) from one sweep call over all of -d's frames),
// the fade the same on every channel.
struct ChannelStreamCase {
  std::string name;
  std::vector<double> degrees;  // --phase
  std::vector<double> phases;   // what they name, in radians, per channel
  synth::tools::Sweep sweep;
  double end_frequency;
  std::int64_t fade;
  std::int64_t total;
  std::vector<unsigned long> blocks;
};

void PrintTo(const ChannelStreamCase& c, std::ostream* os) { *os << c.name; }

class ToneStreamChannelTest
    : public ::testing::TestWithParam<ChannelStreamCase> {};

TEST_P(ToneStreamChannelTest, EachChannelIsItsOscillatorsStream) {
  const ChannelStreamCase& c = GetParam();
  synth::tools::ToneSettings tone;
  tone.frequency = 1000.0;
  tone.amplitude = 0.8;
  tone.rate = 44100;
  tone.phases = c.degrees;
  tone.sweep = c.sweep;
  tone.end_frequency = c.end_frequency;
  const auto channels = static_cast<int>(c.phases.size());
  ToneStream stream{tone, channels, c.fade, c.total};
  const std::vector<std::vector<float>> got =
      render_channels(stream, channels, c.blocks);
  std::vector<double> frequencies(static_cast<std::size_t>(c.total));
  const auto length = static_cast<std::int32_t>(c.total);
  if (c.sweep == synth::tools::Sweep::kLinear) {
    synth::linear_sweep(frequencies.data(), length, 1000.0, c.end_frequency, 0,
                        c.total);
  } else if (c.sweep == synth::tools::Sweep::kExponential) {
    synth::exponential_sweep(frequencies.data(), length, 1000.0,
                             c.end_frequency, 0, c.total);
  } else {
    frequencies.clear();
  }
  for (std::size_t channel = 0; channel < c.phases.size(); ++channel) {
    SCOPED_TRACE("channel " + std::to_string(channel));
    expect_same_bits(
        synth_test::expected_tone(1000.0, 0.8, 44100,
                                  synth_test::fade_for(c.fade, c.total),
                                  c.total, c.phases[channel], frequencies),
        got[channel], 0);
    for (std::size_t n = static_cast<std::size_t>(c.total);
         n < got[channel].size(); ++n) {
      ASSERT_EQ(0.0F, got[channel][n]) << "frame " << n;
    }
  }
}

// The phases in radians are (fmod(D, 360) / 360) * 2π with the double
// nearest 2π, exact here: 90 degrees is 2π / 4, -180 is -2π / 2, 405 is 45,
// 2π / 8 (worked out by hand). 0.25 s at 44100 Hz is 11025 frames.
constexpr double kTwoPi = synth_test::kTwoPi;

INSTANTIATE_TEST_SUITE_P(
    Streams, ToneStreamChannelTest,
    ::testing::Values(ChannelStreamCase{"StereoQuarterPhase",
                                        {0.0, 90.0},
                                        {0.0, kTwoPi / 4},
                                        synth::tools::Sweep::kNone,
                                        0.0,
                                        0,
                                        11025,
                                        {1, 7, 300, 1000}},
                      ChannelStreamCase{"MorePhasesThanTheUsualChannels",
                                        {90.0, -180.0, 405.0},
                                        {kTwoPi / 4, -kTwoPi / 2, kTwoPi / 8},
                                        synth::tools::Sweep::kNone,
                                        0.0,
                                        441,
                                        11025,
                                        {512}},
                      // Channels of the same phase (450 degrees names 90's) are
                      // rendered once and copied: each still its own stream.
                      ChannelStreamCase{
                          "SharedPhases",
                          {0.0, 90.0, 0.0, 450.0, -0.0},
                          {0.0, kTwoPi / 4, 0.0, kTwoPi / 4, -0.0, 0.0},
                          synth::tools::Sweep::kLinear,
                          50.0,
                          441,
                          11025,
                          {100, 1000}},
                      ChannelStreamCase{"AChannelWithoutAPhaseStartsAtZero",
                                        {-90.0},
                                        {-kTwoPi / 4, 0.0},
                                        synth::tools::Sweep::kNone,
                                        0.0,
                                        100,
                                        2000,
                                        {64, 4096}},
                      ChannelStreamCase{"LinearSweepStereo",
                                        {0.0, 90.0},
                                        {0.0, kTwoPi / 4},
                                        synth::tools::Sweep::kLinear,
                                        8000.0,
                                        441,
                                        11025,
                                        {1, 7, 300, 1000}},
                      ChannelStreamCase{"ExponentialSweepDown",
                                        {},
                                        {0.0},
                                        synth::tools::Sweep::kExponential,
                                        20.0,
                                        0,
                                        11025,
                                        {257}},
                      // Past half the rate the setter clamps each frequency.
                      ChannelStreamCase{"SweepAboveHalfTheRate",
                                        {},
                                        {0.0, 0.0},
                                        synth::tools::Sweep::kExponential,
                                        40000.0,
                                        0,
                                        11025,
                                        {333}}),
    param_name<ChannelStreamCase>);

// The channels that synth-play opens: two (one on a mono device), or as
// many as --phase gives values, if that is more.
TEST(PlayChannelsTest, TheUsualOrOneForEachPhase) {
  struct Case {
    std::size_t phases;
    int device;
    int channels;
  };
  const Case cases[] = {{0, 1, 1}, {0, 2, 2}, {0, 8, 2}, {1, 1, 1},
                        {1, 8, 2}, {2, 2, 2}, {3, 8, 3}, {8, 8, 8}};
  for (const Case& c : cases) {
    synth::tools::play::PlayOptions options;
    options.tone.phases.assign(c.phases, 90.0);
    synth::tools::play::OutputDevice device;
    device.channels = c.device;
    EXPECT_EQ(c.channels, synth::tools::play::play_channels(options, device))
        << c.phases << " phases on " << c.device << " channels";
  }
}

// The status line's frequency: the setter's clamp applies, to each end of a
// sweep too (24000 Hz is half of the default 48000).
TEST(PlayTextTest, TheStatusLineNamesTheFrequencyOrTheSweep) {
  struct Case {
    synth::tools::Sweep sweep;
    double start;
    double end;
    std::string text;
  };
  const Case cases[] = {
      {synth::tools::Sweep::kNone, 440.0, 0.0, "440 Hz"},
      {synth::tools::Sweep::kNone, 30000.0, 0.0, "24000 Hz"},
      {synth::tools::Sweep::kLinear, 100.0, 1000.5,
       "100 to 1000.5 Hz linear sweep"},
      {synth::tools::Sweep::kExponential, 30000.0, 20.0,
       "24000 to 20 Hz exponential sweep"},
  };
  for (const Case& c : cases) {
    synth::tools::ToneSettings tone;
    tone.sweep = c.sweep;
    tone.frequency = c.start;
    tone.end_frequency = c.end;
    EXPECT_EQ(c.text, synth::tools::play::frequency_text(tone));
  }
}

// ---------------------------------------------------------------------------
// Real-time safety: the callback's work allocates nothing, whatever the
// block size, in the ramps and at the end.

TEST(RealTimeTest, TheCounterSeesAnAllocation) {
  // Through volatile pointers, so that the optimiser cannot drop the pairs.
  void* (*volatile allocate)(std::size_t) = std::malloc;
  void* (*volatile allocate_new)(std::size_t) = ::operator new;
  const std::int64_t before = synth_test::counted_allocations();
  synth_test::arm_allocation_counter();
  void* from_malloc = allocate(64);
  void* from_new = allocate_new(64);
  synth_test::disarm_allocation_counter();
  std::free(from_malloc);
  ::operator delete(from_new);
  EXPECT_EQ(before + 2, synth_test::counted_allocations());
}

TEST(RealTimeTest, RenderAllocatesNothing) {
  synth::tools::ToneSettings tone;
  ToneStream stream{tone, 2, 480, 48000};
  // With phases on more channels than two, and a sweep: the frequencies too
  // are the stream's own, made before the first block.
  synth::tools::ToneSettings sweep;
  sweep.phases = {0.0, 90.0, 180.0};
  sweep.sweep = synth::tools::Sweep::kExponential;
  sweep.end_frequency = 20000.0;
  ToneStream swept{sweep, 3, 480, 48000};
  std::vector<float> wide(3 * 4096);
  std::vector<float> buffer(2 * 4096);
  const std::int64_t before = synth_test::counted_allocations();
  bool more = true;
  for (unsigned long frames = 1; more; frames = frames * 3 % 4093 + 1) {
    synth_test::arm_allocation_counter();
    more = stream.render(buffer.data(), frames, frames % 5 == 0);
    more = swept.render(wide.data(), frames, false) || more;
    if (stream.frames_rendered() > 24000) {
      stream.request_stop();
    }
    synth_test::disarm_allocation_counter();
  }
  EXPECT_EQ(before, synth_test::counted_allocations());
}

// ---------------------------------------------------------------------------
// The program, with no audio output to be had: no JACK server under the name
// it is given, and (the test skips otherwise) no sound card.

class PlayProgramTest : public ::testing::Test {
 protected:
  synth_test::Outcome run(const std::vector<std::string>& args) {
    synth_test::ChildProcess child;
    EXPECT_TRUE(child.start(SYNTH_PLAY_PATH, args, environment()));
    return child.finish();
  }

  // A JACK server name that nothing uses: libjack looks for this one only.
  static std::vector<std::pair<std::string, std::string>> environment() {
    return {{"JACK_DEFAULT_SERVER",
             "synth-play-test-absent-" + std::to_string(getpid())}};
  }

  void skip_if_there_is_an_output() {
    const synth_test::Outcome list = run({"--list-devices"});
    if (list.status == 0) {
      GTEST_SKIP() << "this machine has an audio output:\n" << list.out;
    }
  }
};

TEST_F(PlayProgramTest, HelpAndVersionGoToStandardOutput) {
  synth_test::Outcome r = run({"--help"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(0U, r.out.rfind("Usage: synth-play [OPTION]...\n", 0));
  EXPECT_NE(std::string::npos, r.out.find("  -D, --device NAME"));
  EXPECT_EQ("", r.err);
  r = run({"--version"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(0U, r.out.rfind("synth-play (synth) ", 0));
}

class SharedBadPlayProgramTest
    : public PlayProgramTest,
      public ::testing::WithParamInterface<SharedBadCase> {};

TEST_P(SharedBadPlayProgramTest, ExitsTwoWithTheMessageAndTheHint) {
  const synth_test::Outcome r = run(GetParam().args);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("synth-play: " + GetParam().message +
                "\nTry 'synth-play --help' for more information.\n",
            r.err);
  EXPECT_EQ("", r.out);
}

INSTANTIATE_TEST_SUITE_P(SharedOptions, SharedBadPlayProgramTest,
                         ::testing::ValuesIn(synth_test::kSharedBadCases),
                         param_name<SharedBadCase>);

TEST_F(PlayProgramTest, AnOperandIsBadUsage) {
  const synth_test::Outcome r = run({"tone.wav"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "synth-play: extra operand 'tone.wav'\n"
      "Try 'synth-play --help' for more information.\n",
      r.err);
}

// A sweep without -d is refused before any device is looked for.
TEST_F(PlayProgramTest, ASweepWithoutADurationIsBadUsage) {
  const synth_test::Outcome r = run({"-f", "20/20000", "-D", "no-such-device"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "synth-play: a sweep needs a duration: use -d\n"
      "Try 'synth-play --help' for more information.\n",
      r.err);
}

// ALSA prints over sixty lines while PortAudio probes a machine without a
// sound card, and libjack several without a server: none may show. An
// empty list is not a success: one line says so.
TEST_F(PlayProgramTest, ListingNothingSaysSoAndFails) {
  const synth_test::Outcome list = run({"--list-devices"});
  if (list.status == 0) {
    GTEST_SKIP() << "this machine has an audio output:\n" << list.out;
  }
  for (const char* option : {"-l", "--list-devices"}) {
    const synth_test::Outcome r = run({option});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("synth-play: no output devices found\n", r.err);
  }
}

TEST_F(PlayProgramTest, NoOutputIsOneLineAndAFailure) {
  skip_if_there_is_an_output();
  const synth_test::Outcome r = run({"-d", "1"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "synth-play: cannot open audio output 'default': no output device "
      "found\n",
      r.err);
  EXPECT_EQ("", r.out);
}

TEST_F(PlayProgramTest, AnUnknownDeviceIsOneLineAndAFailure) {
  for (const char* name : {"no-such-device", "999"}) {
    const synth_test::Outcome r = run({"-D", name, "-d", "1"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(std::string{"synth-play: cannot open audio output '"} + name +
                  "': no such output device (synth-play --list-devices "
                  "lists them)\n",
              r.err);
  }
}

TEST_F(PlayProgramTest, ClampsAreNotedBeforeTheDeviceIsLookedFor) {
  const synth_test::Outcome r =
      run({"-f", "30000", "-a", "1.5", "-D", "no-such-device"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      0U, r.err.rfind("synth-play: frequency 30000 Hz is above half the sample "
                      "rate; using 24000 Hz\n"
                      "synth-play: amplitude 1.5 is above full scale; using 1\n"
                      "synth-play: cannot open audio output 'no-such-device'",
                      0))
      << r.err;
}

TEST_F(PlayProgramTest, AFadeLongerThanHalfOfDurationIsNoted) {
  // With -d the tone has E = round(D * R) frames and the fade is cut to
  // floor(E / 2), named in milliseconds as F * 1000 / R: 1 s at 48000 Hz
  // gives 500 ms, 0.0011 s at 10000 Hz 11 frames, 5 of them 0.5 ms. Without
  // -d the tone has no end, and the fade is kept.
  struct Case {
    std::vector<std::string> args;
    std::string note;  // empty: none
  };
  const std::vector<Case> cases = {
      {{"-d", "1", "--fade", "2000"},
       "synth-play: fade 2000 ms is longer than half the tone; using 500 ms\n"},
      {{"-d", "1", "--fade", "500"}, ""},
      {{"-r", "10000", "-d", "0.0011", "--fade", "0.6"},
       "synth-play: fade 0.6 ms is longer than half the tone; using 0.5 ms\n"},
      {{"-r", "10000", "-d", "0.0011", "--fade", "0.5"}, ""},
      {{"--fade", "60000"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-D", "no-such-device"});
    const synth_test::Outcome r = run(args);
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_EQ(0U, r.err.rfind(c.note + "synth-play: cannot open audio output "
                                       "'no-such-device'",
                              0))
        << r.err;
  }
}

}  // namespace
