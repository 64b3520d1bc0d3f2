// SPDX-License-Identifier: MIT
#include "synth-play/audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>

#if __has_include(<pa_jack.h>)
#include <pa_jack.h>
// Defined only where PortAudio's JACK header is installed, so that the program also builds without
// it.
#define SYNTH_PLAY_HAVE_PA_JACK 1
#endif

#include "common/messages.h"
#include "common/tone.h"

namespace synth::tools::play {

namespace {

// A stream on the descriptor that `fd` leads to now, kept apart from `fd`
// itself; `fallback` where `fd` is not open (writes to it then fail).
std::FILE* set_aside(int fd, std::FILE* fallback, int& saved) {
  // Asking for 3 or higher keeps the copy off the standard descriptors, even when one of them is
  // closed. Close-on-exec keeps it out of programs started from here.
  saved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) {
    return fallback;
  }
  std::FILE* stream = fdopen(saved, "w");
  // Back to -1, which the constructor and the destructor both read as nothing to redirect, restore
  // or close.
  if (stream == nullptr) {
    close(saved);
    saved = -1;
    return fallback;
  }
  return stream;
}

}  // namespace

// Gives the program private copies of standard output and error, then points descriptors 1 and 2
// at /dev/null. What the audio libraries print there disappears, while out_ and err_ still reach
// the original targets.
QuietStdio::QuietStdio() {
  // Text still buffered here would otherwise be written after the redirection and be lost.
  std::fflush(stdout);
  std::fflush(stderr);
  out_ = set_aside(STDOUT_FILENO, stdout, saved_out_);
  err_ = set_aside(STDERR_FILENO, stderr, saved_err_);
  // The status line and messages are not to wait in a buffer.
  std::setvbuf(err_, nullptr, _IONBF, 0);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Without /dev/null the libraries' output stays visible, but out_ and err_ work all the same.
  if (null < 0) {
    return;
  }
  // A descriptor that was closed stays closed: what the libraries write to
  // it fails, and nothing else comes to use it.
  if (saved_out_ >= 0) {
    dup2(null, STDOUT_FILENO);
  }
  if (saved_err_ >= 0) {
    dup2(null, STDERR_FILENO);
  }
  if (null > STDERR_FILENO) {
    close(null);
  }
}

QuietStdio::~QuietStdio() {
  std::fflush(out_);
  std::fflush(err_);
  if (saved_out_ >= 0) {
    // The original target goes back onto its descriptor before fclose closes the copy; in the
    // other order there would be nothing left to restore from.
    dup2(saved_out_, STDOUT_FILENO);
    std::fclose(out_);
  }
  if (saved_err_ >= 0) {
    dup2(saved_err_, STDERR_FILENO);
    std::fclose(err_);
  }
}

PortAudioSession::PortAudioSession() {
#ifdef SYNTH_PLAY_HAVE_PA_JACK
  // The name under which JACK shows the program's ports (synth-play:out_0).
  PaJack_SetClientName("synth-play");
#endif
  const PaError result = Pa_Initialize();
  if (result != paNoError) {
    error_ = reason(result);
  }
}

PortAudioSession::~PortAudioSession() {
  // An empty error_ stands for a successful Pa_Initialize, the only case that Pa_Terminate has to
  // match.
  if (error_.empty()) {
    Pa_Terminate();
  }
}

// Prefers the host's own text, and falls back to the API's name and the error number when that
// text is null, empty or merely says that the error is unknown.
std::string host_error_text(const char* api, long code, const char* text) {
  static constexpr char kUnknown[] = "unknown error";
  bool informative = text != nullptr && text[0] != '\0';
  if (informative) {
    std::size_t i = 0;
    // Ignores case and compares only the beginning: "Unknown error 5" reaches the end of kUnknown
    // and is dropped, while "Unknown device" differs at the "d" and is kept. The cast matters
    // because tolower is undefined for negative char values.
    while (kUnknown[i] != '\0' && text[i] != '\0' &&
           std::tolower(static_cast<unsigned char>(text[i])) == kUnknown[i]) {
      ++i;
    }
    informative = kUnknown[i] != '\0';
  }
  if (informative) {
    return text;
  }
  return std::string{api != nullptr ? api : "host"} + " error code " +
         std::to_string(code);
}

std::string reason(PaError error) {
  std::string text = Pa_GetErrorText(error);
  // This code says only that the host API failed, so the details that PortAudio recorded from the
  // host are added.
  if (error == paUnanticipatedHostError) {
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    if (host != nullptr) {
      const PaHostApiIndex index =
          Pa_HostApiTypeIdToHostApiIndex(host->hostApiType);
      const PaHostApiInfo* api =
          index >= 0 ? Pa_GetHostApiInfo(index) : nullptr;
      text += ": " + host_error_text(api != nullptr ? api->name : nullptr,
                                     host->errorCode, host->errorText);
    }
  }
  return text;
}

// Tries each candidate with the caller's own parameters, so the answer holds for that channel
// count, format and latency and not for the device in general.
std::vector<double> offered_rates(const PaStreamParameters& parameters) {
  std::vector<double> candidates = {8000,   11025,  16000, 22050, 32000,
                                    44100,  48000,  88200, 96000, 176400,
                                    192000, 352800, 384000};
  const PaDeviceInfo* info = Pa_GetDeviceInfo(parameters.device);
  if (info != nullptr && info->defaultSampleRate > 0.0) {
    candidates.push_back(info->defaultSampleRate);
  }
  // The device's default rate may already be among the fixed ones. unique drops only neighbours
  // that are equal, so the sort has to come first.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()),
                   candidates.end());
  std::vector<double> rates;
  for (const double rate : candidates) {
    if (Pa_IsFormatSupported(nullptr, &parameters, rate) ==
        paFormatIsSupported) {
      rates.push_back(rate);
    }
  }
  return rates;
}

std::string rate_list(const std::vector<double>& rates) {
  std::vector<std::string> numbers;
  std::transform(rates.begin(), rates.end(), std::back_inserter(numbers),
                 format_number);
  return or_list(numbers) + " Hz";
}

std::vector<OutputDevice> output_devices() {
  std::vector<OutputDevice> devices;
  // paNoDevice when there is none; it is negative and matches no index, so no entry is then marked
  // as the default.
  const PaDeviceIndex default_index = Pa_GetDefaultOutputDevice();
  // A negative count is PortAudio's error code; the loop then does not run and the list is empty.
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info == nullptr || info->maxOutputChannels <= 0) {
      continue;
    }
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    OutputDevice device;
    // PortAudio's index, not the position in this list: devices without output channels are
    // skipped, so the two can differ.
    device.index = i;
    device.name = info->name != nullptr ? info->name : "";
    device.host_api = api != nullptr && api->name != nullptr ? api->name : "?";
    device.channels = info->maxOutputChannels;
    device.is_default = i == default_index;
    devices.push_back(device);
  }
  return devices;
}

std::string device_list(const std::vector<OutputDevice>& devices) {
  std::string text;
  for (const OutputDevice& device : devices) {
    text += std::to_string(device.index) + "  " + device.name + "  (" +
            device.host_api + ", " + std::to_string(device.channels) +
            (device.channels == 1 ? " channel" : " channels") +
            (device.is_default ? ", default" : "") + ")\n";
  }
  return text;
}

// On success `error` is left as it was, so the caller has to pass it in empty and test it rather
// than the device returned.
OutputDevice find_device(const std::string& wanted, std::string& error) {
  const std::vector<OutputDevice> devices = output_devices();
  int index = -1;
  const char* const last = wanted.data() + wanted.size();
  // A number counts as an index only if it takes up the whole text: "3" is index 3, but "3rd
  // output" is looked up as a name. A device whose name is all digits can therefore be reached
  // only by its index.
  const auto [end, parse_error] = std::from_chars(wanted.data(), last, index);
  const bool by_index = parse_error == std::errc{} && end == last;
  // By name, the first device of that name in the list.
  const auto found = std::find_if(
      devices.begin(), devices.end(), [&](const OutputDevice& device) {
        if (wanted.empty()) {
          return device.is_default;
        }
        return by_index ? device.index == index : device.name == wanted;
      });
  if (found != devices.end()) {
    return *found;
  }
  error = wanted.empty()
              ? "no output device found"
              : "no such output device (synth-play --list-devices lists them)";
  return {};
}

// PortAudio calls this from its audio thread, so it must not block. `user` is the ToneStream that
// play passed to Pa_OpenStream, and it has to exist for as long as callbacks can come.
int tone_callback(const void* /*input*/, void* output, unsigned long frames,
                  const PaStreamCallbackTimeInfo* /*time*/,
                  PaStreamCallbackFlags flags, void* user) {
  ToneStream& tone = *static_cast<ToneStream*>(user);
  const bool more = tone.render(static_cast<float*>(output), frames,
                                (flags & paOutputUnderflow) != 0);
  // paComplete ends the callbacks but lets the buffers already handed over play out, so the end of
  // the tone is not cut off.
  return more ? paContinue : paComplete;
}

namespace {

std::string cannot_open(const OutputDevice& device, const std::string& why) {
  return "cannot open audio output " + quoted(device.name) + ": " + why;
}

// "0:01.2": minutes, seconds and tenths.
std::string clock_text(double seconds) {
  // Cuts off instead of rounding, so the clock does not run ahead. 61.29 s is 612 tenths: 1 minute
  // and a rest of 12, shown as "1:01.2".
  const auto tenths = static_cast<std::int64_t>(seconds * 10.0);
  const std::int64_t minutes = tenths / 600;
  const std::int64_t rest = tenths % 600;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld.%lld",
                static_cast<long long>(minutes),
                static_cast<long long>(rest / 10),
                static_cast<long long>(rest % 10));
  return buffer;
}

constexpr double kMostLatency = 10.0;  // seconds

// One line on a terminal, redrawn in place.
class StatusLine {
 public:
  StatusLine(std::FILE* out, const PlayOptions& options,
             const OutputDevice& device, double latency)
      : out_{out}, rate_{static_cast<double>(options.tone.rate)} {
    // A null stream means that no status line is wanted; draw and erase then do nothing, and the
    // caller need not ask.
    if (out_ == nullptr) {
      return;
    }
    const Synth synth = oscillator_for(options.tone);
    prefix_ = "\rsynth-play: " + frequency_text(options.tone) + ", amplitude " +
              format_number(synth.amplitude) + ", " +
              std::to_string(options.tone.rate) + " Hz on " +
              quoted(device.name);
    // A host can report nonsense (a JACK client that never set its ports'
    // latency gives hours): that is left out.
    if (latency > 0.0 && latency < kMostLatency) {
      prefix_ +=
          " (latency " + std::to_string(std::lround(latency * 1000.0)) + " ms)";
    }
    prefix_ += ": ";
    if (options.tone.duration_given) {
      of_ = " of " + clock_text(options.tone.duration);
    }
  }

  void draw(std::int64_t frames) {
    if (out_ != nullptr) {
      // prefix_ begins with a carriage return, so each line overwrites the last, and the closing
      // escape sequence clears whatever a longer line left behind.
      const std::string line = prefix_ +
                               clock_text(static_cast<double>(frames) / rate_) +
                               of_ + " played; Ctrl-C stops\x1b[K";
      std::fputs(line.c_str(), out_);
      drawn_ = true;
    }
  }

  void erase() {
    // Writes only if a line is on the screen, so a run that drew none sends no escape sequences.
    if (drawn_) {
      std::fputs("\r\x1b[K", out_);
      drawn_ = false;
    }
  }

 private:
  std::FILE* out_;
  double rate_;
  std::string prefix_;
  std::string of_;
  bool drawn_ = false;
};

// Stops and closes the stream, also on an early return, unless it was lost.
class OpenStream {
 public:
  explicit OpenStream(PaStream* stream) : stream_{stream} {}
  OpenStream(const OpenStream&) = delete;
  OpenStream& operator=(const OpenStream&) = delete;
  ~OpenStream() {
    if (stream_ == nullptr) {
      return;
    }
    // A stream that was opened but never started is only closed.
    if (started_) {
      Pa_StopStream(stream_);
    }
    Pa_CloseStream(stream_);
  }
  void started() { started_ = true; }
  // Leaves the stream as it is: see PlayOutcome::stream_lost.
  void abandon() { stream_ = nullptr; }

 private:
  PaStream* stream_;
  bool started_ = false;
};

// The output latency that PortAudio reports for the stream, 0 where that
// is missing or nonsense (see StatusLine).
double plausible_latency(const PaStreamInfo* info) {
  const double latency = info != nullptr ? info->outputLatency : 0.0;
  return latency > 0.0 && latency < kMostLatency ? latency : 0.0;
}

// How often the main thread looks at the stream and the signal flag.
constexpr long kPollMs = 10;
// 10 polls of 10 ms redraw the line about every 100 ms, which suits a clock that shows tenths.
constexpr int kPollsPerStatus = 10;

}  // namespace

// Shows the frequencies after clamping, so the text names what is played and not what was typed.
std::string frequency_text(const ToneSettings& tone) {
  const Synth synth = oscillator_for(tone);
  if (tone.sweep == Sweep::kNone) {
    return format_number(synth.frequency) + " Hz";
  }
  // An oscillator holds one frequency, so the sweep's end is put in place of the start in a copy
  // and clamped through an oscillator of its own.
  ToneSettings end = tone;
  end.frequency = tone.end_frequency;
  return format_number(synth.frequency) + " to " +
         format_number(oscillator_for(end).frequency) + " Hz " +
         (tone.sweep == Sweep::kLinear ? "linear" : "exponential") + " sweep";
}

// One phase on a stereo device still gives 2 channels. Four phases give 4 whatever the device
// offers, which leaves it to Pa_OpenStream to accept or refuse them.
int play_channels(const PlayOptions& options, const OutputDevice& device) {
  const int usual = device.channels >= 2 ? 2 : 1;
  const auto phases = static_cast<int>(options.tone.phases.size());
  return phases > usual ? phases : usual;
}

// Starts the time allowed for stopping. Only the first call counts, so repeated requests cannot
// put off the moment at which the stream is given up.
void ProgressWatch::stop_requested(Clock::time_point now) {
  if (!stopping_) {
    stopping_ = true;
    last_ = std::max(last_, now);
  }
}

// Judges by the frame count alone: each change restarts the clock, and the stream is stuck once
// the count has stood still for longer than the limit of its present phase.
bool ProgressWatch::stuck(Clock::time_point now, std::int64_t frames,
                          bool finished) {
  if (frames != frames_) {
    frames_ = frames;
    last_ = std::max(last_, now);
    producing_ = true;
  }
  // Stopping comes first, even if no frame was ever produced. Until the first frame the start has
  // its own limit, since a device may need time to get going.
  Clock::duration limit = stopping_    ? Clock::duration{kStopStallLimit}
                          : producing_ ? Clock::duration{kStallLimit}
                                       : Clock::duration{kStartGrace};
  // A finished tone renders no more frames, so the count stands still while the device plays what
  // it holds. Without this allowance a long latency could pass for a stall.
  if (finished) {
    limit += drain_;
  }
  return now - last_ > limit;
}

// Opens the device, starts the stream and then only watches: the samples are made in
// tone_callback, while this thread polls for the end, a stop signal or a stall. The OpenStream
// closes the stream on the early returns as well.
PlayOutcome play(const PlayOptions& options, const OutputDevice& device,
                 const volatile std::sig_atomic_t& stop_signal,
                 std::FILE* status) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device.index);
  const int channels = play_channels(options, device);
  const std::uint32_t rate = options.tone.rate;
  // Declared before the OpenStream, so it is destroyed after it: the callback holds its address,
  // and the stream has to be closed first.
  ToneStream tone{
      options.tone, channels, fade_frames(options.tone.fade_ms, rate),
      options.tone.duration_given ? duration_frames(options.tone.duration, rate)
                                  : ToneStream::kEndless};

  PaStreamParameters parameters{};
  parameters.device = device.index;
  parameters.channelCount = channels;
  parameters.sampleFormat = paFloat32;
  // PortAudio's latency for "robust non-interactive applications": a tone
  // needs no quick response, and a larger buffer does not run dry as
  // easily on a busy machine.
  parameters.suggestedLatency = info->defaultHighOutputLatency;
  PaStream* stream = nullptr;
  PaError error = Pa_OpenStream(
      &stream, nullptr, &parameters, static_cast<double>(rate),
      paFramesPerBufferUnspecified, paNoFlag, tone_callback, &tone);
  if (error == paInvalidSampleRate) {
    // Which rates would do, so that the user need not guess.
    const std::vector<double> rates = offered_rates(parameters);
    std::string why = reason(error) + " " + std::to_string(rate) + " Hz";
    if (!rates.empty()) {
      why += "; the device takes " + rate_list(rates);
    }
    return {1, cannot_open(device, why)};
  }
  if (error != paNoError) {
    return {1, cannot_open(device, reason(error))};
  }
  OpenStream open{stream};
  // The signal came before any sound, so the result is the default outcome, and the stream is
  // closed without having been started.
  if (stop_signal != 0) {
    return {};
  }
  error = Pa_StartStream(stream);
  if (error != paNoError) {
    return {1, cannot_open(device, reason(error))};
  }
  open.started();

  const PaStreamInfo* stream_info = Pa_GetStreamInfo(stream);
  StatusLine line{status, options, device,
                  stream_info != nullptr ? stream_info->outputLatency : 0.0};
  // Once the tone has ended, the stream plays out what it holds: about its
  // latency.
  ProgressWatch watch{
      ProgressWatch::Clock::now(),
      std::chrono::duration_cast<ProgressWatch::Clock::duration>(
          std::chrono::duration<double>{plausible_latency(stream_info)})};
  bool stop_requested = false;
  bool stuck = false;
  PaError active = 1;
  // Pa_IsStreamActive gives 1 while the stream runs, 0 once the last buffers have played after
  // paComplete, and a negative error code on failure. `active` keeps the last answer for the
  // checks after the loop.
  for (int poll = 0; (active = Pa_IsStreamActive(stream)) == 1; ++poll) {
    const auto now = ProgressWatch::Clock::now();
    // The signal only sets a flag; it is passed on here, once. The loop then keeps polling, so
    // that the tone can come to its own end.
    if (stop_signal != 0 && !stop_requested) {
      tone.request_stop();
      watch.stop_requested(now);
      stop_requested = true;
    }
    const std::int64_t frames = tone.frames_rendered();
    if (watch.stuck(now, frames, tone.finished())) {
      stuck = true;
      break;
    }
    // True for poll 0 as well, so the line appears at once.
    if (poll % kPollsPerStatus == 0) {
      line.draw(frames);
    }
    Pa_Sleep(kPollMs);
  }
  line.erase();

  PlayOutcome outcome;
  // Three ways to fail: no progress, an error from PortAudio, or a stream that went inactive
  // before the tone was finished. A stop by signal is none of these as long as the tone still
  // reaches its end.
  if (stuck || active < 0 || !tone.finished()) {
    // From here on the destructor neither stops nor closes the stream; stream_lost tells the
    // caller so.
    open.abandon();
    outcome.stream_lost = true;
    outcome.status = 1;
    outcome.error = "audio output " + quoted(device.name) +
                    " failed while playing: " +
                    (active < 0 ? reason(active)
                                : std::string{"the stream stopped before the "
                                              "tone ended"});
  }
  // Set on failure too, so the caller can report underruns whichever way playing ended.
  outcome.underruns = tone.underruns();
  return outcome;
}

}  // namespace synth::tools::play
