// SPDX-License-Identifier: MIT
// The page's offline render made by the native library: what
// index.html?offline=SECONDS&frequency=F&amplitude=A&rate=R&fade=MS renders in
// the browser, written to standard output as float32 samples, little-endian.
// native-offline.test.mjs compares their SHA-256 with the MPFR table's, so
// that the table, the browser and the native library's ExactSynth are shown
// to agree.
//
// As web/tone-stream.js does it: the ExactSynth created with the settings
// and then given them through the setters, rendered by continue_buffer in
// blocks of 128, each sample times the fade's gain, rounded to float; a fade
// longer than half the tone is cut to half of it, rounded down.
//
//   synth-native-offline SECONDS FREQUENCY AMPLITUDE RATE FADE_MS > samples.f32
#include <synth/synth.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

bool parse(const char* text, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == 0 && std::isfinite(value);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The samples are bytes: in the C runtime's default text mode every 0x0A
  // among them would gain a CR before it.
  static_cast<void>(_setmode(_fileno(stdout), _O_BINARY));
#endif
  double seconds = 0.0;
  double frequency = 0.0;
  double amplitude = 0.0;
  double rate = 0.0;
  double fade_ms = 0.0;
  if (argc != 6 || !parse(argv[1], seconds) || !parse(argv[2], frequency) ||
      !parse(argv[3], amplitude) || !parse(argv[4], rate) ||
      !parse(argv[5], fade_ms) || seconds <= 0.0 || rate < 1.0 ||
      rate > 4294967295.0 || std::floor(rate) != rate || fade_ms < 0.0) {
    std::fprintf(stderr,
                 "synth-native-offline: usage: synth-native-offline SECONDS "
                 "FREQUENCY AMPLITUDE RATE FADE_MS\n");
    return 2;
  }
  // The page's own arithmetic: Math.round of the products.
  const double frames = std::round(seconds * rate);
  const double fade =
      std::min(std::round(fade_ms * rate / 1000.0), std::floor(frames / 2.0));

  ExactSynth synth{frequency, amplitude, static_cast<std::uint32_t>(rate)};
  synth.set_frequency(frequency);
  synth.set_amplitude(amplitude);
  constexpr std::int32_t kBlock = 128;
  double block[kBlock];
  std::vector<unsigned char> bytes;
  for (double first = 0.0; first < frames; first += kBlock) {
    synth.continue_buffer(block, kBlock);
    for (std::int32_t k = 0; k < kBlock && first + k < frames; ++k) {
      const double n = first + k;
      const double distance = std::min(n, frames - 1.0 - n);
      const float sample =
          distance < fade ? static_cast<float>(block[k] * (distance / fade))
                          : static_cast<float>(block[k]);
      std::uint32_t word = 0;
      std::memcpy(&word, &sample, sizeof word);
      for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<unsigned char>(word >> shift));
      }
    }
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::fflush(stdout) != 0) {
    std::fprintf(stderr, "synth-native-offline: write error: %s\n",
                 std::strerror(errno));
    return 1;
  }
  return 0;
}
