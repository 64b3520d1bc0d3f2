// SPDX-License-Identifier: MIT
// What synth-play's tests share: running the program as a child process,
// and the tone it must produce, worked out from its definition.
#ifndef SYNTH_TESTS_PLAY_SUPPORT_H
#define SYNTH_TESTS_PLAY_SUPPORT_H

#include <fcntl.h>
#include <synth/synth.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace synth_test {

struct Outcome {
  int status = -1;  // the exit status, or 128 + N for an end by signal N
  // The signal that ended the process, 0 if it exited: a parent's wait()
  // tells an end by signal N from exit(128 + N), and so does a shell.
  int signal = 0;
  std::string out;
  std::string err;
};

// synth-play (or any program) run as a child: no input (or, with
// `keep_input_open`, a pipe that stays open, without a byte, until
// close_input()), its output and errors in files of a scratch folder, the
// default action for the signals that end a process, and `environment`
// added to the test's own.
class ChildProcess {
 public:
  ChildProcess() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string{tmp != nullptr ? tmp : "/tmp"} + "/synth-play-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      folder_ = pattern;
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    close_input();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::remove((folder_ + "/stdout").c_str());
    std::remove((folder_ + "/stderr").c_str());
    rmdir(folder_.c_str());
  }

  bool start(
      const std::string& program, const std::vector<std::string>& args,
      const std::vector<std::pair<std::string, std::string>>& environment = {},
      bool keep_input_open = false) {
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) {
      argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    const std::string out = folder_ + "/stdout";
    const std::string err = folder_ + "/stderr";
    // Both ends close on exec: the child's own is its standard input by
    // then (dup2 clears the flag), and no other child keeps the pipe open.
    int input[2] = {-1, -1};
    if (keep_input_open && pipe2(input, O_CLOEXEC) != 0) {
      return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
      const int in_fd =
          keep_input_open ? input[0] : open("/dev/null", O_RDONLY);
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 ||
          dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
        _exit(127);
      }
      for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal_number, SIG_DFL);
      }
      for (const auto& [name, value] : environment) {
        setenv(name.c_str(), value.c_str(), 1);
      }
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    if (keep_input_open) {
      close(input[0]);
      input_ = input[1];
    }
    return pid_ > 0;
  }

  // Closes the child's input pipe (end of file for the child).
  void close_input() {
    if (input_ >= 0) {
      close(input_);
      input_ = -1;
    }
  }

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Whether the child has ended, without waiting.
  bool ended() {
    if (pid_ <= 0) {
      return true;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = status;
      return true;
    }
    return false;
  }

  Outcome finish() {
    if (pid_ > 0) {
      waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
    Outcome result;
    result.status = WIFEXITED(status_)     ? WEXITSTATUS(status_)
                    : WIFSIGNALED(status_) ? 128 + WTERMSIG(status_)
                                           : -1;
    result.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
    result.out = read_whole_file(folder_ + "/stdout");
    result.err = read_whole_file(folder_ + "/stderr");
    return result;
  }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int status_ = 0;
  int input_ = -1;  // the write end of the child's input pipe
};

// The fade of a tone of `frames` frames that asks for `fade`, as
// docs/tone-stream.md#frames-and-lengths defines it: at most floor(E / 2).
// A tone that plays until stopped keeps its fade, even when the stop ends it
// sooner.
inline std::int64_t fade_for(std::int64_t fade, std::int64_t frames) {
  return std::min(fade, frames / 2);
}

// The tone as docs/tone-stream.md defines it (#fade-in, #fade-out there),
// worked out here on its own: frame n is the n-th sample of single
// generate() calls of the default sine's oscillator, ExactSynth (created
// from the values, then given them through the setters, its phase member set
// to `phase`), times the fade's gain, rounded to the nearest float; with no
// fade the samples themselves. `fade` is the one the tone has (fade_for, for
// a tone of fixed length). With `frequencies` (a sweep's), frequencies[n] is
// set with set_frequency before the n-th generate().
inline std::vector<float> expected_tone(
    double frequency, double amplitude, std::uint32_t rate, std::int64_t fade,
    std::int64_t end, double phase = 0.0,
    const std::vector<double>& frequencies = {}) {
  ExactSynth synth{frequency, amplitude, rate};
  synth.set_frequency(frequency);
  synth.set_amplitude(amplitude);
  synth.phase = phase;
  std::vector<float> tone;
  for (std::int64_t n = 0; n < end; ++n) {
    if (!frequencies.empty()) {
      synth.set_frequency(frequencies[static_cast<std::size_t>(n)]);
    }
    double sample = synth.generate();
    if (fade > 0) {
      const double rise = static_cast<double>(n) / static_cast<double>(fade);
      const double fall =
          static_cast<double>(end - 1 - n) / static_cast<double>(fade);
      const double gain = std::min({1.0, rise, fall});
      if (gain < 1.0) {
        sample *= gain;
      }
    }
    tone.push_back(static_cast<float>(sample));
  }
  return tone;
}

}  // namespace synth_test

#endif  // SYNTH_TESTS_PLAY_SUPPORT_H
