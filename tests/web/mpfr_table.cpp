// SPDX-License-Identifier: MIT
// Writes tests/web/synth_table.json: what synth.wasm, through synth.js and
// the page's AudioWorklet, must produce, computed without the library.
//
// The oscillator is followed step by step as synth.h defines it, in plain
// double arithmetic (the phase's fmod, product, quotient and sum, each
// rounded to double; compiled without contraction), with every sine taken
// from MPFR's mpfr_sin rounded to nearest double: the correctly rounded sine
// that the wasm build uses. A NaN is written as 0x7ff8000000000000, whatever
// its sign and payload, since those differ between machines.
//
// Built with the tests where MPFR and OpenSSL are there (Debian libmpfr-dev
// and libssl-dev), as synth-mpfr-table; the test tables.synth_table.json
// writes the table anew and compares it with the committed one. To write it:
//   synth-mpfr-table > tests/web/synth_table.json
// or by hand, from the project's root:
//   c++ -std=c++17 -O2 -ffp-contract=off -Itests -o mpfr_table
//       tests/web/mpfr_table.cpp -lmpfr -lgmp -lcrypto   (one line)
#include <mpfr.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mpfr_oracle.h"
#include "random.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;  // 0x401921FB54442D18
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// sin(x) rounded to the nearest double, subnormal results included.
std::uint64_t bits(double x) {
  if (std::isnan(x)) {
    return 0x7ff8000000000000U;
  }
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

std::string hex(double x) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, bits(x));
  return text;
}

std::string hex(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  if (std::isnan(x)) {
    b = 0x7fc00000U;
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08" PRIx32, b);
  return text;
}

// SHA-256 of little-endian bytes, as hex.
std::string sha256(const std::vector<unsigned char>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(),
             nullptr);
  std::string text;
  for (unsigned int k = 0; k < length; ++k) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[k]);
    text += pair;
  }
  return text;
}

template <typename Word>
void append_le(std::vector<unsigned char>& bytes, Word word) {
  for (unsigned k = 0; k < sizeof word; ++k) {
    bytes.push_back(static_cast<unsigned char>(word >> (8 * k)));
  }
}

// The oscillator, step by step.
struct Reference {
  double frequency;
  double amplitude;
  std::uint32_t sample_rate;
  double phase = 0.0;

  void set_frequency(double requested) {
    const double limit = static_cast<double>(sample_rate / 2U);
    if (requested < 0.0) {
      frequency = 0.0;
    } else if (requested > limit) {
      frequency = limit;
    } else {
      frequency = requested;
    }
  }

  void set_amplitude(double requested) {
    if (requested < 0.0) {
      amplitude = 0.0;
    } else if (requested > 1.0) {
      amplitude = 1.0;
    } else {
      amplitude = requested;
    }
  }

  double generate() {
    phase = std::fmod(phase, kTwoPi);
    const double sample = synth_test::mpfr_sin(phase) * amplitude;
    const double product = frequency * kTwoPi;
    const double increment = product / static_cast<double>(sample_rate);
    phase = phase + increment;
    return sample;
  }
};

// The steps of a script; each writes the state after it.
enum class Op {
  generate,
  generate_buffer,
  continue_buffer,
  set_frequency,
  set_amplitude,
  phase,
  sample_rate
};

struct Step {
  Op op;
  double value;  // a length or count for the generating steps
};

struct Script {
  const char* name;
  double frequency;
  double amplitude;
  std::uint32_t rate;
  std::vector<Step> steps;
};

// Blocks longer than this are written as the SHA-256 of their doubles.
constexpr int kListedSamples = 1024;

void write_samples(const std::vector<double>& samples) {
  if (samples.size() <= kListedSamples) {
    std::printf(", \"samples\": \"");
    for (double s : samples) {
      std::printf("%s", hex(s).c_str());
    }
    std::printf("\"");
  } else {
    std::vector<unsigned char> bytes;
    for (double s : samples) {
      append_le(bytes, bits(s));
    }
    std::printf(", \"sha256\": \"%s\"", sha256(bytes).c_str());
  }
}

void write_script(const Script& script, bool last) {
  Reference synth{script.frequency, script.amplitude, script.rate};
  std::printf(
      "    {\"name\": \"%s\", \"frequency\": \"%s\", \"amplitude\": \"%s\", "
      "\"rate\": %" PRIu32 ", \"steps\": [\n",
      script.name, hex(script.frequency).c_str(), hex(script.amplitude).c_str(),
      script.rate);
  for (std::size_t i = 0; i < script.steps.size(); ++i) {
    const Step& step = script.steps[i];
    std::vector<double> samples;
    const char* name = "";
    switch (step.op) {
      case Op::generate:
        name = "generate";
        for (int k = 0; k < static_cast<int>(step.value); ++k) {
          samples.push_back(synth.generate());
        }
        break;
      case Op::generate_buffer:
        name = "generateBuffer";
        synth.phase = 0.0;
        [[fallthrough]];
      case Op::continue_buffer:
        if (step.op == Op::continue_buffer) {
          name = "continueBuffer";
        }
        for (int k = 0; k < static_cast<int>(step.value); ++k) {
          samples.push_back(synth.generate());
        }
        break;
      case Op::set_frequency:
        name = "setFrequency";
        synth.set_frequency(step.value);
        break;
      case Op::set_amplitude:
        name = "setAmplitude";
        synth.set_amplitude(step.value);
        break;
      case Op::phase:
        name = "phase";
        synth.phase = step.value;
        break;
      case Op::sample_rate:
        name = "sampleRate";
        synth.sample_rate = static_cast<std::uint32_t>(step.value);
        break;
    }
    const bool counted =
        step.op == Op::generate || step.op == Op::generate_buffer ||
        step.op == Op::continue_buffer || step.op == Op::sample_rate;
    if (counted) {
      std::printf("      {\"op\": \"%s\", \"count\": %d", name,
                  static_cast<int>(step.value));
    } else {
      std::printf("      {\"op\": \"%s\", \"value\": \"%s\"", name,
                  hex(step.value).c_str());
    }
    if (step.op == Op::generate || step.op == Op::generate_buffer ||
        step.op == Op::continue_buffer) {
      write_samples(samples);
    }
    std::printf(", \"state\": [\"%s\", \"%s\", %" PRIu32 ", \"%s\"]}%s\n",
                hex(synth.frequency).c_str(), hex(synth.amplitude).c_str(),
                synth.sample_rate, hex(synth.phase).c_str(),
                i + 1 < script.steps.size() ? "," : "");
  }
  std::printf("    ]}%s\n", last ? "" : ",");
}

// The worklet's stream (web/tone-stream.js): the oscillator created with the
// settings and then given them through the setters, each frame rounded to
// float32 after its fade and glide as docs/tone-stream.md defines them (the
// fade of a tone of fixed length at most half of it, rounded down);
// `stop_at` frames, if not negative, is where stop() comes.
struct Change {
  bool amplitude;  // else the frequency
  double frame;    // a multiple of the 128-frame block
  double value;
};

struct Tone {
  double frequency;
  double amplitude;
  std::uint32_t rate;
  double fade;     // frames, as asked for
  double total;    // frames, or infinity
  double stop_at;  // frames, a multiple of the 128-frame block, or -1
  int frames;      // how many to render
  std::vector<Change> changes = {};
};

std::vector<float> tone_samples(const Tone& asked) {
  Tone tone = asked;
  tone.fade = std::min(tone.fade, std::floor(tone.total / 2.0));
  Reference synth{tone.frequency, tone.amplitude, tone.rate};
  synth.set_frequency(tone.frequency);
  synth.set_amplitude(tone.amplitude);
  // The gain's glide: from `from` at frame `start` to `to` over the fade.
  double to = synth.amplitude;
  double from = to;
  double start = -kInf;
  const auto gain = [&](double n) {
    return n - start < tone.fade
               ? from + (to - from) * ((n - start) / tone.fade)
               : to;
  };
  synth.amplitude = 1.0;
  double end = tone.total;
  std::vector<float> out;
  for (int n = 0; n < tone.frames; ++n) {
    const double frame = static_cast<double>(n);
    for (const Change& change : tone.changes) {
      if (change.frame != frame) {
        continue;
      }
      if (change.amplitude) {
        from = gain(frame);
        to = std::clamp(change.value, 0.0, 1.0);
        start = frame;
      } else {
        synth.set_frequency(change.value);
      }
    }
    if (frame == tone.stop_at) {
      // As synth-play stops: frame n keeps its gain, frame n + fade is the
      // last, at zero; without a fade the tone ends at n.
      end = std::min(end, frame + (tone.fade > 0.0 ? tone.fade + 1.0 : 0.0));
    }
    const double sample = synth.generate() * gain(frame);
    const double distance = std::min(frame, end - 1.0 - frame);
    if (distance < 0.0) {
      out.push_back(0.0F);
    } else if (distance < tone.fade) {
      out.push_back(static_cast<float>(sample * (distance / tone.fade)));
    } else {
      out.push_back(static_cast<float>(sample));
    }
  }
  return out;
}

void write_tone(const Tone& tone, bool last) {
  std::printf(
      "    {\"frequency\": \"%s\", \"amplitude\": \"%s\", \"rate\": %" PRIu32
      ", \"fadeFrames\": %.0f, \"totalFrames\": %s, \"stopAt\": %s, "
      "\"frames\": %d, \"changes\": [",
      hex(tone.frequency).c_str(), hex(tone.amplitude).c_str(), tone.rate,
      tone.fade,
      std::isinf(tone.total)
          ? "null"
          : std::to_string(static_cast<int>(tone.total)).c_str(),
      tone.stop_at < 0 ? "null"
                       : std::to_string(static_cast<int>(tone.stop_at)).c_str(),
      tone.frames);
  for (std::size_t k = 0; k < tone.changes.size(); ++k) {
    const Change& change = tone.changes[k];
    std::printf("%s{\"frame\": %.0f, \"%s\": \"%s\"}", k == 0 ? "" : ", ",
                change.frame, change.amplitude ? "amplitude" : "frequency",
                hex(change.value).c_str());
  }
  std::printf("], \"samples\": \"");
  for (float s : tone_samples(tone)) {
    std::printf("%s", hex(s).c_str());
  }
  std::printf("\"}%s\n", last ? "" : ",");
}

// The page's offline render: `seconds` at `rate`, the fade in milliseconds
// turned into frames as the page does (Math.round of ms * rate / 1000).
struct Offline {
  double seconds;
  double frequency;
  double amplitude;
  std::uint32_t rate;
  double fade_ms;
};

void write_offline(const Offline& offline, bool last) {
  const double rate = static_cast<double>(offline.rate);
  const int frames = static_cast<int>(std::round(offline.seconds * rate));
  const double fade = std::round(offline.fade_ms * rate / 1000.0);
  const Tone tone{offline.frequency,
                  offline.amplitude,
                  offline.rate,
                  fade,
                  static_cast<double>(frames),
                  -1.0,
                  frames};
  std::vector<unsigned char> bytes;
  for (float s : tone_samples(tone)) {
    std::uint32_t b;
    std::memcpy(&b, &s, sizeof b);
    append_le(bytes, b);
  }
  std::printf(
      "    {\"query\": \"offline=%g&frequency=%g&amplitude=%g&rate=%" PRIu32
      "&fade=%g\", \"frames\": %d, \"sha256\": \"%s\"}%s\n",
      offline.seconds, offline.frequency, offline.amplitude, offline.rate,
      offline.fade_ms, frames, sha256(bytes).c_str(), last ? "" : ",");
}

void write_setters(std::uint32_t rate, bool last) {
  const double half = static_cast<double>(rate / 2U);
  const std::vector<double> frequencies = {
      -1.0,       -0.0,  0.0,  5e-324, 1.0, half, std::nextafter(half, kInf),
      half + 0.5, 1e300, kInf, -kInf,  kNaN};
  const std::vector<double> amplitudes = {
      -1.0, -5e-324, -0.0,  0.0, 0.5, 1.0, std::nextafter(1.0, 2.0),
      1.5,  kInf,    -kInf, kNaN};
  Reference synth{0.0, 0.0, rate};
  std::printf("    {\"rate\": %" PRIu32 ", \"frequency\": [", rate);
  for (std::size_t k = 0; k < frequencies.size(); ++k) {
    synth.set_frequency(frequencies[k]);
    std::printf("%s[\"%s\", \"%s\"]", k ? ", " : "",
                hex(frequencies[k]).c_str(), hex(synth.frequency).c_str());
  }
  std::printf("],\n     \"amplitude\": [");
  for (std::size_t k = 0; k < amplitudes.size(); ++k) {
    synth.set_amplitude(amplitudes[k]);
    std::printf("%s[\"%s\", \"%s\"]", k ? ", " : "", hex(amplitudes[k]).c_str(),
                hex(synth.amplitude).c_str());
  }
  std::printf("]}%s\n", last ? "" : ",");
}

// The streams of the newer calls: float blocks, a frequency per sample,
// the sweeps and start phases from degrees. Each writes its values as hex
// (`name`: a string of patterns) up to kListedSamples of them (or when
// `listed`), or as
// `name`Sha256, the SHA-256 of their little-endian bytes.
void write_values(const char* name, const std::vector<double>& values,
                  bool listed = false) {
  if (listed || values.size() <= kListedSamples) {
    std::printf(", \"%s\": \"", name);
    for (double v : values) {
      std::printf("%s", hex(v).c_str());
    }
    std::printf("\"");
  } else {
    std::vector<unsigned char> bytes;
    for (double v : values) {
      append_le(bytes, bits(v));
    }
    std::printf(", \"%sSha256\": \"%s\"", name, sha256(bytes).c_str());
  }
}

// Each double rounded to the nearest float, as the float blocks define it.
void write_floats(const char* name, const std::vector<double>& values) {
  std::vector<float> floats(values.size());
  std::transform(values.begin(), values.end(), floats.begin(),
                 [](double v) { return static_cast<float>(v); });
  if (floats.size() <= kListedSamples) {
    std::printf(", \"%s\": \"", name);
    for (float f : floats) {
      std::printf("%s", hex(f).c_str());
    }
    std::printf("\"");
  } else {
    std::vector<unsigned char> bytes;
    for (float f : floats) {
      std::uint32_t b;
      std::memcpy(&b, &f, sizeof b);
      append_le(bytes, b);
    }
    std::printf(", \"%sSha256\": \"%s\"", name, sha256(bytes).c_str());
  }
}

// mpfr_log2 and mpfr_exp2 at 53 bits, rounded to nearest: the correctly
// rounded functions of the exponential sweep (its values are normal
// doubles).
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

// Frames first .. first + length - 1 of a sweep over `frames` frames, by
// the sweeps' formulas: t = k / frames; linear: start + (end - start) * t;
// exponential: start * exp2(log2(end / start) * t), one rounding each.
std::vector<double> sweep(bool exponential, double start, double end,
                          double frames, double first, int length) {
  std::vector<double> frequencies;
  const double d = end - start;
  const double l = exponential ? mpfr_unary(mpfr_log2, end / start) : 0.0;
  for (int i = 0; i < length; ++i) {
    const double t = (first + static_cast<double>(i)) / frames;
    if (exponential) {
      const double u = l * t;
      frequencies.push_back(start * mpfr_unary(mpfr_exp2, u));
    } else {
      const double p = d * t;
      frequencies.push_back(start + p);
    }
  }
  return frequencies;
}

// The oscillator's samples with frequencies[k] set before sample k.
std::vector<double> per_sample(Reference synth,
                               const std::vector<double>& frequencies) {
  std::vector<double> samples;
  for (double f : frequencies) {
    synth.set_frequency(f);
    samples.push_back(synth.generate());
  }
  return samples;
}

enum class Kind { floats, frequencies, linear_sweep, exponential_sweep, phase };

struct NewStream {
  const char* name;
  Kind kind;
  double frequency;  // floats, phase: the tone's; sweeps: start
  double amplitude;
  std::uint32_t rate;
  double value;   // phase: degrees; sweeps: end; frequencies: the seed
  double frames;  // sweeps: the duration; floats, phase: the length
  double first;   // sweeps
  int length;     // sweeps, frequencies
};

void write_stream(const NewStream& s, bool last) {
  static const char* const kKinds[] = {"floats", "frequencies", "linearSweep",
                                       "exponentialSweep", "phase"};
  std::printf(
      "    {\"name\": \"%s\", \"kind\": \"%s\", \"amplitude\": \"%s\", "
      "\"rate\": %" PRIu32,
      s.name, kKinds[static_cast<int>(s.kind)], hex(s.amplitude).c_str(),
      s.rate);
  switch (s.kind) {
    case Kind::floats: {
      // Rendered by the test in blocks of several lengths into a
      // Float32Array: generateBuffer first, then continueBuffer.
      Reference synth{s.frequency, s.amplitude, s.rate};
      std::vector<double> samples;
      for (int k = 0; k < static_cast<int>(s.frames); ++k) {
        samples.push_back(synth.generate());
      }
      std::printf(", \"frequency\": \"%s\", \"count\": %d",
                  hex(s.frequency).c_str(), static_cast<int>(s.frames));
      write_floats("floats", samples);
      break;
    }
    case Kind::frequencies: {
      // Random frequencies from -2000 to 30000 Hz, some of them clamped.
      synth_test::Random random{static_cast<std::uint64_t>(s.value)};
      std::vector<double> frequencies;
      for (int k = 0; k < s.length; ++k) {
        frequencies.push_back(-2000.0 + 32768.0 * random.unit());
      }
      const std::vector<double> samples =
          per_sample(Reference{0.0, s.amplitude, s.rate}, frequencies);
      // Listed whatever their number: the test renders with them.
      write_values("frequencies", frequencies, true);
      write_values("doubles", samples);
      write_floats("floats", samples);
      break;
    }
    case Kind::linear_sweep:
    case Kind::exponential_sweep: {
      const std::vector<double> frequencies =
          sweep(s.kind == Kind::exponential_sweep, s.frequency, s.value,
                s.frames, s.first, s.length);
      const std::vector<double> samples =
          per_sample(Reference{0.0, s.amplitude, s.rate}, frequencies);
      std::printf(
          ", \"start\": \"%s\", \"end\": \"%s\", \"frames\": %.0f, "
          "\"first\": %.0f, \"length\": %d",
          hex(s.frequency).c_str(), hex(s.value).c_str(), s.frames, s.first,
          s.length);
      write_values("sweep", frequencies);
      write_values("doubles", samples);
      write_floats("floats", samples);
      break;
    }
    case Kind::phase: {
      // phase_from_degrees: (fmod(degrees, 360) / 360) * 2π.
      Reference synth{s.frequency, s.amplitude, s.rate};
      synth.phase = (std::fmod(s.value, 360.0) / 360.0) * kTwoPi;
      std::printf(
          ", \"frequency\": \"%s\", \"degrees\": \"%s\", "
          "\"phase\": \"%s\"",
          hex(s.frequency).c_str(), hex(s.value).c_str(),
          hex(synth.phase).c_str());
      std::vector<double> samples;
      for (int k = 0; k < static_cast<int>(s.frames); ++k) {
        samples.push_back(synth.generate());
      }
      write_values("doubles", samples);
      break;
    }
  }
  std::printf("}%s\n", last ? "" : ",");
}

template <typename Item, typename Writer>
void write_all(const std::vector<Item>& items, Writer write) {
  for (std::size_t k = 0; k < items.size(); ++k) {
    write(items[k], k + 1 == items.size());
  }
}

}  // namespace

int main() {
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);

  using O = Op;
  const std::vector<Script> scripts = {
      // The demo's blocks, then a stream of every kind of call; 4100 and
      // 5000 cross synth.js's 4096-sample scratch block.
      {"440 Hz at 48000, blocks and a stream",
       440.0,
       0.5,
       48000,
       {{O::generate_buffer, 32},
        {O::generate_buffer, 32},
        {O::generate, 3},
        {O::continue_buffer, 1},
        {O::continue_buffer, 7},
        {O::continue_buffer, 0},
        {O::continue_buffer, 128},
        {O::generate, 2},
        {O::continue_buffer, 500},
        {O::continue_buffer, 4100},
        {O::generate_buffer, 0},
        {O::continue_buffer, 600},
        {O::generate_buffer, 5000},
        {O::continue_buffer, 100000}}},
      // Setters between blocks, clamped values, the phase written from outside.
      {"1000 Hz at 44100 with changes between blocks",
       1000.0,
       0.25,
       44100,
       {{O::continue_buffer, 300},
        {O::set_frequency, 30000.0},
        {O::continue_buffer, 200},
        {O::set_frequency, 1234.5678},
        {O::set_amplitude, 1.5},
        {O::continue_buffer, 300},
        {O::set_amplitude, 0.8},
        {O::generate, 5},
        {O::phase, 100.0},
        {O::continue_buffer, 50},
        {O::phase, -7.0},
        {O::continue_buffer, 50},
        {O::set_frequency, -3.0},
        {O::continue_buffer, 5},
        {O::set_frequency, 99.9},
        {O::sample_rate, 8000},
        {O::continue_buffer, 200}}},
      // Created unclamped; an odd rate, whose limit drops the half.
      {"unclamped creation and an odd rate",
       30000.0,
       2.0,
       11,
       {{O::generate_buffer, 40},
        {O::set_frequency, 5.5},
        {O::set_amplitude, 2.0},
        {O::continue_buffer, 40}}},
      {"near half the rate",
       23999.0,
       1.0,
       48000,
       {{O::generate_buffer, 1000}, {O::continue_buffer, 3000}}},
      // Frequency 0 freezes the phase; NaN makes every later sample NaN;
      // an amplitude of -0 gives a first sample of -0.
      {"frequency 0, NaN and -0",
       0.0,
       0.3,
       48000,
       {{O::generate_buffer, 8},
        {O::set_frequency, 100.0},
        {O::continue_buffer, 8},
        {O::set_frequency, 0.0},
        {O::continue_buffer, 8},
        {O::set_frequency, kNaN},
        {O::generate_buffer, 4},
        {O::set_frequency, 100.0},
        {O::set_amplitude, -0.0},
        {O::generate_buffer, 4},
        {O::set_amplitude, kNaN},
        {O::continue_buffer, 4}}},
  };

  const double kNever = -1.0;
  const std::vector<Tone> tones = {
      // A tone of fixed length with short ramps, the last block partly past it.
      {440.0, 0.5, 48000, 48.0, 600.0, kNever, 640},
      // Fades longer than half the tone, cut to half of it rounded down: 300
      // frames of 600, 300 of 601, and one stopped before its end.
      {440.0, 0.5, 48000, 400.0, 600.0, kNever, 640},
      {1000.0, 0.75, 44100, 301.0, 601.0, kNever, 640},
      {440.0, 0.5, 48000, 400.0, 600.0, 128.0, 640},
      // Without a fade: the stream rounded to float, then silence.
      {440.0, 0.5, 48000, 0.0, 300.0, kNever, 384},
      // Stopped after three blocks; settings clamped by the setters.
      {30000.0, 1.5, 44100, 100.0, kInf, 384.0, 640},
      // Stopped during the fade in.
      {1000.0, 0.25, 48000, 300.0, kInf, 128.0, 512},
      // Amplitude changes glide over the fade's length (300 frames): one
      // taken during the fade in, a second before the first has ended (from
      // the gain reached), a clamped one after it, and one with no fade,
      // which holds at once.
      {1000.0,
       0.25,
       48000,
       300.0,
       kInf,
       1280.0,
       1664,
       {{true, 128.0, 0.75}, {true, 384.0, 0.125}, {true, 896.0, 7.0}}},
      {440.0, 0.5, 48000, 0.0, kInf, kNever, 384, {{true, 256.0, 0.2}}},
      // Frequency changes keep the phase: the stream goes on from the phase
      // reached, at the new step, also while the gain glides.
      {440.0,
       0.5,
       44100,
       441.0,
       kInf,
       kNever,
       1536,
       {{false, 512.0, 3000.0},
        {true, 640.0, 0.9},
        {false, 768.0, 30000.0},
        {false, 1024.0, 55.5}}},
  };

  const std::vector<Offline> offline = {
      {2.0, 440.0, 0.5, 48000, 0.0},
      {2.0, 440.0, 0.5, 48000, 10.0},
      // A fade longer than half the tone: 5 s over 0.01 s, cut to 240 frames.
      {0.01, 440.0, 0.5, 48000, 5000.0},
      {2.0, 1000.0, 0.25, 44100, 0.0},
  };

  std::printf(
      "{\n  \"about\": \"Made by tests/web/mpfr_table.cpp with MPFR's "
      "correctly rounded sine; "
      "doubles and floats as hex bit patterns.\",\n");
  std::printf("  \"setters\": [\n");
  write_all(std::vector<std::uint32_t>{48000, 44100, 11, 1, 4294967295U},
            write_setters);
  std::printf("  ],\n  \"scripts\": [\n");
  write_all(scripts, write_script);
  std::printf("  ],\n  \"tones\": [\n");
  write_all(tones, write_tone);
  using K = Kind;
  const std::vector<NewStream> streams = {
      // Float blocks: 5000 crosses synth.js's 4096-sample scratch block.
      {"440 Hz into floats", K::floats, 440.0, 0.5, 48000, 0.0, 5000, 0, 0},
      {"near half the rate into floats", K::floats, 23999.9, 0.7, 48000, 0.0,
       700, 0, 0},
      {"random frequencies, some clamped", K::frequencies, 0.0, 0.6, 48000, 7.0,
       600, 0, 600},
      {"random frequencies across the scratch block", K::frequencies, 0.0, 0.8,
       44100, 8.0, 0, 0, 4200},
      {"linear sweep up", K::linear_sweep, 20.0, 0.5, 48000, 20000.0, 6000, 0,
       6000},
      {"linear sweep down, a piece from frame 1000", K::linear_sweep, 15000.0,
       0.7, 44100, 30.0, 4000, 1000, 300},
      {"exponential sweep up", K::exponential_sweep, 20.0, 0.5, 48000, 20000.0,
       6000, 0, 6000},
      {"exponential sweep past half the rate, a piece", K::exponential_sweep,
       1000.0, 0.9, 48000, 40000.0, 9600, 8000, 900},
      {"exponential sweep down", K::exponential_sweep, 18000.0, 0.3, 44100,
       25.0, 800, 0, 800},
      {"phase 0 degrees", K::phase, 1000.0, 0.8, 44100, 0.0, 256, 0, 0},
      {"phase 90 degrees", K::phase, 1000.0, 0.8, 44100, 90.0, 256, 0, 0},
      {"phase 180 degrees", K::phase, 1000.0, 0.8, 44100, 180.0, 256, 0, 0},
      {"phase 270 degrees", K::phase, 1000.0, 0.8, 44100, 270.0, 256, 0, 0},
      {"phase -45 degrees", K::phase, 1000.0, 0.8, 44100, -45.0, 256, 0, 0},
      {"phase 123.456 degrees", K::phase, 1000.0, 0.8, 44100, 123.456, 256, 0,
       0},
      {"phase 720.5 degrees", K::phase, 1000.0, 0.8, 44100, 720.5, 256, 0, 0},
  };
  std::printf("  ],\n  \"offline\": [\n");
  write_all(offline, write_offline);
  std::printf("  ],\n  \"streams\": [\n");
  write_all(streams, write_stream);
  std::printf("  ]\n}\n");
  return 0;
}
