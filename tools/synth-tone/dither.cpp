// SPDX-License-Identifier: MIT
#include "synth-tone/dither.h"

#include <cmath>

namespace synth::tools::tone {

namespace {

// Integers converted and handed to libsndfile at a time: 840 is a multiple
// of every channel count from 1 to 8, since libsndfile takes whole frames
// only.
constexpr std::int64_t kChunk = 840;
static_assert(kMaxChannels <= 8,
              "kChunk must be a multiple of each channel count");

// 2^-32, exact.
constexpr double kTwoToMinus32 = 0x1p-32;

double full_scale(Encoding encoding) {
  switch (encoding) {
    case Encoding::kS16:
      return 32767.0;
    case Encoding::kS24:
      return 8388607.0;
    case Encoding::kF32:
    case Encoding::kF64:
      break;
  }
  return 1.0;
}

bool is_integer(Encoding encoding) {
  return encoding == Encoding::kS16 || encoding == Encoding::kS24;
}

bool write_short(SNDFILE* file, const double* samples, std::int64_t count,
                 Quantiser& quantiser) {
  short chunk[kChunk];
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t length = count - done < kChunk ? count - done : kChunk;
    for (std::int64_t k = 0; k < length; ++k) {
      chunk[k] = static_cast<short>(quantiser.quantise(samples[done + k]));
    }
    if (sf_write_short(file, chunk, length) != length) {
      return false;
    }
    done += length;
  }
  return true;
}

// libsndfile's int is a 32-bit sample: a 24-bit file keeps its top 24 bits.
// The shift is done on the unsigned value, which keeps the two's complement
// bits of a negative sample.
bool write_int(SNDFILE* file, const double* samples, std::int64_t count,
               Quantiser& quantiser) {
  int chunk[kChunk];
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t length = count - done < kChunk ? count - done : kChunk;
    for (std::int64_t k = 0; k < length; ++k) {
      const auto bits =
          static_cast<std::uint32_t>(quantiser.quantise(samples[done + k]));
      chunk[k] = static_cast<int>(bits << 8U);
    }
    if (sf_write_int(file, chunk, length) != length) {
      return false;
    }
    done += length;
  }
  return true;
}

}  // namespace

std::uint64_t DitherGenerator::next() noexcept {
  state_ += 0x9E3779B97F4A7C15U;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9U;
  z = (z ^ (z >> 27U)) * 0x94D049BB133111EBU;
  return z ^ (z >> 31U);
}

double DitherGenerator::next_dither() noexcept {
  const std::uint64_t draw = next();
  const auto u1 = static_cast<std::int64_t>(draw >> 32U);
  const auto u2 = static_cast<std::int64_t>(draw & 0xFFFFFFFFU);
  // |u1 - u2| < 2^32 < 2^53: the difference and its scaling are exact.
  return static_cast<double>(u1 - u2) * kTwoToMinus32;
}

Quantiser::Quantiser(Encoding encoding, Dither dither,
                     std::uint64_t seed) noexcept
    : encoding_{encoding},
      dithered_{dither == Dither::kTpdf && is_integer(encoding)},
      scale_{full_scale(encoding)},
      generator_{seed} {}

std::int32_t Quantiser::quantise(double x) noexcept {
  // Two roundings, the product then the sum (the build never fuses them),
  // then to the nearest integer, ties to even, as lrint in the default
  // rounding mode. For |x| <= 1 the sum lies in (-S - 1, S + 1), so only
  // S + 1 can come out of range; both ends are clamped all the same.
  const double scaled = x * scale_;
  const double sum = scaled + generator_.next_dither();
  double whole = std::nearbyint(sum);
  if (whole > scale_) {
    whole = scale_;
  } else if (whole < -scale_ - 1.0) {
    whole = -scale_ - 1.0;
  }
  return static_cast<std::int32_t>(whole);
}

bool write_samples(SNDFILE* file, const double* samples, std::int64_t count,
                   Quantiser& quantiser) {
  if (!quantiser.dithered()) {
    return sf_write_double(file, samples, count) == count;
  }
  if (quantiser.encoding() == Encoding::kS16) {
    return write_short(file, samples, count, quantiser);
  }
  return write_int(file, samples, count, quantiser);
}

}  // namespace synth::tools::tone
