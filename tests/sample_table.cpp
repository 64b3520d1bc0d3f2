// SPDX-License-Identifier: MIT
// synth-sample-table: writes sample_table.inc, ExactSynth's samples
// for a few settings and streams, computed with MPFR and plain double
// arithmetic, so that the table depends on no platform's sine.
//
//   synth-sample-table > tests/sample_table.inc    write the table
//   synth-sample-table --check tests/sample_table.inc
//                                                  exit 1 unless equal
//
// Each stream starts at phase 0 and runs on sample by sample as the
// oscillator is defined: wrap the phase with fmod(phase, 2π), sample =
// sin(phase) * amplitude with sin correctly rounded (MPFR), then phase +=
// (frequency * 2π) / rate, each operation rounded to double. A stream may
// change its settings once, before sample `change_at`, as set_frequency and
// set_amplitude calls would (the new values lie inside the clamp ranges, so
// they are stored as given).
//
// The table keeps, per stream, a 64-bit FNV-1a hash of every sample's bits
// (the 8 bytes of each, least significant first) and some samples in full:
// the first 64, every 997th, the last, and the 24 whose exact sine lies
// closest to a midpoint between two doubles (where a sine that is not
// correctly rounded goes wrong first).
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mpfr_oracle.h"
#include "sample_table_frequencies.h"

namespace {

struct Stream {
  const char* name;
  double frequency;
  double amplitude;
  std::uint32_t rate;
  std::uint32_t change_at;  // 0: no change
  double frequency2;
  double amplitude2;
};

const Stream kStreams[] = {
    {"A440", 440.0, 0.5, 48000, 0, 0.0, 0.0},
    {"Tone1k", 1000.0, 0.8, 44100, 0, 0.0, 0.0},
    {"NearNyquist", 23999.9, 0.7, 48000, 0, 0.0, 0.0},
    {"OddRate", 5.0, 0.9, 11, 0, 0.0, 0.0},
    {"LowTone", 19.5, 1.0, 96000, 0, 0.0, 0.0},
    {"ChangeAt30000", 440.0, 0.3, 48000, 30000, 1234.5, 0.9},
    {"ChangeAt50001", 1000.0, 1.0, 44100, 50001, 20000.0, 0.25},
};
constexpr std::uint32_t kLength = 96000;
constexpr std::size_t kClosest = 24;

std::uint64_t bits_of(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// How close sin(x) lies to a midpoint between doubles, as |fraction - 1/2|
// in ulps of the result, from sin(x) at 192 bits (plenty for an ordering).
class MidpointDistance {
 public:
  MidpointDistance() {
    mpfr_init2(x_, 53);
    mpfr_init2(y_, 192);
  }
  ~MidpointDistance() {
    mpfr_clear(x_);
    mpfr_clear(y_);
  }
  MidpointDistance(const MidpointDistance&) = delete;
  MidpointDistance& operator=(const MidpointDistance&) = delete;

  double operator()(double x) {
    if (x == 0.0) {
      return 0.5;
    }
    mpfr_set_d(x_, x, MPFR_RNDN);
    mpfr_sin(y_, x_, MPFR_RNDN);
    mpfr_abs(y_, y_, MPFR_RNDN);
    const long exponent = std::max<long>(mpfr_get_exp(y_) - 53, -1074);
    mpfr_mul_2si(y_, y_, -exponent, MPFR_RNDN);
    mpfr_frac(y_, y_, MPFR_RNDN);
    mpfr_sub_d(y_, y_, 0.5, MPFR_RNDN);
    mpfr_abs(y_, y_, MPFR_RNDN);
    // As log2, which orders the tiniest distances as well.
    return mpfr_zero_p(y_) ? -1e9 : std::log2(mpfr_get_d(y_, MPFR_RNDN));
  }

 private:
  mpfr_t x_;
  mpfr_t y_;
};

// The oscillator's setter for a frequency: clamped to [0, rate / 2], the
// limit being half the rate rounded down; NaN and -0 stored as they are.
double clamped(double requested, std::uint32_t rate) {
  const double limit = static_cast<double>(rate / 2U);
  if (requested < 0.0) {
    return 0.0;
  }
  return requested > limit ? limit : requested;
}

// A stream as rendered: each sample, and the wrapped phase it was taken at.
struct Rendered {
  std::vector<double> samples;
  std::vector<double> wrapped;
};

// Runs `reference` for `length` samples; `before(k, reference)` may change
// its settings before sample k.
template <typename Before>
Rendered render(synth_test::MpfrReference reference, std::uint32_t length,
                Before before) {
  Rendered rendered;
  for (std::uint32_t k = 0; k < length; ++k) {
    before(k, reference);
    // The phase the sample is taken at: the wrap happens in step().
    rendered.wrapped.push_back(std::fmod(reference.phase, 6.283185307179586));
    rendered.samples.push_back(reference.step());
  }
  return rendered;
}

// How close a double lies to a midpoint between two floats, as |fraction -
// 1/2| in ulps of the float (exact: scaling by a power of two and taking the
// fraction lose nothing); where the double-then-float rounding differs first
// from rounding the exact value once, and where ties to even decide.
double float_midpoint_distance(double x) {
  if (x == 0.0 || !std::isfinite(x)) {
    return 0.5;
  }
  const int exponent = std::max(std::ilogb(x) - 23, -149);
  const double scaled = std::ldexp(std::fabs(x), -exponent);
  return std::fabs(scaled - std::floor(scaled) - 0.5);
}

// Writes one stream: `head` (the fields before the hash), the FNV-1a hash of
// the low `bytes` bytes of every value in `bits`, the values kept in full
// (the first 64, every 997th, the last, and the kClosest with the smallest
// `distance`), then `tail` (the fields after the samples, if any).
void write_stream(std::ostringstream& out, const std::string& head,
                  const std::vector<std::uint64_t>& bits, unsigned bytes,
                  const std::vector<double>& distance,
                  const std::string& tail) {
  const auto length = static_cast<std::uint32_t>(bits.size());
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const std::uint64_t b : bits) {
    for (unsigned byte = 0; byte < bytes; ++byte) {
      hash ^= (b >> (8U * byte)) & 0xFFU;
      hash *= 0x100000001B3ULL;
    }
  }
  std::vector<std::pair<double, std::uint32_t>> closeness;
  for (std::uint32_t k = 0; k < length; ++k) {
    closeness.emplace_back(distance[k], k);
  }
  std::sort(closeness.begin(), closeness.end());
  std::vector<std::uint32_t> kept;
  for (std::uint32_t k = 0; k < length; ++k) {
    if (k < 64 || k % 997 == 0 || k + 1 == length) {
      kept.push_back(k);
    }
  }
  for (std::size_t i = 0; i < kClosest && i < closeness.size(); ++i) {
    kept.push_back(closeness[i].second);
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());

  char line[200];
  std::snprintf(line, sizeof line, "0x%016llX,\n",
                static_cast<unsigned long long>(hash));
  out << head << line << "             {\n";
  for (const std::uint32_t k : kept) {
    if (bytes == 8) {
      std::snprintf(line, sizeof line, "                 {%u, 0x%016llX},\n", k,
                    static_cast<unsigned long long>(bits[k]));
    } else {
      std::snprintf(line, sizeof line, "                 {%u, 0x%08llX},\n", k,
                    static_cast<unsigned long long>(bits[k]));
    }
    out << line;
  }
  out << "             }" << tail << "},\n";
}

std::string head_of(const char* name, double frequency, double amplitude,
                    std::uint32_t rate, std::uint32_t change_at,
                    double frequency2, double amplitude2,
                    std::uint32_t length) {
  char line[200];
  std::snprintf(line, sizeof line,
                "SampleStream{\"%s\", 0x%016llX, 0x%016llX, %u, %u, 0x%016llX, "
                "0x%016llX, %u, ",
                name, static_cast<unsigned long long>(bits_of(frequency)),
                static_cast<unsigned long long>(bits_of(amplitude)), rate,
                change_at, static_cast<unsigned long long>(bits_of(frequency2)),
                static_cast<unsigned long long>(bits_of(amplitude2)), length);
  return line;
}

// The fields after the samples: the kind, whether the samples are floats,
// two doubles' bits and a count, as the kind uses them.
std::string tail_of(const char* kind, bool floats, double first = 0.0,
                    double second = 0.0, long long count = 0) {
  char line[200];
  if (first == 0.0 && second == 0.0 && count == 0) {
    std::snprintf(line, sizeof line, ", SampleKind::%s, %s", kind,
                  floats ? "true" : "false");
  } else {
    std::snprintf(line, sizeof line,
                  ", SampleKind::%s, %s, 0x%016llX, 0x%016llX, %lld", kind,
                  floats ? "true" : "false",
                  static_cast<unsigned long long>(bits_of(first)),
                  static_cast<unsigned long long>(bits_of(second)), count);
  }
  return line;
}

std::vector<std::uint64_t> double_bits(const std::vector<double>& samples) {
  std::vector<std::uint64_t> bits;
  for (const double s : samples) {
    bits.push_back(bits_of(s));
  }
  return bits;
}

// Each double rounded to the nearest float, as the float blocks define it.
std::vector<std::uint64_t> float_bits(const std::vector<double>& samples) {
  std::vector<std::uint64_t> bits;
  for (const double s : samples) {
    const auto f = static_cast<float>(s);
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    bits.push_back(b);
  }
  return bits;
}

std::vector<double> float_distances(const std::vector<double>& samples) {
  std::vector<double> distances;
  for (const double s : samples) {
    distances.push_back(float_midpoint_distance(s));
  }
  return distances;
}

// mpfr_log2 and mpfr_exp2 at 53 bits, rounded to nearest: the correctly
// rounded functions that the exponential sweep is defined with (its values
// are normal doubles, far from the ends of the exponent range).
double mpfr_unary(int (*function)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t),
                  double x) {
  mpfr_t in;
  mpfr_t result;
  mpfr_init2(in, 53);
  mpfr_init2(result, 53);
  mpfr_set_d(in, x, MPFR_RNDN);
  function(result, in, MPFR_RNDN);
  const double y = mpfr_get_d(result, MPFR_RNDN);
  mpfr_clear(in);
  mpfr_clear(result);
  return y;
}

// The streams with a frequency per sample: random ones (first = low, second
// = span, count = seed) and sweeps (first = start, second = end, count =
// frames, the sweep's duration), each into doubles and into floats.
enum class Source { kRandom, kLinear, kExponential };

struct ArrayStream {
  const char* name;
  Source source;
  double amplitude;
  std::uint32_t rate;
  double first;
  double second;
  long long count;
};

const ArrayStream kArrayStreams[] = {
    // In range at 44100: [20, 16404).
    {"RandomInRange", Source::kRandom, 0.8, 44100, 20.0, 16384.0, 1},
    // [-3000, 29768) at 48000: clamped to 0 and to 24000 now and then.
    {"RandomClamped", Source::kRandom, 0.6, 48000, -3000.0, 32768.0, 2},
    {"LinearUp", Source::kLinear, 0.5, 48000, 20.0, 20000.0, 96000},
    {"LinearDown", Source::kLinear, 0.7, 44100, 15000.0, 30.0, 96000},
    // A duration of half the stream: the second half goes on past `end`.
    {"LinearPastItsEnd", Source::kLinear, 0.9, 48000, 100.0, 1000.0, 48000},
    {"ExponentialUp", Source::kExponential, 0.5, 48000, 20.0, 20000.0, 96000},
    {"ExponentialDown", Source::kExponential, 0.3, 44100, 18000.0, 25.0, 96000},
    // Past half the rate from about sample 82000 on: clamped to 24000.
    {"ExponentialClamped", Source::kExponential, 0.9, 48000, 1000.0, 40000.0,
     96000},
};

// The frequencies of a stream of kArrayStreams, by the sweeps' formulas,
// each operation rounded to double in the order written.
std::vector<double> frequencies_of(const ArrayStream& s) {
  if (s.source == Source::kRandom) {
    return synth_test::random_frequencies(static_cast<std::uint64_t>(s.count),
                                          s.first, s.second, kLength);
  }
  std::vector<double> frequencies;
  const double n = static_cast<double>(s.count);
  if (s.source == Source::kLinear) {
    const double d = s.second - s.first;
    for (std::uint32_t k = 0; k < kLength; ++k) {
      const double t = static_cast<double>(k) / n;
      const double p = d * t;
      frequencies.push_back(s.first + p);
    }
    return frequencies;
  }
  const double q = s.second / s.first;
  const double l = mpfr_unary(mpfr_log2, q);
  for (std::uint32_t k = 0; k < kLength; ++k) {
    const double t = static_cast<double>(k) / n;
    const double u = l * t;
    const double e = mpfr_unary(mpfr_exp2, u);
    frequencies.push_back(s.first * e);
  }
  return frequencies;
}

// The streams that start from a phase given in degrees, formed as
// phase_from_degrees defines it: (fmod(degrees, 360) / 360) * 2π.
const double kStartDegrees[] = {0.0, 90.0, 180.0, 270.0, -45.0, 123.456, 720.5};
const char* const kStartNames[] = {"Phase0",    "Phase90",      "Phase180",
                                   "Phase270",  "PhaseMinus45", "Phase123_456",
                                   "Phase720_5"};
constexpr std::uint32_t kStartLength = 9600;

std::string table() {
  std::ostringstream out;
  out << "// SPDX-License-Identifier: MIT\n"
         "// Generated by sample_table.cpp with MPFR; do not edit. "
         "ExactSynth's\n"
         "// samples: {name, frequency, amplitude, rate, change_at,\n"
         "// frequency2, amplitude2 (bits), length, FNV-1a hash of every\n"
         "// sample's bits, {index, bits of the sample}...}.\n"
         "// The streams after the first ones go on with {kind, floats, two\n"
         "// doubles' bits, count}: floats (hashed as 4 bytes each) are the\n"
         "// double samples rounded to float; kRandomFrequencies draws a\n"
         "// frequency per sample (low, span, seed), kLinearSweep and\n"
         "// kExponentialSweep sweep one (start, end, frames), kStartPhase\n"
         "// starts at phase_from_degrees(first).\n";
  MidpointDistance distance;
  std::vector<Rendered> fixed;
  for (const Stream& s : kStreams) {
    fixed.push_back(render(
        synth_test::MpfrReference{s.frequency, s.amplitude, s.rate}, kLength,
        [&s](std::uint32_t k, synth_test::MpfrReference& reference) {
          if (s.change_at != 0 && k == s.change_at) {
            reference.frequency = s.frequency2;
            reference.amplitude = s.amplitude2;
          }
        }));
    std::vector<double> distances;
    for (const double x : fixed.back().wrapped) {
      distances.push_back(distance(x));
    }
    write_stream(out,
                 head_of(s.name, s.frequency, s.amplitude, s.rate, s.change_at,
                         s.frequency2, s.amplitude2, kLength),
                 double_bits(fixed.back().samples), 8, distances, "");
  }
  // The same streams into floats.
  for (std::size_t i = 0; i < std::size(kStreams); ++i) {
    const Stream& s = kStreams[i];
    const std::string name = std::string{s.name} + "Float";
    write_stream(out,
                 head_of(name.c_str(), s.frequency, s.amplitude, s.rate,
                         s.change_at, s.frequency2, s.amplitude2, kLength),
                 float_bits(fixed[i].samples), 4,
                 float_distances(fixed[i].samples), tail_of("kFixed", true));
  }
  const char* const kinds[] = {"kRandomFrequencies", "kLinearSweep",
                               "kExponentialSweep"};
  for (const ArrayStream& s : kArrayStreams) {
    const std::vector<double> frequencies = frequencies_of(s);
    const Rendered rendered =
        render(synth_test::MpfrReference{0.0, s.amplitude, s.rate}, kLength,
               [&](std::uint32_t k, synth_test::MpfrReference& reference) {
                 reference.frequency = clamped(frequencies[k], s.rate);
               });
    const char* kind = kinds[static_cast<int>(s.source)];
    std::vector<double> distances;
    for (const double x : rendered.wrapped) {
      distances.push_back(distance(x));
    }
    write_stream(
        out, head_of(s.name, 0.0, s.amplitude, s.rate, 0, 0.0, 0.0, kLength),
        double_bits(rendered.samples), 8, distances,
        tail_of(kind, false, s.first, s.second, s.count));
    const std::string name = std::string{s.name} + "Float";
    write_stream(
        out,
        head_of(name.c_str(), 0.0, s.amplitude, s.rate, 0, 0.0, 0.0, kLength),
        float_bits(rendered.samples), 4, float_distances(rendered.samples),
        tail_of(kind, true, s.first, s.second, s.count));
  }
  for (std::size_t i = 0; i < std::size(kStartDegrees); ++i) {
    const double degrees = kStartDegrees[i];
    synth_test::MpfrReference reference{1000.0, 0.8, 44100};
    reference.phase = (std::fmod(degrees, 360.0) / 360.0) * 6.283185307179586;
    const Rendered rendered =
        render(reference, kStartLength,
               [](std::uint32_t, synth_test::MpfrReference&) {});
    std::vector<double> distances;
    for (const double x : rendered.wrapped) {
      distances.push_back(distance(x));
    }
    write_stream(
        out,
        head_of(kStartNames[i], 1000.0, 0.8, 44100, 0, 0.0, 0.0, kStartLength),
        double_bits(rendered.samples), 8, distances,
        tail_of("kStartPhase", false, degrees, 0.0, 0));
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string{argv[1]} == "--help") {
    std::printf(
        "usage: synth-sample-table [--check FILE]\n"
        "Writes ExactSynth's table of MPFR-made samples to standard "
        "output,\nor with --check compares it with FILE (exit 1 if they "
        "differ).\n");
    return 0;
  }
  if (argc == 2 && std::string{argv[1]} == "--version") {
    std::printf("synth-sample-table 1\n");
    return 0;
  }
  if (argc == 1) {
    const std::string text = table();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
  }
  if (argc == 3 && std::string{argv[1]} == "--check") {
    std::FILE* file = std::fopen(argv[2], "rb");
    if (file == nullptr) {
      std::fprintf(stderr, "synth-sample-table: cannot read %s\n", argv[2]);
      return 1;
    }
    std::string committed;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      committed.append(buffer, got);
    }
    const bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    if (read_error) {
      std::fprintf(stderr, "synth-sample-table: cannot read %s\n", argv[2]);
      return 1;
    }
    if (committed != table()) {
      std::fprintf(stderr,
                   "synth-sample-table: %s is not the table MPFR gives; "
                   "write it anew with synth-sample-table > %s\n",
                   argv[2], argv[2]);
      return 1;
    }
    std::printf("synth-sample-table: %s matches\n", argv[2]);
    return 0;
  }
  std::fprintf(stderr,
               "synth-sample-table: bad usage\n"
               "Try 'synth-sample-table --help' for more information.\n");
  return 2;
}
