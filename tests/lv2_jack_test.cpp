// SPDX-License-Identifier: MIT
// synth.lv2 in jalv (Debian's jalv), the console host that runs a plugin as
// a JACK client, on a JACK server of the test's own with a capture client
// (jack_support.h). jalv starts headless: no GUI, its control values from
// -c, its command prompt on a pipe that stays open and silent until the
// test closes it, which ends jalv. The test connects jalv's `out` port to
// the capture client once it appears and records a second.
//
// jalv activates the plugin before the test can connect, so the recording
// starts somewhere in the plugin's output: the test finds where, then
// checks every recorded frame bit for bit against ExactSynth's float block
// from phase 0 (plugin_tone in lv2_hosts_support.h). A gap, a repeated or
// a lost JACK period, or a phase that restarts at some run() call, breaks
// the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jack_support.h"
#include "lv2_hosts_support.h"
#include "play_support.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

// jalv's JACK client name (-n, exactly that with -x).
constexpr const char* kClient = "synth-tone";

struct JalvCase {
  std::string name;
  std::uint32_t rate;  // the server's
  // jalv's -c arguments, SYMBOL=VALUE, each value a float exactly.
  std::vector<std::string> controls;
  // The settings the plugin must take from them (or from the Turtle's
  // defaults: 440 Hz, -20 dB, on): the oracle's.
  double frequency;
  double decibels;
};

void PrintTo(const JalvCase& c, std::ostream* out) { *out << c.name; }

const JalvCase kCases[] = {
    {"OneKilohertzAtMinusSixDecibels",
     48000,
     {"frequency=1000", "level=-6"},
     1000.0,
     -6.0},
    // No -c: the Turtle's defaults, at a rate of the server's.
    {"TheDefaultsAt44100", 44100, {}, 440.0, -20.0},
};

bool same_float(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// How long jalv may take to start, to be heard for a second, and to end
// once its prompt is closed, before it counts as hung. Not a measurement:
// each takes well under a second here.
constexpr auto kStartLimit = 10s;
constexpr auto kRecordLimit = 20s;
constexpr auto kEndLimit = 10s;

class JalvJackTest : public synth_test::JackServerTest,
                     public ::testing::WithParamInterface<JalvCase> {
 protected:
  JalvJackTest() : JackServerTest{"synth-lv2-test-"} {
    server_rate_ = GetParam().rate;
  }

  // The first of the first `frames` recorded frames that is not zero, or
  // `frames` if none is.
  std::size_t first_sound(std::size_t frames) const {
    const std::vector<float>& left = capture_.channel(0);
    std::size_t first = 0;
    while (first < frames && left[first] == 0.0F) {
      ++first;
    }
    return first;
  }
};

TEST_P(JalvJackTest, TheRecordingIsTheFloatBlockFromWhereItStarts) {
  const JalvCase& c = GetParam();
  ASSERT_EQ(0, access(SYNTH_JALV_PATH, X_OK))
      << SYNTH_JALV_PATH << ", found when the build was configured, is gone";
  ASSERT_TRUE(synth_test::bundle_is_built())
      << SYNTH_LV2_BUNDLE << " lacks manifest.ttl, synth.ttl or synth_lv2.so";
  const synth_test::Lv2Scratch scratch;
  ASSERT_NE("", scratch.lv2_path()) << "no scratch folder";

  std::vector<std::string> args{"-n", kClient, "-x"};
  for (const std::string& control : c.controls) {
    args.insert(args.end(), {"-c", control});
  }
  args.emplace_back(synth_test::kPluginUri);
  auto environment = this->environment();
  environment.emplace_back("LV2_PATH", scratch.lv2_path());
  synth_test::ChildProcess jalv;
  ASSERT_TRUE(jalv.start(SYNTH_JALV_PATH, args, environment, true));

  // Its output port, once it is there and jalv's client is active (JACK
  // connects no port of a client that is not), goes to the capture
  // client's first input; its input port stays unconnected.
  const std::string out_port = std::string{kClient} + ":out";
  const auto started = std::chrono::steady_clock::now();
  while (!capture_.has_port(out_port) || !capture_.connect(out_port, 0)) {
    ASSERT_FALSE(jalv.ended()) << "jalv ended before its port was connected:\n"
                               << jalv.finish().err;
    ASSERT_LT(std::chrono::steady_clock::now(), started + kStartLimit)
        << "jalv's port " << out_port << " could not be connected";
    std::this_thread::sleep_for(10ms);
  }

  // A second from the first frame heard.
  const std::size_t second = GetParam().rate;
  const auto connected = std::chrono::steady_clock::now();
  std::size_t first = 0;
  for (;;) {
    const std::size_t frames = capture_.frames();
    first = first_sound(frames);
    if (first < frames && frames >= first + second) {
      break;
    }
    ASSERT_FALSE(jalv.ended()) << "jalv ended while recorded:\n"
                               << jalv.finish().err;
    ASSERT_LT(std::chrono::steady_clock::now(), connected + kRecordLimit)
        << "no second of sound recorded: " << frames << " frames"
        << (first < frames ? ", the first heard at " + std::to_string(first)
                           : std::string{", all silent"});
    std::this_thread::sleep_for(10ms);
  }

  // Closing its prompt ends jalv.
  jalv.close_input();
  const auto closed = std::chrono::steady_clock::now();
  while (!jalv.ended() &&
         std::chrono::steady_clock::now() < closed + kEndLimit) {
    std::this_thread::sleep_for(10ms);
  }
  if (!jalv.ended()) {
    kill(jalv.pid(), SIGKILL);
    ADD_FAILURE() << "jalv did not end once its input was closed; killed it";
  }
  const synth_test::Outcome r = jalv.finish();
  EXPECT_EQ(0, r.status) << r.err;

  // The capture client was active before jalv started, so jalv's frame 0
  // came at or after the capture's: the recorded frame `first` is frame
  // `first` or an earlier one of the plugin's output. Each frame there is
  // a candidate; the recording must be the output from one of them on.
  // jalv hands the plugin JACK's buffer of the unconnected input, zeros,
  // so out = +0.0f + tone: the tone itself but for a tone's -0.0f, which
  // the sum makes +0.0f (the tones here have no zero after frame 0; the
  // sum is what the plugin computes either way).
  const std::vector<float>& left = capture_.channel(0);
  const std::vector<float> tone = synth_test::plugin_tone(
      c.frequency, c.decibels, true, c.rate, first + second);
  const auto expected = [&tone](std::size_t n) { return 0.0F + tone[n]; };
  std::size_t best_from = 0;
  std::size_t best_length = 0;
  bool found = false;
  for (std::size_t from = 0; from <= first && !found; ++from) {
    std::size_t length = 0;
    while (length < second &&
           same_float(expected(from + length), left[first + length])) {
      ++length;
    }
    found = length == second;
    if (length > best_length) {
      best_length = length;
      best_from = from;
    }
  }
  EXPECT_TRUE(found) << "the recording, from frame " << first
                     << ", is not the plugin's output from any of its frames "
                        "0 to "
                     << first << ": at best from frame " << best_from
                     << ", for " << best_length << " frames, then "
                     << left[first + best_length] << " where "
                     << expected(best_from + best_length) << " was due";
}

INSTANTIATE_TEST_SUITE_P(Cases, JalvJackTest, ::testing::ValuesIn(kCases),
                         synth_test::param_name<JalvCase>);

}  // namespace
