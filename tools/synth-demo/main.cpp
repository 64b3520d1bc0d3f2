// SPDX-License-Identifier: MIT
// synth-demo: renders two blocks of a 440 Hz tone and prints the last five
// samples of the first block and the first five of the second. Arguments are
// ignored and standard input is never read.
#include <synth/synth.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>
#endif

namespace {

constexpr double kFrequency = 440.0;
constexpr double kAmplitude = 0.5;
constexpr std::uint32_t kSampleRate = 48000;
constexpr std::int32_t kBlockLength = 32;

// Writes samples first .. last (inclusive) of `block`, one per line, with the
// stream's default formatting: six significant digits, general notation.
void print_samples(const double* block, std::int32_t first, std::int32_t last) {
  for (std::int32_t i = first; i <= last; ++i) {
    std::cout << block[i] << '\n';
  }
}

// Flushes standard output and reports whether every write reached it. Output
// is buffered, so a full disk or a closed descriptor shows up here at the
// latest; a report that was not written must not exit as a success.
int finish_output() {
  if (std::cout) {
    // Only a failure of this flush may set errno from here on.
    errno = 0;
    std::cout.flush();
  }
  if (std::cout) {
    return 0;
  }
  const int error = errno != 0 ? errno : EIO;
  std::cerr << "synth-demo: write error: " << std::strerror(error) << '\n';
  return 1;
}

// The C runtime on Windows opens standard output and error in text mode,
// which turns every '\n' into CR LF. Binary mode writes the bytes as they
// are, so the report and the error line are the same on every platform. A
// stream that is not open is left alone: a write to it fails and is reported
// as usual.
void use_binary_output() {
#ifdef _WIN32
  for (std::FILE* stream : {stdout, stderr}) {
    const int descriptor = _fileno(stream);
    if (descriptor >= 0) {
      static_cast<void>(_setmode(descriptor, _O_BINARY));
    }
  }
#endif
}

}  // namespace

int main() {
  use_binary_output();

  // "440 гц" in UTF-8: fixed text, not formatted from the frequency.
  std::cout << "440 \xD0\xB3\xD1\x86\n";

  Synth synth{kFrequency, kAmplitude, kSampleRate};
  synth.set_frequency(kFrequency);
  synth.set_amplitude(kAmplitude);

  // Each block restarts at phase zero, so both hold the same samples.
  double first_block[kBlockLength];
  double second_block[kBlockLength];
  synth.generate_buffer(first_block, kBlockLength);
  synth.generate_buffer(second_block, kBlockLength);

  print_samples(first_block, 27, 31);
  std::cout << '\n';
  print_samples(second_block, 0, 4);

  return finish_output();
}
