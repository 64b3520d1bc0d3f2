// SPDX-License-Identifier: MIT
// synth-play: plays the oscillator's tone on an audio output through
// PortAudio. The work is in options.cpp, tone_stream.cpp and audio.cpp; this
// only wires it together, handles the stop signals and turns the results
// into exit statuses.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "audio.h"
#include "options.h"

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;
constexpr const char* kProgram = "synth-play";

// The signal that asked the tone to stop, 0 while none has.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void note_stop_signal(int signal_number) {
  g_stop_signal = signal_number;
}

// Ctrl-C, SIGTERM and SIGHUP fade the tone out instead of cutting it off;
// the program then ends by the same signal, once the stream is closed. A
// signal that the process was started with ignored (a shell's background
// job ignores SIGINT) stays ignored.
void fade_out_on_signals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) == 0 &&
        previous.sa_handler != SIG_IGN) {
      sigaction(signal_number, &action, nullptr);
    }
  }
}

// Ends the process by `signal_number`, as if it had had no handler.
[[noreturn]] void end_by(int signal_number) {
  std::fflush(nullptr);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
  // Not reached: the default action ends the process. Should the signal be
  // blocked, the status still says which it was.
  _exit(128 + signal_number);  // cppcheck-suppress unreachableCode
}

// Everything that uses PortAudio, with the libraries' own output kept away
// from the user (see QuietStdio) until PortAudio is done.
int run(const synth_play::PlayOptions& options) {
  const synth_play::QuietStdio quiet;
  const synth_play::PortAudioSession session;
  if (!session.error().empty()) {
    std::fprintf(quiet.err(), "%s: cannot use PortAudio: %s\n", kProgram,
                 session.error().c_str());
    return kFailure;
  }
  if (options.list_devices) {
    const std::vector<synth_play::OutputDevice> devices =
        synth_play::output_devices();
    if (devices.empty()) {
      // An empty list and success would read as "all is well".
      std::fprintf(quiet.err(), "%s: no output devices found\n", kProgram);
      return kFailure;
    }
    return synth_tools::write_output(quiet.out(), quiet.err(), kProgram,
                                     synth_play::device_list(devices));
  }
  std::string error;
  const synth_play::OutputDevice device =
      synth_play::find_device(options.device, error);
  if (device.index < 0) {
    const std::string name =
        options.device.empty() ? "default" : options.device;
    std::fprintf(quiet.err(), "%s: cannot open audio output %s: %s\n", kProgram,
                 synth_tools::quoted(name).c_str(), error.c_str());
    return kFailure;
  }
  std::FILE* status = isatty(fileno(quiet.err())) != 0 ? quiet.err() : nullptr;
  const synth_play::PlayOutcome outcome =
      synth_play::play(options, device, g_stop_signal, status);
  if (outcome.underruns > 0) {
    std::fprintf(quiet.err(),
                 "%s: note: the device asked for samples too late %lld %s "
                 "(underruns)\n",
                 kProgram, static_cast<long long>(outcome.underruns),
                 outcome.underruns == 1 ? "time" : "times");
  }
  if (outcome.status != 0) {
    std::fprintf(quiet.err(), "%s: %s\n", kProgram, outcome.error.c_str());
  }
  if (outcome.stream_lost) {
    _exit(kFailure);  // without PortAudio's clean-up, see stream_lost
  }
  return outcome.status;
}

}  // namespace

int main(int argc, char** argv) {
  const synth_play::ParseResult parsed =
      synth_play::parse_arguments(argc, argv);
  switch (parsed.action) {
    case synth_play::Action::kHelp:
      return synth_tools::write_output(stdout, stderr, kProgram,
                                       synth_play::usage_text());
    case synth_play::Action::kVersion:
      return synth_tools::write_output(stdout, stderr, kProgram,
                                       synth_tools::version_text(kProgram));
    case synth_play::Action::kUsageError:
      std::fputs(
          synth_tools::usage_error_message(kProgram, parsed.error).c_str(),
          stderr);
      return kUsage;
    case synth_play::Action::kRun:
      break;
  }
  const synth_play::PlayOptions& options = parsed.options;
  if (!options.list_devices) {
    for (const std::string& note : synth_tools::clamp_notes(options.tone)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, note.c_str());
    }
  }
  fade_out_on_signals();
  const int status = run(options);
  if (g_stop_signal != 0) {
    end_by(g_stop_signal);
  }
  return status;
}
