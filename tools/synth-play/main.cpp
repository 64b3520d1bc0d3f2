// SPDX-License-Identifier: MIT
// synth-play: plays the oscillator's tone on an audio output through
// PortAudio. The work is in options.cpp, tone_stream.cpp and audio.cpp; this
// only wires it together, handles the stop signals and turns the results
// into exit statuses.
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/program.h"
#include "common/tone.h"
#include "synth-play/audio.h"
#include "synth-play/options.h"

namespace {

namespace tools = synth::tools;
namespace play = synth::tools::play;

constexpr const char* kProgram = "synth-play";

// The signal that asked the tone to stop, 0 while none has.
volatile std::sig_atomic_t g_stop_signal = 0;

// Ctrl-C, SIGTERM and SIGHUP fade the tone out instead of cutting it off;
// the program then ends by the same signal, once the stream is closed (or
// at once, without the fade, when no audio moves: see play()'s
// ProgressWatch).
extern "C" void note_stop_signal(int signal_number) {
  g_stop_signal = signal_number;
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
int run(const play::PlayOptions& options) {
  const play::QuietStdio quiet;
  const play::PortAudioSession session;
  if (!session.error().empty()) {
    std::fprintf(quiet.err(), "%s: cannot use PortAudio: %s\n", kProgram,
                 session.error().c_str());
    return tools::kFailure;
  }
  if (options.list_devices) {
    const std::vector<play::OutputDevice> devices = play::output_devices();
    if (devices.empty()) {
      // An empty list and success would read as "all is well".
      std::fprintf(quiet.err(), "%s: no output devices found\n", kProgram);
      return tools::kFailure;
    }
    return tools::write_output(quiet.out(), quiet.err(), kProgram,
                               play::device_list(devices));
  }
  std::string error;
  const play::OutputDevice device = play::find_device(options.device, error);
  if (device.index < 0) {
    const std::string name =
        options.device.empty() ? "default" : options.device;
    std::fprintf(quiet.err(), "%s: cannot open audio output %s: %s\n", kProgram,
                 tools::quoted(name).c_str(), error.c_str());
    return tools::kFailure;
  }
  const std::size_t phases = options.tone.phases.size();
  if (phases > static_cast<std::size_t>(device.channels)) {
    // Bad usage, found only once the device is known; before any sound.
    const std::string why = "--phase gives " + std::to_string(phases) +
                            " phases, but audio output " +
                            tools::quoted(device.name) + " has " +
                            std::to_string(device.channels) +
                            (device.channels == 1 ? " channel" : " channels");
    std::fputs(tools::usage_error_message(kProgram, why).c_str(), quiet.err());
    return tools::kUsage;
  }
  std::FILE* status = isatty(fileno(quiet.err())) != 0 ? quiet.err() : nullptr;
  const play::PlayOutcome outcome =
      play::play(options, device, g_stop_signal, status);
  if (outcome.underruns > 0) {
    std::fprintf(quiet.err(),
                 "%s: note: the device asked for samples too late %lld %s "
                 "(underruns)\n",
                 kProgram, static_cast<long long>(outcome.underruns),
                 outcome.underruns == 1 ? "time" : "times");
  }
  if (outcome.stream_lost && g_stop_signal != 0) {
    // Asked to stop, the stream lost or stuck: the signal's end, as for any
    // stop, but before PortAudio's clean-up (see stream_lost) can wait.
    end_by(g_stop_signal);
  }
  if (outcome.status != 0) {
    std::fprintf(quiet.err(), "%s: %s\n", kProgram, outcome.error.c_str());
  }
  if (outcome.stream_lost) {
    _exit(tools::kFailure);  // without PortAudio's clean-up, see stream_lost
  }
  return outcome.status;
}

}  // namespace

int main(int argc, char** argv) {
  const play::ParseResult parsed = play::parse_arguments(argc, argv);
  if (parsed.action != tools::Action::kRun) {
    return tools::answer(kProgram, parsed.action, play::usage_text,
                         parsed.error);
  }
  const play::PlayOptions& options = parsed.options;
  if (!options.list_devices) {
    const std::int64_t end =
        options.tone.duration_given
            ? tools::duration_frames(options.tone.duration, options.tone.rate)
            : tools::kEndless;
    for (const std::string& note : tools::clamp_notes(options.tone, end)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, note.c_str());
    }
  }
  tools::on_stop_signals(note_stop_signal, tools::SignalHandling::kKeepHandler);
  const int status = run(options);
  if (g_stop_signal != 0) {
    end_by(g_stop_signal);
  }
  return status;
}
