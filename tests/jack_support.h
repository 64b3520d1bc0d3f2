// SPDX-License-Identifier: MIT
// What the tests through a real JACK server share: a server of the test's
// own and a capture client on it. Each test starts a server with the dummy
// backend and a name that nothing else uses, and a capture client of its
// own on it (libjack, its input ports keep the floats as they come). The
// server is stopped when the test ends, also when it fails, and when the
// test process dies (PR_SET_PDEATHSIG).
//
// The including test program defines SYNTH_JACKD_PATH, jackd's path.
#ifndef SYNTH_TESTS_JACK_SUPPORT_H
#define SYNTH_TESTS_JACK_SUPPORT_H

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support.h"

namespace synth_test {

inline constexpr std::uint32_t kJackRate = 48000;
inline constexpr const char* kCaptureName = "synth-capture";
// 1024 frames (21 ms) a period: the dummy backend's timer, without real-time
// scheduling, reports xruns when it wakes up more than a period late, which
// a period of 256 frames sees on a busy machine.
inline constexpr const char* kJackPeriod = "1024";
inline constexpr std::size_t kJackPeriodFrames = 1024;
inline constexpr std::size_t kCaptureFrames = std::size_t{kJackRate} * 60;

inline void quiet_jack(const char* /*message*/) {}

// A server stopped while a client is still connected (as one test does on
// purpose) leaves that client's semaphore in /dev/shm, named after the
// server: removed by the server's name, which is this test's alone.
inline void remove_jack_leftovers(const std::string& server) {
  DIR* dir = opendir("/dev/shm");
  if (dir == nullptr) {
    return;
  }
  const std::string tag = "_" + server + "_";
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("jack_", 0) == 0 && name.find(tag) != std::string::npos) {
      unlink(("/dev/shm/" + name).c_str());
    }
  }
  closedir(dir);
}

// A capture client: two input ports, recorded from activation on into
// buffers allocated beforehand. PortAudio lists it as an output device of
// its client's name.
class Capture {
 public:
  bool open(const std::string& server, const char* client = kCaptureName) {
    jack_status_t status{};
    client_ = jack_client_open(
        client, static_cast<jack_options_t>(JackNoStartServer | JackServerName),
        &status, server.c_str());
    if (client_ == nullptr) {
      return false;
    }
    for (int c = 0; c < 2; ++c) {
      const std::string name = "in_" + std::to_string(c + 1);
      ports_[c] = jack_port_register(
          client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
      channels_[c].assign(kCaptureFrames, 0.0F);
    }
    jack_set_process_callback(client_, process, this);
    return ports_[0] != nullptr && ports_[1] != nullptr &&
           jack_activate(client_) == 0;
  }

  Capture() = default;
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  // Its callback writes into this object: the client goes first.
  ~Capture() { close(); }

  void close() {
    if (client_ != nullptr) {
      jack_deactivate(client_);
      jack_client_close(client_);
      client_ = nullptr;
    }
  }

  [[nodiscard]] std::size_t frames() const {
    return frames_.load(std::memory_order_acquire);
  }

  // The full name of input port `c` (0 or 1), "" before open.
  [[nodiscard]] std::string port_name(int c) const {
    return ports_[c] != nullptr ? jack_port_name(ports_[c]) : "";
  }

  // Whether the server has a port of the full name `name`.
  [[nodiscard]] bool has_port(const std::string& name) const {
    return jack_port_by_name(client_, name.c_str()) != nullptr;
  }

  // Connects the output port `source` (a full name, "client:port") to input
  // port `c`; true if they are connected now.
  bool connect(const std::string& source, int c) {
    const int result =
        jack_connect(client_, source.c_str(), jack_port_name(ports_[c]));
    return result == 0 || result == EEXIST;
  }

  // Connects every audio output port that is not the server's own (the
  // player's, whichever host API and client name it has) to this client's
  // inputs, in turn, so that it records what goes to the server's outputs
  // too. False while there is no such port.
  bool listen_to_players() {
    const char** outputs = jack_get_ports(
        client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    int found = 0;
    for (const char** name = outputs; name != nullptr && *name != nullptr;
         ++name) {
      const jack_port_t* port = jack_port_by_name(client_, *name);
      if (port == nullptr ||
          (jack_port_flags(port) & JackPortIsPhysical) != 0) {
        continue;
      }
      // EEXIST where PortAudio's JACK host connected the two already.
      jack_connect(client_, *name, jack_port_name(ports_[found % 2]));
      ++found;
    }
    jack_free(static_cast<void*>(outputs));
    return found > 0;
  }

  // Whether any recorded frame is not zero.
  [[nodiscard]] bool heard_something() const {
    const std::size_t n = frames();
    for (std::size_t i = 0; i < n; ++i) {
      if (channels_[0][i] != 0.0F) {
        return true;
      }
    }
    return false;
  }

  [[nodiscard]] const std::vector<float>& channel(int c) const {
    return channels_[c];
  }

 private:
  static int process(jack_nframes_t frames, void* user) {
    auto& self = *static_cast<Capture*>(user);
    const std::size_t at = self.frames_.load(std::memory_order_relaxed);
    const std::size_t n = std::min<std::size_t>(frames, kCaptureFrames - at);
    for (int c = 0; c < 2; ++c) {
      const auto* in = static_cast<const float*>(
          jack_port_get_buffer(self.ports_[c], frames));
      std::memcpy(self.channels_[c].data() + at, in, n * sizeof(float));
    }
    self.frames_.store(at + n, std::memory_order_release);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* ports_[2] = {nullptr, nullptr};
  std::vector<float> channels_[2];
  std::atomic<std::size_t> frames_{0};
};

// A test with a JACK server of its own, named `prefix` + the test process's
// id + a count, and a capture client on it (capture_), both ready when the
// test's body starts.
class JackServerTest : public ::testing::Test {
 protected:
  explicit JackServerTest(std::string prefix) : prefix_{std::move(prefix)} {}

  void SetUp() override {
    using namespace std::chrono_literals;
    jack_set_error_function(quiet_jack);
    jack_set_info_function(quiet_jack);
    static int counter = 0;
    server_ =
        prefix_ + std::to_string(getpid()) + "-" + std::to_string(++counter);
    log_ = std::string{std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR")
                                                        : "/tmp"} +
           "/" + server_ + ".log";
    const std::string rate = std::to_string(server_rate_);
    const std::string timeout = std::to_string(client_timeout_ms_);
    const pid_t parent = getpid();
    jackd_ = fork();
    if (jackd_ == 0) {
      // The server goes with the test process, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) {
        _exit(127);
      }
      const int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = open("/dev/null", O_RDONLY);
      if (log < 0 || in < 0 || dup2(in, 0) < 0 || dup2(log, 1) < 0 ||
          dup2(log, 2) < 0) {
        _exit(127);
      }
      execl(SYNTH_JACKD_PATH, "jackd", "--name", server_.c_str(),
            "--no-realtime", "--sync", "-t", timeout.c_str(), "-d", "dummy",
            "-r", rate.c_str(), "-p", kJackPeriod, static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(jackd_, 0);
    // Ready once a client can connect.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!capture_.open(server_)) {
      int status = 0;
      ASSERT_NE(jackd_, waitpid(jackd_, &status, WNOHANG))
          << "jackd ended:\n"
          << read_whole_file(log_);
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "jackd did not start:\n"
          << read_whole_file(log_);
      std::this_thread::sleep_for(50ms);
    }
  }

  void TearDown() override {
    // A server that was paused is resumed first: its clients could not
    // close on it.
    resume_server();
    capture_.close();
    stop_server();
    remove_jack_leftovers(server_);
    std::remove(log_.c_str());
  }

  void stop_server() {
    using namespace std::chrono_literals;
    if (jackd_ <= 0) {
      return;
    }
    kill(jackd_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      if (waitpid(jackd_, nullptr, WNOHANG) == jackd_) {
        jackd_ = -1;
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
    kill(jackd_, SIGKILL);
    waitpid(jackd_, nullptr, 0);
    jackd_ = -1;
  }

  // SIGSTOP: the server stays, but runs no more cycles, so that no client's
  // stream moves. resume_server (SIGCONT) undoes it, also in TearDown.
  void pause_server() {
    if (jackd_ > 0 && kill(jackd_, SIGSTOP) == 0) {
      paused_ = true;
    }
  }
  void resume_server() {
    if (paused_) {
      kill(jackd_, SIGCONT);
      paused_ = false;
    }
  }

  // The environment that makes libjack's clients in a child process use
  // this test's server.
  std::vector<std::pair<std::string, std::string>> environment() const {
    return {{"JACK_DEFAULT_SERVER", server_}};
  }

  // The rate the server runs at (its -r), set before SetUp.
  std::uint32_t server_rate_ = kJackRate;
  // How long the server waits for a client's cycle (its -t; 500 ms is
  // jackd's default), set before SetUp.
  int client_timeout_ms_ = 500;
  std::string prefix_;
  std::string server_;
  std::string log_;
  pid_t jackd_ = -1;
  bool paused_ = false;
  Capture capture_;
};

}  // namespace synth_test

#endif  // SYNTH_TESTS_JACK_SUPPORT_H
