// SPDX-License-Identifier: MIT
// synth-play's side of PortAudio: keeping the audio libraries quiet, the
// output devices, and playing a ToneStream on one of them.
#ifndef SYNTH_TOOLS_SYNTH_PLAY_AUDIO_H
#define SYNTH_TOOLS_SYNTH_PLAY_AUDIO_H

#include <portaudio.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "synth-play/options.h"
#include "synth-play/tone_stream.h"

namespace synth::tools::play {

// While it lives, file descriptors 1 and 2 lead to /dev/null, and the
// program writes its own output and messages through out() and err(), which
// lead where standard output and standard error led before.
//
// The audio libraries under PortAudio print diagnostics of their own while
// PortAudio probes what the machine has: ALSA over sixty lines on a machine
// without a sound card, libjack several when no JACK server runs (through
// its error callback, and its info callback prints to standard output),
// and plugins such as PulseAudio's for ALSA log through libraries of their
// own. Each library's hook (snd_lib_error_set_handler, jack_set_error_function,
// ...) would cover one library, in the versions that have it, and only
// where the program links that library itself; PortAudio also sets libjack's
// error callback for its own use. Moving the descriptors aside covers every
// library, on every thread, for as long as PortAudio is in use, and the
// program's own text still reaches the user.
class QuietStdio {
 public:
  QuietStdio();
  QuietStdio(const QuietStdio&) = delete;
  QuietStdio& operator=(const QuietStdio&) = delete;
  ~QuietStdio();

  [[nodiscard]] std::FILE* out() const { return out_; }
  [[nodiscard]] std::FILE* err() const { return err_; }

 private:
  std::FILE* out_;
  std::FILE* err_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

// Pa_Initialize, and Pa_Terminate when it goes.
class PortAudioSession {
 public:
  PortAudioSession();
  PortAudioSession(const PortAudioSession&) = delete;
  PortAudioSession& operator=(const PortAudioSession&) = delete;
  ~PortAudioSession();

  // Empty when PortAudio is ready; otherwise why not.
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  std::string error_;
};

// PortAudio's text for an error, with what the host API said for an
// unanticipated host error (host_error_text).
std::string reason(PaError error);

// What a host API said about an error: its text, unless that is missing or
// says no more than "unknown error" (strerror's "Unknown error 524" too), in
// which case the host API's name and error code. `api` may be null.
std::string host_error_text(const char* api, long code, const char* text);

// The rates, of the common ones (8000 to 384000 Hz) and the device's
// default, that the device takes with these parameters; ascending.
std::vector<double> offered_rates(const PaStreamParameters& parameters);

// "44100 Hz", "44100 or 48000 Hz", "22050, 44100 or 48000 Hz".
std::string rate_list(const std::vector<double>& rates);

struct OutputDevice {
  int index = -1;  // PortAudio's device index, which -D accepts
  std::string name;
  std::string host_api;
  int channels = 0;
  bool is_default = false;
};

std::vector<OutputDevice> output_devices();

// What -l prints: one line per output device.
std::string device_list(const std::vector<OutputDevice>& devices);

// The device for -D NAME (a name, or an index that -l prints), or the
// default output device for an empty NAME. Sets `error` and returns a device
// with index -1 when there is none such.
OutputDevice find_device(const std::string& wanted, std::string& error);

// PortAudio's callback: renders the ToneStream given as `user`.
extern "C" int tone_callback(const void* input, void* output,
                             unsigned long frames,
                             const PaStreamCallbackTimeInfo* time,
                             PaStreamCallbackFlags flags, void* user);

// Tells, from the main thread's polls, when a started stream has stopped
// making progress: a host can leave a lost stream active with no callback
// for ever (PortAudio's ALSA host on ALSA's jack device, when the JACK
// server goes away or stops), and only the frames that the callback has
// rendered show that no audio moves. The stream is stuck when no new frame
// came for
// - kStartGrace after the stream started, before its first callback;
// - kStallLimit once it has rendered frames;
// - kStopStallLimit after a stop was requested (from the request or the
//   last frame, whichever came later), so that a signal ends the program
//   soon also when the stream is stuck;
// each with `drain` more once the tone has ended, while the stream plays
// out what it holds.
class ProgressWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kStartGrace{3000};
  static constexpr std::chrono::milliseconds kStallLimit{1000};
  static constexpr std::chrono::milliseconds kStopStallLimit{250};

  ProgressWatch(Clock::time_point started, Clock::duration drain)
      : last_{started}, drain_{drain} {}

  void stop_requested(Clock::time_point now);

  // One poll: `frames` is ToneStream::frames_rendered(), `finished` its
  // finished(). True when the stream is stuck.
  bool stuck(Clock::time_point now, std::int64_t frames, bool finished);

 private:
  Clock::time_point last_;  // of the last new frame, or of the stop request
  Clock::duration drain_;
  std::int64_t frames_ = 0;
  bool producing_ = false;
  bool stopping_ = false;
};

// The outcome of a run: 0, or 1 with `error` (without the program's name),
// and how many times the device asked for samples too late.
struct PlayOutcome {
  int status = 0;
  std::string error;
  std::int64_t underruns = 0;
  // The stream ended before the tone did, or got stuck (ProgressWatch): the
  // device or its server went away or stopped. The stream is then left
  // open, because PortAudio would wait for the lost stream on stopping,
  // closing and Pa_Terminate (its JACK host API up to ten minutes for a
  // server that has gone, its ALSA host for ever on a stuck stream); the
  // process is to end without them, the system releasing what is left, by
  // the stop signal if one came.
  bool stream_lost = false;
};

// How the status line names the tone's frequency, as the setter clamps it:
// "440 Hz", or for a sweep "100 to 1000 Hz linear sweep" (or exponential).
std::string frequency_text(const ToneSettings& tone);

// The channels that the tone is played on: two, or one on a mono device,
// or as many as --phase gives values if that is more (run checks that the
// device has them).
int play_channels(const PlayOptions& options, const OutputDevice& device);

// Opens the device, plays the tone until it ends or `stop_signal` becomes
// non-zero (then fading out), and stops and closes the stream, unless it
// was lost. A status line goes to `status` if it is not null.
PlayOutcome play(const PlayOptions& options, const OutputDevice& device,
                 const volatile std::sig_atomic_t& stop_signal,
                 std::FILE* status);

}  // namespace synth::tools::play

#endif  // SYNTH_TOOLS_SYNTH_PLAY_AUDIO_H
