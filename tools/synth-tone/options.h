// SPDX-License-Identifier: MIT
// synth-tone's command line: the options, their defaults and the checks that
// refuse bad input before anything is written.
#ifndef SYNTH_TOOLS_SYNTH_TONE_OPTIONS_H
#define SYNTH_TOOLS_SYNTH_TONE_OPTIONS_H

#include <cstdint>
#include <string>

#include "common/command_line.h"
#include "common/settings.h"

namespace synth::tools::tone {

enum class Encoding { kS16, kS24, kF32, kF64 };
enum class Container { kWav, kFlac };
// --dither: TPDF dither for s16 and s24 (the default), or none, which writes
// libsndfile's own conversion of the doubles. f32 and f64 are never dithered.
enum class Dither { kTpdf, kNone };

// The most channels that -c takes: as many as FLAC holds.
inline constexpr int kMaxChannels = 8;

// What to render and where: the tone's settings (frequency or sweep,
// amplitude, rate, duration, fade, sine, phases) as given, and the file's.
struct ToneOptions : ToneSettings {
  int channels = 1;  // -c: interleaved, each the same tone but its phase
  Encoding encoding = Encoding::kS16;
  Container container = Container::kWav;
  std::string output;       // "-" for standard output
  bool to_stdout = false;   // OUTPUT is "-"
  std::int64_t frames = 0;  // round(duration * rate), of every channel
  Dither dither = Dither::kTpdf;
  std::uint64_t seed = 0;  // --seed: where the dither's generator starts
};

using ParseResult = tools::ParseResult<ToneOptions>;

// Parses argv as synth-tone does, with the shared parser: options and OUTPUT
// may come in any order, and "--" ends the options. Every check that needs no
// file system runs here. argv may be permuted.
ParseResult parse_arguments(int argc, char** argv);

// The usage text that --help prints.
std::string usage_text();

// Bytes of sample data per frame of one channel for an encoding: a frame of
// N channels takes N times as many.
int bytes_per_frame(Encoding encoding);

// The highest sample rate that the container holds as libsndfile writes it
// for `channels` channels: FLAC 655350 Hz (libsndfile refuses more); WAV
// 2147483647 Hz (libsndfile keeps the rate in an int) and no more than
// 4294967295 bytes a second (rate * bytes per frame * channels), the 32-bit
// byte-rate field, which libsndfile would fill with a wrapped value.
std::uint32_t max_rate(Container container, Encoding encoding,
                       int channels = 1);

// How messages name OUTPUT: quoted, or "standard output" for "-".
std::string output_name(const ToneOptions& options);

}  // namespace synth::tools::tone

#endif  // SYNTH_TOOLS_SYNTH_TONE_OPTIONS_H
