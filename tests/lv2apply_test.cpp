// SPDX-License-Identifier: MIT
// synth.lv2 in lv2apply (Debian's lilv-utils), a host that runs a plugin
// over a sound file: it instantiates the plugin at the file's rate, sets the
// control ports that -c names before it activates the plugin, then runs it
// one frame a call, the input port fed from the file, and writes the output
// port to a file of the input's format. The input here is a 32-bit float
// WAV of random floats, written with libsndfile; the output must be, bit
// for bit, in + tone by one float addition a frame, the tone ExactSynth's
// float block from phase 0 at the settings (plugin_tone in
// lv2_hosts_support.h). So the test holds the plugin, as a real host loads
// and drives it, to its definition: the Turtle's defaults and port
// symbols, the rate from the host, the settings taken at activation with no
// glide, the phase carried across thousands of one-frame run() calls, the
// input added and nothing clipped.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "lv2_hosts_support.h"
#include "play_support.h"
#include "random.h"
#include "test_support.h"

namespace {

struct ApplyCase {
  std::string name;
  std::uint32_t rate;
  std::size_t frames;
  // lv2apply's -c arguments: a port symbol and its value, in pairs. Every
  // value is a float exactly, so that however lv2apply reads the decimal
  // the port holds that number.
  std::vector<std::string> controls;
  // The settings the plugin must take from them (or from the Turtle's
  // defaults: 440 Hz, -20 dB, on): the oracle's.
  double frequency;
  double decibels;
  bool on;
  // The input's random floats lie in [-peak, peak).
  double peak;
};

void PrintTo(const ApplyCase& c, std::ostream* out) { *out << c.name; }

const ApplyCase kCases[] = {
    {"OneKilohertzAtMinusSixDecibels",
     48000,
     4800,
     {"frequency", "1000", "level", "-6"},
     1000.0,
     -6.0,
     true,
     0.5},
    // No -c at all: the ports' defaults as the Turtle gives them.
    {"TheDefaults", 44100, 3000, {}, 440.0, -20.0, true, 0.5},
    // Above half the rate: set_frequency's clamp (to 22050 Hz), which the
    // plugin leaves to the setter.
    {"AboveHalfTheRateIsClamped",
     44100,
     2000,
     {"frequency", "30000", "level", "-3"},
     30000.0,
     -3.0,
     true,
     0.5},
    // The quietest level, and a long glide that constant settings must
    // never start: activation takes the settings as they are.
    {"QuietestAt96000WithALongGlide",
     96000,
     4000,
     {"frequency", "997.5", "level", "-90", "glide", "1000"},
     997.5,
     -90.0,
     true,
     0.5},
    // Off from the start: the tone at amplitude 0 (zeros of either sign),
    // so the output is the input.
    {"OffIsTheInput",
     48000,
     2000,
     {"enabled", "0", "level", "0"},
     440.0,
     0.0,
     false,
     0.5},
    // A loud input and the loudest level: sums up to 2 in magnitude, which
    // a float file keeps; nothing on the way may clip them.
    {"LoudSumsAreNotClipped",
     22050,
     3000,
     {"frequency", "5000", "level", "0"},
     5000.0,
     0.0,
     true,
     1.0},
};

bool same_float(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Writes `samples` as a mono 32-bit float WAV at `rate`.
bool write_float_wav(const std::string& path, const std::vector<float>& samples,
                     std::uint32_t rate) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    return false;
  }
  const auto frames = static_cast<sf_count_t>(samples.size());
  const bool written = sf_writef_float(file, samples.data(), frames) == frames;
  return sf_close(file) == 0 && written;
}

class Lv2ApplyTest : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(Lv2ApplyTest, TheOutputIsTheInputPlusTheTone) {
  const ApplyCase& c = GetParam();
  ASSERT_EQ(0, access(SYNTH_LV2APPLY_PATH, X_OK))
      << SYNTH_LV2APPLY_PATH
      << ", found when the build was configured, is gone";
  ASSERT_TRUE(synth_test::bundle_is_built())
      << SYNTH_LV2_BUNDLE << " lacks manifest.ttl, synth.ttl or synth_lv2.so";
  const synth_test::Lv2Scratch scratch;
  ASSERT_NE("", scratch.lv2_path()) << "no scratch folder";

  synth_test::Random random{0x5EED0000U + c.rate + c.frames};
  std::vector<float> input(c.frames);
  for (float& x : input) {
    x = static_cast<float>((2.0 * random.unit() - 1.0) * c.peak);
  }
  const std::string in = scratch.file("in.wav");
  const std::string out = scratch.file("out.wav");
  ASSERT_TRUE(write_float_wav(in, input, c.rate));

  std::vector<std::string> args{"-i", in, "-o", out};
  for (std::size_t i = 0; i + 1 < c.controls.size(); i += 2) {
    args.insert(args.end(), {"-c", c.controls[i], c.controls[i + 1]});
  }
  args.emplace_back(synth_test::kPluginUri);
  synth_test::ChildProcess child;
  ASSERT_TRUE(child.start(SYNTH_LV2APPLY_PATH, args,
                          {{"LV2_PATH", scratch.lv2_path()}}));
  const synth_test::Outcome r = child.finish();
  ASSERT_EQ(0, r.status) << r.err;
  // Nothing from lilv either: a Turtle it could not read, a port it did not
  // find, would be said here.
  EXPECT_EQ("", r.err);

  SF_INFO info{};
  SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
  ASSERT_NE(nullptr, file) << sf_strerror(nullptr);
  EXPECT_EQ(SF_FORMAT_WAV | SF_FORMAT_FLOAT, info.format);
  EXPECT_EQ(1, info.channels);
  EXPECT_EQ(static_cast<int>(c.rate), info.samplerate);
  EXPECT_EQ(static_cast<sf_count_t>(c.frames), info.frames);
  std::vector<float> output(c.frames, -1.0F);
  const sf_count_t read =
      sf_readf_float(file, output.data(), static_cast<sf_count_t>(c.frames));
  sf_close(file);
  ASSERT_EQ(static_cast<sf_count_t>(c.frames), read);

  const std::vector<float> tone =
      synth_test::plugin_tone(c.frequency, c.decibels, c.on, c.rate, c.frames);
  for (std::size_t k = 0; k < c.frames; ++k) {
    const float expected = input[k] + tone[k];
    if (!same_float(expected, output[k])) {
      FAIL() << "frame " << k << ": in " << input[k] << " + tone " << tone[k]
             << " is " << expected << ", lv2apply wrote " << output[k];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Lv2ApplyTest, ::testing::ValuesIn(kCases),
                         synth_test::param_name<ApplyCase>);

}  // namespace
