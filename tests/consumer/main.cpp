// SPDX-License-Identifier: MIT
// Renders a block with each of the two oscillators through the installed or
// embedded library and checks its first two samples against their
// definition: 0 at phase zero, then amplitude * sin(one increment).
#include <synth/synth.h>

#include <cmath>
#include <cstdio>

int main() {
  // Read through volatile so the sine below runs in the C library at run
  // time, as the oscillator's does, rather than being folded by the compiler.
  volatile double frequency = 440.0;
  volatile double amplitude = 0.5;

  Synth synth{frequency, amplitude, 48000};
  double block[4];
  synth.generate_buffer(block, 4);

  const double increment = (frequency * 6.283185307179586) / 48000.0;
  const double second = amplitude * std::sin(increment);
  // A library built with its own correctly rounded sine may differ from the
  // C library's sine by one unit in the last place.
  const bool second_ok = block[1] == second ||
                         block[1] == std::nextafter(second, 1.0) ||
                         block[1] == std::nextafter(second, 0.0);
  if (block[0] != 0.0 || std::signbit(block[0]) || !second_ok) {
    std::fprintf(stderr, "consumer: unexpected samples %a %a (want 0 and %a)\n",
                 block[0], block[1], second);
    return 1;
  }
  std::printf("consumer: ok, second sample %.6g\n", block[1]);
  return 0;
}
