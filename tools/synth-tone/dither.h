// SPDX-License-Identifier: MIT
// Integer samples with TPDF dither: a seeded generator, the dither it draws
// for each sample, the quantiser that turns a double into an s16 or s24
// sample with it, and the writer that hands the integers to libsndfile. The
// same seed gives the same bytes on every machine: the generator is integer
// arithmetic, the dither an exact double, and the quantiser two roundings
// to nearest (docs/programs.md#dither).
#ifndef SYNTH_TOOLS_SYNTH_TONE_DITHER_H
#define SYNTH_TOOLS_SYNTH_TONE_DITHER_H

#include <sndfile.h>

#include <cstdint>

#include "synth-tone/options.h"

namespace synth::tools::tone {

// SplitMix64: the state starts at the seed and each draw adds
// 0x9E3779B97F4A7C15 to it (mod 2^64) and returns the state mixed.
class DitherGenerator {
 public:
  explicit DitherGenerator(std::uint64_t seed) noexcept : state_{seed} {}

  // The next 64-bit output.
  std::uint64_t next() noexcept;

  // The next sample's dither in LSB, from one draw: its high and low 32
  // bits u1 and u2 as (u1 - u2) * 2^-32, exact in a double. Triangular on
  // (-1, 1): a multiple of 2^-32 from -1 + 2^-32 to 1 - 2^-32, mean 0,
  // variance 1/6 (less 1/(6 * 2^64)).
  double next_dither() noexcept;

 private:
  std::uint64_t state_;
};

// Turns the tone's doubles into the file's integers. Undithered, it is
// libsndfile's own conversion (sf_write_double), which synth-tone has
// always used; dithered, it quantises here:
//   n = clamp(round_half_even(x * S + d), -S - 1, S)
// with S = 32767 (s16) or 8388607 (s24), the scale libsndfile uses, and d
// the generator's next dither.
class Quantiser {
 public:
  // Dithers when `dither` is kTpdf and `encoding` an integer one; f32 and
  // f64 are never dithered. The generator starts at `seed` with the first
  // sample given to write_samples.
  Quantiser(Encoding encoding, Dither dither, std::uint64_t seed) noexcept;

  // Whether write_samples quantises here (s16 or s24 with dither).
  [[nodiscard]] bool dithered() const noexcept { return dithered_; }

  // The integer sample for `x` (|x| <= 1 as the tone keeps it), drawing the
  // next dither; for a dithered quantiser only.
  [[nodiscard]] std::int32_t quantise(double x) noexcept;

  // The encoding it writes.
  [[nodiscard]] Encoding encoding() const noexcept { return encoding_; }

 private:
  Encoding encoding_;
  bool dithered_;
  double scale_;  // S: 32767 or 8388607 (f32 and f64: 1, unused)
  DitherGenerator generator_;
};

// Writes `count` samples (interleaved, frame by frame) to `file`: through
// sf_write_double when the quantiser does not dither, else as the
// quantiser's integers, through sf_write_short (s16) or sf_write_int with
// the sample in the top 24 of 32 bits (s24), which libsndfile passes
// through unchanged. False if libsndfile took fewer than `count`.
bool write_samples(SNDFILE* file, const double* samples, std::int64_t count,
                   Quantiser& quantiser);

}  // namespace synth::tools::tone

#endif  // SYNTH_TOOLS_SYNTH_TONE_DITHER_H
