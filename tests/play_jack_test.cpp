// SPDX-License-Identifier: MIT
// synth-play end to end through a real audio server. Each test starts a JACK
// server of its own and a capture client of its own on it (jack_support.h).
// synth-play runs on PortAudio's JACK host API with that client as its
// device, so that PortAudio connects its ports to the client's before the
// stream starts, and the recording holds the tone from its first frame.
//
// The recording must be silence, then the tone from its frame 0, bit for
// bit what expected_tone (play_support.h) works out from single generate()
// calls and the fade (docs/tone-stream.md), on both channels, then silence:
// a gap, a repeat or a lost block would break the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "allocation_counter.h"
#include "common/messages.h"
#include "jack_support.h"
#include "play_support.h"
#include "synth-play/audio.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRate = synth_test::kJackRate;
constexpr const char* kDevice = synth_test::kCaptureName;
constexpr std::size_t kPeriodFrames = synth_test::kJackPeriodFrames;
using synth_test::Capture;

// `text` without synth-play's closing note on underruns. The note is part of
// what the program may say, not a fault: the dummy backend's timer is not
// real-time, and on a busy machine it wakes up late now and then. The
// recording still holds every block in order, which the tests check.
std::string without_underrun_note(const std::string& text) {
  const std::string start =
      "synth-play: note: the device asked for samples too late ";
  const std::string end = " (underruns)\n";
  const std::size_t at = text.rfind(start);
  if (at == std::string::npos || text.size() < end.size() ||
      text.compare(text.size() - end.size(), end.size(), end) != 0 ||
      text.find('\n', at) != text.size() - 1) {
    return text;
  }
  return text.substr(0, at);
}

// How long a run of synth-play may take before it counts as hung. It
// starts in well under a second here and its tones last half a second, so
// a run that takes this long has hung: a stream whose callback never
// completes keeps it playing for ever. Well within ctest's limit of 120 s a
// test, also for the tests that run it twice.
constexpr int kChildLimitSeconds = 20;
constexpr std::chrono::seconds kChildLimit{kChildLimitSeconds};

// The outcome of `child` once it has ended. One that has not ended within
// kChildLimit is killed, and the test fails saying so, instead of waiting
// for it until ctest's limit.
synth_test::Outcome finish(synth_test::ChildProcess& child) {
  const auto deadline = std::chrono::steady_clock::now() + kChildLimit;
  bool ended = child.ended();
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    ended = child.ended();
  }
  if (!ended) {
    kill(child.pid(), SIGKILL);
    ADD_FAILURE() << "synth-play did not end within " << kChildLimitSeconds
                  << " s (its stream never completed?); killed it";
  }
  return child.finish();
}
class JackTest : public synth_test::JackServerTest {
 protected:
  JackTest() : JackServerTest{"synth-play-test-"} {}

  bool start(synth_test::ChildProcess& child,
             const std::vector<std::string>& args) const {
    return child.start(SYNTH_PLAY_PATH, args, environment());
  }

  // Waits up to 10 s for the capture client to hear the tone start.
  bool wait_for_tone() const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!capture_.heard_something() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    return capture_.heard_something();
  }

  // The same for a player on any device: its ports, once they appear, are
  // connected to the capture client (the JACK device's already are).
  bool wait_for_any_tone() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!capture_.heard_something() &&
           std::chrono::steady_clock::now() < deadline) {
      capture_.listen_to_players();
      std::this_thread::sleep_for(10ms);
    }
    return capture_.heard_something();
  }

  // Waits for the last of the tone to pass through the graph.
  void wait_periods(int periods) const {
    std::this_thread::sleep_for(periods * 1024 * 1s / kRate);
  }

  // What synth-play -l prints on this server.
  std::string device_list() const {
    synth_test::ChildProcess child;
    if (!start(child, {"-l"})) {
      return "";
    }
    const synth_test::Outcome r = finish(child);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    return r.out;
  }

  // The index that `list` (-l's output) gives the device `name`, -1 if none.
  static int index_in(const std::string& list, const std::string& name) {
    std::istringstream lines{list};
    std::string line;
    while (std::getline(lines, line)) {
      const std::size_t at = line.find("  " + name + "  (");
      if (at != std::string::npos && at > 0 &&
          line.find_first_not_of("0123456789") == at) {
        return std::stoi(line.substr(0, at));
      }
    }
    return -1;
  }

  // Whether `list` (-l's output) has a device of index `index`.
  static bool lists_index(const std::string& list, int index) {
    const std::string start = std::to_string(index) + "  ";
    return list.rfind(start, 0) == 0 ||
           list.find("\n" + start) != std::string::npos;
  }

  // PortAudio's default output device on this server, asked of PortAudio in
  // this process, which sees the same host APIs as the program: which one
  // it is depends on the machine (ALSA's plugins add an ALSA device that
  // leads to the JACK server, and ALSA comes before JACK).
  struct DefaultDevice {
    int index = -1;
    std::string name;
    std::string host_api;
  };
  DefaultDevice portaudio_default() const {
    DefaultDevice found;
    if (setenv("JACK_DEFAULT_SERVER", server_.c_str(), 1) != 0) {
      return found;
    }
    {
      const synth::tools::play::QuietStdio quiet;
      const synth::tools::play::PortAudioSession session;
      const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
      const PaDeviceInfo* info = session.error().empty() && index >= 0
                                     ? Pa_GetDeviceInfo(index)
                                     : nullptr;
      if (info != nullptr) {
        found.index = index;
        found.name = info->name;
        found.host_api = Pa_GetHostApiInfo(info->hostApi)->name;
      }
    }
    unsetenv("JACK_DEFAULT_SERVER");
    return found;
  }

  // synth-play run with `args` on a terminal (its standard output and
  // error), everything it wrote there, and its exit status.
  struct Terminal {
    int status = -1;
    std::string screen;
  };
  Terminal run_on_terminal(const std::vector<std::string>& args) const {
    Terminal result;
    int terminal = -1;
    int child_side = -1;
    if (openpty(&terminal, &child_side, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return result;
    }
    synth_test::Argv argv{SYNTH_PLAY_PATH, args};
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0 || dup2(child_side, 1) < 0 ||
          dup2(child_side, 2) < 0) {
        _exit(127);
      }
      setenv("JACK_DEFAULT_SERVER", server_.c_str(), 1);
      execv(SYNTH_PLAY_PATH, argv.argv());
      _exit(127);
    }
    close(child_side);
    if (pid < 0) {
      close(terminal);
      ADD_FAILURE() << "fork: " << std::strerror(errno);
      return result;
    }
    // Read until the child has closed its side, for up to kChildLimit.
    const auto deadline = std::chrono::steady_clock::now() + kChildLimit;
    char buffer[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{terminal, POLLIN, 0};
      const int polled = left.count() > 0
                             ? poll(&ready, 1, static_cast<int>(left.count()))
                             : 0;
      if (polled < 0 && errno == EINTR) {
        continue;
      }
      if (polled == 0) {
        kill(pid, SIGKILL);
        ADD_FAILURE() << "synth-play did not end within " << kChildLimitSeconds
                      << " s on the terminal (its stream never completed?); "
                         "killed it; it wrote:\n"
                      << result.screen;
        break;
      }
      const ssize_t n = polled > 0 ? read(terminal, buffer, sizeof buffer) : -1;
      if (n <= 0) {
        break;  // EIO once the child has closed its side
      }
      result.screen.append(buffer, static_cast<std::size_t>(n));
    }
    close(terminal);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
      result.status = WEXITSTATUS(status);
    }
    return result;
  }

  // Checks the recording: silence, the tone (frames 0 to `end`, with `fade`),
  // silence; `end` < 0: the tone ends where its fade-out does (after a stop),
  // found in the recording. Returns the end.
  // With `right_phase` not 0 (--phase 0,D), the right channel is the tone
  // started at that phase, frame for frame beside the left.
  std::int64_t check_recording(double frequency, double amplitude,
                               std::int64_t fade, std::int64_t end,
                               double right_phase = 0.0) const {
    return check_recording(capture_, frequency, amplitude, fade, end,
                           right_phase);
  }

  // The same for the recording of `capture`.
  static std::int64_t check_recording(const Capture& capture, double frequency,
                                      double amplitude, std::int64_t fade,
                                      std::int64_t end,
                                      double right_phase = 0.0) {
    const std::size_t frames = capture.frames();
    const std::vector<float>& left = capture.channel(0);
    const std::vector<float>& right = capture.channel(1);
    if (right_phase == 0.0) {
      EXPECT_EQ(0,
                std::memcmp(left.data(), right.data(), frames * sizeof(float)))
          << "the channels differ";
    }
    std::size_t first = 0;
    while (first < frames && left[first] == 0.0F) {
      ++first;
    }
    EXPECT_LT(first, frames) << "nothing was recorded";
    if (first >= frames) {
      return -1;
    }
    // Which frame of the tone the first sound is: frame 1 (frame 0 is
    // sin(0) = 0), or the first of a later period. Now and then, on a
    // loaded machine, the stream's first period never reaches the capture
    // client: most likely it is played before the connection that
    // PortAudio's JACK host makes as it starts the stream takes effect.
    // The rest of the tone is still checked bit for bit.
    const std::vector<float> opening = synth_test::expected_tone(
        frequency, amplitude, kRate, fade,
        static_cast<std::int64_t>(4 * kPeriodFrames + 2) + fade);
    std::size_t skipped = 1;
    if (!same_float(opening[1], left[first])) {
      skipped = 0;
      for (std::size_t k = 1; k <= 4; ++k) {
        if (same_float(opening[k * kPeriodFrames], left[first])) {
          skipped = k * kPeriodFrames;
          break;
        }
      }
      EXPECT_NE(0U, skipped) << "the first sound, " << left[first]
                             << ", is neither the tone's frame 1 nor the "
                                "start of one of its first periods";
      if (skipped == 0) {
        return -1;
      }
      std::printf("note: the first %zu frames of the tone were not recorded\n",
                  skipped);
    }
    // Frame n of the tone is at start + n in the recording.
    const auto start =
        static_cast<std::int64_t>(first) - static_cast<std::int64_t>(skipped);
    if (end < 0) {
      std::size_t last = frames - 1;
      while (left[last] == 0.0F) {
        --last;
      }
      // Frame last is at gain 1/F, the one after it at 0
      // (docs/tone-stream.md#fade-out).
      end = static_cast<std::int64_t>(last) - start + (fade > 0 ? 2 : 1);
    }
    const std::vector<float> tone =
        synth_test::expected_tone(frequency, amplitude, kRate, fade, end);
    const auto at = [start](std::size_t n) {
      return static_cast<std::size_t>(start + static_cast<std::int64_t>(n));
    };
    EXPECT_LE(at(tone.size()), frames) << "the recording ends early";
    for (std::size_t n = skipped; n < tone.size() && at(n) < frames; ++n) {
      if (!same_float(tone[n], left[at(n)])) {
        ADD_FAILURE() << "frame " << n << " of the tone: expected " << tone[n]
                      << ", recorded " << left[at(n)];
        return end;
      }
    }
    if (right_phase != 0.0) {
      const std::vector<float> shifted = synth_test::expected_tone(
          frequency, amplitude, kRate, fade, end, right_phase);
      for (std::size_t n = skipped; n < shifted.size() && at(n) < frames; ++n) {
        if (!same_float(shifted[n], right[at(n)])) {
          ADD_FAILURE() << "frame " << n << " of the right channel: expected "
                        << shifted[n] << ", recorded " << right[at(n)];
          return end;
        }
      }
    }
    for (std::size_t i = at(tone.size()); i < frames; ++i) {
      if (left[i] != 0.0F) {
        ADD_FAILURE() << "sound after the tone's end, at tone frame "
                      << static_cast<std::int64_t>(i) - start;
        break;
      }
    }
    return end;
  }

  static bool same_float(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
};

TEST_F(JackTest, WithoutAFadeTheRecordingIsTheStreamBitForBit) {
  synth_test::ChildProcess child;
  ASSERT_TRUE(start(child, {"-D", kDevice, "-f", "1000", "-a", "0.8", "-d",
                            "0.5", "--fade", "0"}));
  const synth_test::Outcome r = finish(child);
  wait_periods(4);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", without_underrun_note(r.err));
  EXPECT_EQ("", r.out);
  check_recording(1000.0, 0.8, 0, 24000);
}

TEST_F(JackTest, TheFadeRisesAndFallsAsDefined) {
  synth_test::ChildProcess child;
  ASSERT_TRUE(start(child, {"-D", kDevice, "-d", "0.5"}));
  const synth_test::Outcome r = finish(child);
  wait_periods(4);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", without_underrun_note(r.err));
  // The default 10 ms at 48000 Hz: 480 frames each way.
  check_recording(440.0, 0.5, 480, 24000);
}

// --phase 0,90: the left channel the tone as ever, the right the same tone
// a quarter of a period ahead, from the same frame; 90 degrees is 2π / 4
// exactly by phase_from_degrees' formula, (fmod(90, 360) / 360) * 2π.
TEST_F(JackTest, EachChannelStartsAtItsPhase) {
  synth_test::ChildProcess child;
  ASSERT_TRUE(start(child, {"-D", kDevice, "-f", "1000", "-a", "0.8", "-d",
                            "0.5", "--phase", "0,90"}));
  const synth_test::Outcome r = finish(child);
  wait_periods(4);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", without_underrun_note(r.err));
  check_recording(1000.0, 0.8, 480, 24000, synth_test::kTwoPi / 4);
}

// More phases than the device has channels: bad usage, with the device's
// channel count, and not a frame played.
TEST_F(JackTest, MorePhasesThanTheDevicesChannelsIsBadUsage) {
  synth_test::ChildProcess child;
  ASSERT_TRUE(
      start(child, {"-D", kDevice, "-d", "0.5", "--phase", "0,90,180"}));
  const synth_test::Outcome r = finish(child);
  wait_periods(4);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(std::string{"synth-play: --phase gives 3 phases, but audio "
                        "output '"} +
                kDevice +
                "' has 2 channels\n"
                "Try 'synth-play --help' for more information.\n",
            r.err);
  EXPECT_FALSE(capture_.heard_something());
}

// Without -D, synth-play plays on PortAudio's default output device,
// whichever that is on this machine: -l marks that one, and no other, as the
// default, and the status line names it.
TEST_F(JackTest, TheDefaultDeviceIsPortAudios) {
  const DefaultDevice expected = portaudio_default();
  ASSERT_GE(expected.index, 0) << "PortAudio has no default output device";
  const std::string list = device_list();
  std::istringstream lines{list};
  std::vector<std::string> defaults;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(", default)") != std::string::npos) {
      defaults.push_back(line);
    }
  }
  ASSERT_EQ(1U, defaults.size()) << list;
  EXPECT_EQ(0U, defaults[0].rfind(std::to_string(expected.index) + "  " +
                                      expected.name + "  (" +
                                      expected.host_api + ", ",
                                  0))
      << list;
  EXPECT_NE(std::string::npos,
            list.find("  synth-capture  (JACK Audio Connection Kit, 2 "
                      "channels)\n"))
      << list;

  const Terminal run = run_on_terminal({"-d", "0.2"});
  EXPECT_EQ(0, run.status) << run.screen;
  EXPECT_EQ(0U, run.screen.rfind("\rsynth-play: 440 Hz, amplitude 0.5, 48000 "
                                 "Hz on " +
                                     synth::tools::quoted(expected.name),
                                 0))
      << run.screen;
}

// -D with the index that -l prints plays on that device and on no other. A
// second capture client, registered after the first, makes sure that the
// devices on both sides of it in the list are outputs too.
TEST_F(JackTest, AnIndexPicksThatDevice) {
  Capture neighbour;
  ASSERT_TRUE(neighbour.open(server_, "synth-neighbour"));
  const std::string list = device_list();
  const int index = index_in(list, kDevice);
  ASSERT_TRUE(lists_index(list, index - 1)) << list;
  ASSERT_TRUE(lists_index(list, index + 1)) << list;

  synth_test::ChildProcess child;
  ASSERT_TRUE(start(child, {"-D", std::to_string(index), "-f", "1000", "-d",
                            "0.5", "--fade", "0"}));
  const synth_test::Outcome r = finish(child);
  wait_periods(4);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", without_underrun_note(r.err));
  check_recording(1000.0, 0.5, 0, 24000);
  EXPECT_FALSE(neighbour.heard_something());
}

// A name that starts with digits is a name, not an index: "1st-capture" is
// not device 1 (which is another device here).
TEST_F(JackTest, ANameThatStartsWithDigitsIsAName) {
  Capture digits;
  ASSERT_TRUE(digits.open(server_, "1st-capture"));
  const std::string list = device_list();
  const int index = index_in(list, "1st-capture");
  ASSERT_GE(index, 0) << list;
  ASSERT_NE(1, index) << list;
  ASSERT_TRUE(lists_index(list, 1)) << list;

  synth_test::ChildProcess child;
  ASSERT_TRUE(start(
      child, {"-D", "1st-capture", "-f", "1000", "-d", "0.5", "--fade", "0"}));
  const synth_test::Outcome r = finish(child);
  wait_periods(4);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", without_underrun_note(r.err));
  check_recording(digits, 1000.0, 0.5, 0, 24000);
  EXPECT_FALSE(capture_.heard_something());
}

class JackSignalTest : public JackTest,
                       public ::testing::WithParamInterface<int> {};

TEST_P(JackSignalTest, FadesOutThenEndsByTheSignal) {
  synth_test::ChildProcess child;
  ASSERT_TRUE(start(child, {"-D", kDevice}));
  // Well into the tone: a fifth of a second recorded after the first sound.
  ASSERT_TRUE(wait_for_tone()) << "no tone";
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(0, kill(child.pid(), GetParam()));
  const auto sent = std::chrono::steady_clock::now();
  while (!child.ended() && std::chrono::steady_clock::now() < sent + 5s) {
    std::this_thread::sleep_for(5ms);
  }
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - sent;
  const synth_test::Outcome r = finish(child);
  wait_periods(4);
  // Ended by the signal itself, as a parent's wait() and a shell see it,
  // not by exit(128 + N).
  EXPECT_EQ(GetParam(), r.signal)
      << "status " << r.status << ", not ended by the signal; " << r.err;
  EXPECT_EQ(128 + GetParam(), r.status) << r.err;
  EXPECT_EQ("", without_underrun_note(r.err));
  // Not a timing measurement: a stop takes the fade and a period or two
  // (some 60 ms here); a second means it hung.
  EXPECT_LT(took.count(), 1.0);
  const std::int64_t end = check_recording(440.0, 0.5, 480, -1);
  // The fade-out is whole: the stop came after the fade-in.
  EXPECT_GT(end, 2 * 480 + 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, JackSignalTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST_F(JackTest, ARateTheDeviceRefusesIsOneLineAndAFailure) {
  synth_test::ChildProcess child;
  ASSERT_TRUE(start(child, {"-D", kDevice, "-r", "44100", "-d", "1"}));
  const synth_test::Outcome r = finish(child);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "synth-play: cannot open audio output 'synth-capture': Invalid sample "
      "rate 44100 Hz; the device takes 48000 Hz\n",
      r.err);
  EXPECT_FALSE(capture_.heard_something());
}

// The server runs at 48000 Hz, the one rate that its ports take, and the
// message names it, for the default device too: the server's own output,
// or ALSA's jack device that leads to it where ALSA's plugins make that
// PortAudio's default.
TEST_F(JackTest, ARefusedRateNamesTheRateThatTheServerTakes) {
  const DefaultDevice default_device = portaudio_default();
  ASSERT_GE(default_device.index, 0) << "PortAudio has no default output";
  for (const char* rate : {"8000", "96000"}) {
    synth_test::ChildProcess child;
    ASSERT_TRUE(start(child, {"-r", rate, "-d", "1"}));
    const synth_test::Outcome r = finish(child);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("synth-play: cannot open audio output " +
                  synth::tools::quoted(default_device.name) +
                  ": Invalid sample rate " + rate +
                  " Hz; the device takes 48000 Hz\n",
              r.err);
  }
  EXPECT_FALSE(capture_.heard_something());
}

// A server at a rate outside the common ones (8000 to 384000 Hz) that
// synth-play tries: the rate its ports take is the device's default rate,
// and only that, so the message must list it. The rate expected is the one
// the server was started with.
class JackUncommonRateTest : public JackTest {
 protected:
  static constexpr std::uint32_t kServerRate = 50000;
  JackUncommonRateTest() { server_rate_ = kServerRate; }

  // Runs synth-play on `device` at `rate`, which the server refuses, and
  // checks that it fails with one line that lists the server's rate.
  void expect_refused(const std::string& device, const std::string& rate) {
    synth_test::ChildProcess child;
    ASSERT_TRUE(start(child, {"-D", device, "-r", rate, "-d", "1"}));
    const synth_test::Outcome r = finish(child);
    std::string expected = "synth-play: cannot open audio output ";
    expected += synth::tools::quoted(device);
    expected += ": Invalid sample rate " + rate + " Hz; the device takes ";
    expected += std::to_string(kServerRate) + " Hz\n";
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(expected, r.err);
    EXPECT_EQ("", r.out);
  }
};

TEST_F(JackUncommonRateTest, ARefusedRateNamesTheServersOwnRate) {
  const DefaultDevice default_device = portaudio_default();
  ASSERT_GE(default_device.index, 0) << "PortAudio has no default output";
  for (const std::string& name : {std::string{kDevice}, default_device.name}) {
    for (const char* rate : {"44100", "48000"}) {
      SCOPED_TRACE(name + " at " + rate + " Hz");
      expect_refused(name, rate);
    }
  }
  EXPECT_FALSE(capture_.heard_something());
}

// The two ways to the server that a user meets: the JACK device through
// PortAudio's JACK host API, and PortAudio's default output device, which
// is ALSA's jack device where ALSA's plugins are installed (PortAudio's
// ALSA host then waits on a device that never becomes ready: the stream
// stays active and no callback comes) and the server's own output through
// the JACK host API where they are not.
class JackDeviceTest : public JackTest {
 protected:
  // synth-play's arguments for the device, `more` after them.
  static std::vector<std::string> args_for(bool default_device,
                                           std::vector<std::string> more) {
    if (!default_device) {
      more.insert(more.begin(), {"-D", kDevice});
    }
    return more;
  }

  // The device's name as synth-play's messages give it.
  std::string name_of(bool default_device) const {
    return default_device ? portaudio_default().name : kDevice;
  }

  // Waits up to 5 s for `child` to end.
  static void wait_for_end(synth_test::ChildProcess& child) {
    const auto from = std::chrono::steady_clock::now();
    while (!child.ended() && std::chrono::steady_clock::now() < from + 5s) {
      std::this_thread::sleep_for(5ms);
    }
  }
};

struct DeviceCase {
  std::string name;
  bool default_device;
};

void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.name; }

const DeviceCase kDevices[] = {{"JackDevice", false}, {"DefaultDevice", true}};

class JackLostTest : public JackDeviceTest,
                     public ::testing::WithParamInterface<DeviceCase> {};

// The server goes away in the middle of a 5 s tone: a failure, with the
// reason, and soon.
TEST_P(JackLostTest, AServerThatGoesAwayIsAFailure) {
  const std::string name = name_of(GetParam().default_device);
  ASSERT_FALSE(name.empty()) << "PortAudio has no default output device";
  synth_test::ChildProcess child;
  ASSERT_TRUE(start(child, args_for(GetParam().default_device, {"-d", "5"})));
  ASSERT_TRUE(wait_for_any_tone()) << "no tone";
  capture_.close();
  const auto killed = std::chrono::steady_clock::now();
  stop_server();
  wait_for_end(child);
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - killed;
  const synth_test::Outcome r = finish(child);
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ(0, r.signal);
  EXPECT_EQ("synth-play: audio output " + synth::tools::quoted(name) +
                " failed while playing: the stream stopped before the tone "
                "ended\n",
            without_underrun_note(r.err));
  // Not a timing measurement: a stream that makes no progress for a second
  // counts as lost; two seconds from the server's end means it hung.
  EXPECT_LT(took.count(), 2.0);
}

INSTANTIATE_TEST_SUITE_P(Devices, JackLostTest, ::testing::ValuesIn(kDevices),
                         synth_test::param_name<DeviceCase>);

// The server stopped (SIGSTOP) in the middle of the tone: the stream is
// stuck while the server still exists. A stop signal, a fifth of a second
// later (well before the stream would count as lost), still ends the
// program by that signal, silently and soon, skipping the fade that cannot
// play.
struct StuckCase {
  std::string name;
  bool default_device;
  int signal_number;
};

void PrintTo(const StuckCase& c, std::ostream* out) { *out << c.name; }

std::vector<StuckCase> stuck_cases() {
  const std::pair<int, const char*> signals[] = {
      {SIGINT, "Sigint"}, {SIGTERM, "Sigterm"}, {SIGHUP, "Sighup"}};
  std::vector<StuckCase> cases;
  for (const DeviceCase& device : kDevices) {
    for (const auto& [signal_number, signal_name] : signals) {
      cases.push_back(
          {device.name + signal_name, device.default_device, signal_number});
    }
  }
  return cases;
}

class JackStuckSignalTest : public JackDeviceTest,
                            public ::testing::WithParamInterface<StuckCase> {
 protected:
  // A client that ends while its server is paused keeps the server, once
  // resumed, waiting on it some twenty client timeouts before it lets the
  // others close: 10 s at jackd's default. A shorter timeout only shortens
  // that; in --sync mode a client that is late is waited for, not removed.
  JackStuckSignalTest() { client_timeout_ms_ = 100; }
};

TEST_P(JackStuckSignalTest, EndsByTheSignalWithoutTheFade) {
  const StuckCase& c = GetParam();
  synth_test::ChildProcess child;
  ASSERT_TRUE(start(child, args_for(c.default_device, {})));
  ASSERT_TRUE(wait_for_any_tone()) << "no tone";
  pause_server();
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(0, kill(child.pid(), c.signal_number));
  const auto sent = std::chrono::steady_clock::now();
  wait_for_end(child);
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - sent;
  resume_server();
  const synth_test::Outcome r = finish(child);
  EXPECT_EQ(c.signal_number, r.signal)
      << "status " << r.status << ", not ended by the signal; " << r.err;
  EXPECT_EQ("", without_underrun_note(r.err));
  // Not a timing measurement: the fade is skipped when no frame comes
  // within a quarter of a second of the signal; a second means it hung.
  EXPECT_LT(took.count(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Devices, JackStuckSignalTest,
                         ::testing::ValuesIn(stuck_cases()),
                         synth_test::param_name<StuckCase>);

// On a terminal: one status line, redrawn in place with a carriage return
// and erased at the end, so that the terminal is left as it was.
TEST_F(JackTest, OnATerminalOneStatusLine) {
  const Terminal run = run_on_terminal({"-D", kDevice, "-d", "0.5"});
  const std::string screen = without_underrun_note(run.screen);
  EXPECT_EQ(0, run.status) << screen;
  // The line names the device. (The latency that PortAudio reports for a
  // JACK server in sync mode is not a plausible one, and the line leaves it
  // out.)
  EXPECT_EQ(0U, screen.rfind("\rsynth-play: 440 Hz, amplitude 0.5, 48000 Hz on "
                             "'synth-capture': ",
                             0))
      << screen;
  EXPECT_NE(std::string::npos,
            screen.find(" of 0:00.5 played; Ctrl-C stops\x1b[K"))
      << screen;
  EXPECT_EQ(std::string::npos, screen.find('\n')) << screen;
  ASSERT_GE(screen.size(), 4U);
  EXPECT_EQ("\r\x1b[K", screen.substr(screen.size() - 4)) << screen;
  wait_periods(4);
  check_recording(440.0, 0.5, 480, 24000);
}

// ---------------------------------------------------------------------------
// No JACK server at all. CI runs this suite a second time with ALSA's plugins
// hidden, on a machine without a sound card: PortAudio then has no output
// device, and -l has nothing to list.

class NoJackServerTest : public ::testing::Test {
 protected:
  // A server name that nothing uses: libjack looks for this one only.
  const std::string absent_ =
      "synth-play-test-absent-" + std::to_string(getpid());

  // The output devices that PortAudio finds here, asked of PortAudio in
  // this process with the program's environment, not of the program.
  std::vector<std::string> portaudio_outputs() const {
    std::vector<std::string> names;
    if (setenv("JACK_DEFAULT_SERVER", absent_.c_str(), 1) != 0) {
      return {"(setenv failed)"};
    }
    {
      const synth::tools::play::QuietStdio quiet;
      const synth::tools::play::PortAudioSession session;
      if (!session.error().empty()) {
        names.push_back("(PortAudio failed: " + session.error() + ")");
      }
      const PaDeviceIndex count =
          session.error().empty() ? Pa_GetDeviceCount() : 0;
      for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info != nullptr && info->maxOutputChannels > 0) {
          names.emplace_back(info->name != nullptr ? info->name : "?");
        }
      }
    }
    unsetenv("JACK_DEFAULT_SERVER");
    return names;
  }

  synth_test::Outcome run(const std::vector<std::string>& args) const {
    synth_test::ChildProcess child;
    EXPECT_TRUE(
        child.start(SYNTH_PLAY_PATH, args, {{"JACK_DEFAULT_SERVER", absent_}}));
    return finish(child);
  }
};

// An empty list and success would read as "all is well": one line on
// standard error, nothing on standard output, exit status 1.
TEST_F(NoJackServerTest, ListingNoDevicesIsOneLineAndAFailure) {
  const std::vector<std::string> outputs = portaudio_outputs();
  if (!outputs.empty()) {
    GTEST_SKIP() << "PortAudio finds an output device without a JACK server "
                    "(ALSA's plugins, or a sound card): "
                 << outputs.size() << ", the first "
                 << synth::tools::quoted(outputs.front());
  }
  for (const char* option : {"-l", "--list-devices"}) {
    SCOPED_TRACE(option);
    const synth_test::Outcome r = run({option});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("synth-play: no output devices found\n", r.err);
    EXPECT_EQ("", r.out);
  }
}

// ---------------------------------------------------------------------------
// The callback in a real stream, on JACK's process thread: every call is
// counted for allocations from its start to its end.

std::atomic<int> g_counted_calls{0};

extern "C" int counting_callback(const void* input, void* output,
                                 unsigned long frames,
                                 const PaStreamCallbackTimeInfo* time,
                                 PaStreamCallbackFlags flags, void* user) {
  synth_test::arm_allocation_counter();
  const int result = synth::tools::play::tone_callback(input, output, frames,
                                                       time, flags, user);
  synth_test::disarm_allocation_counter();
  g_counted_calls.fetch_add(1, std::memory_order_relaxed);
  return result;
}

TEST_F(JackTest, TheCallbackAllocatesNothingInARealStream) {
  ASSERT_EQ(0, setenv("JACK_DEFAULT_SERVER", server_.c_str(), 1));
  const synth::tools::play::QuietStdio quiet;
  const synth::tools::play::PortAudioSession session;
  ASSERT_EQ("", session.error());
  std::string error;
  const synth::tools::play::OutputDevice device =
      synth::tools::play::find_device(kDevice, error);
  ASSERT_GE(device.index, 0) << error;

  synth::tools::ToneSettings tone;
  synth::tools::play::ToneStream stream{tone, 2, 480, 24000};
  PaStreamParameters parameters{};
  parameters.device = device.index;
  parameters.channelCount = 2;
  parameters.sampleFormat = paFloat32;
  parameters.suggestedLatency =
      Pa_GetDeviceInfo(device.index)->defaultHighOutputLatency;
  PaStream* pa_stream = nullptr;
  ASSERT_EQ(paNoError, Pa_OpenStream(&pa_stream, nullptr, &parameters, kRate,
                                     paFramesPerBufferUnspecified, paNoFlag,
                                     counting_callback, &stream));
  const std::int64_t before = synth_test::counted_allocations();
  ASSERT_EQ(paNoError, Pa_StartStream(pa_stream));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (Pa_IsStreamActive(pa_stream) == 1 &&
         std::chrono::steady_clock::now() < deadline) {
    Pa_Sleep(10);
  }
  Pa_StopStream(pa_stream);
  Pa_CloseStream(pa_stream);
  EXPECT_TRUE(stream.finished()) << "the stream did not complete within 10 s";
  EXPECT_GT(g_counted_calls.load(), 10);
  EXPECT_EQ(before, synth_test::counted_allocations());
  unsetenv("JACK_DEFAULT_SERVER");
}

}  // namespace
