// SPDX-License-Identifier: MIT
// libFuzzer target: drives a Synth and an ExactSynth side by side through a
// sequence of operations decoded from the input and checks the oscillator's
// guarantees on each after every step, aborting on the first one that
// fails. The two take the same phase arithmetic, so their phases must stay
// the same bits throughout.
//
// Input layout (host byte order):
//   u32 sample rate (0 is read as 1), value frequency, value amplitude,
//   then operations, each one opcode byte followed by its operand:
//     0 set_frequency(value)   1 set_amplitude(value)   2 generate()
//     3 generate_buffer(i16 length, taken modulo 4097), or continue_buffer
//       with the same operand when opcode / 5 is odd (8, 18, ...)
//     4 phase = value (the field is public; this reaches every wrap path)
// A value is a tag byte and then, by the tag modulo 4: 0, the 8 raw bytes
// of a double; 1, an i16 in 64ths (small values near the clamp limits);
// 2, a u8 index into a table of edge values; 3, an i32, whole hertz. Raw
// bytes alone almost never land near 1.0 or half a rate, where clamps break.
//
// Where MPFR is linked (SYNTH_FUZZ_HAVE_MPFR), ExactSynth's samples must also
// be amplitude * sin(wrapped phase) with the sine from MPFR: every sample of
// generate() and of blocks up to 256 samples long, and 256 evenly spread
// samples (the last among them) of a longer block, whose every sample is
// already checked against single generate() calls; MPFR costs a microsecond
// a sine, which would otherwise slow the fuzzer down twentyfold. Every phase
// the input sets goes through the correct sine directly, wrapped and, where
// it lies in (-2π, 2π), as it is.
#include <synth/synth.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#if SYNTH_FUZZ_HAVE_MPFR
#include "correct_sine.h"
#include "mpfr_oracle.h"
#endif

namespace {

constexpr double kTwoPi = 6.283185307179586;  // the double nearest 2π
constexpr std::int32_t kMaxBlock = 4096;
constexpr std::size_t kGuard = 64;
// The bits every slot outside the block must keep: a finite double, so
// copying it through a register keeps it exactly.
constexpr std::uint64_t kGuardBits = 0x5A5A5A5A5A5A5A5AULL;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size)
      : data_{data}, size_{size} {}

  template <typename T>
  bool read(T& value) {
    if (size_ < sizeof value) {
      return false;
    }
    std::memcpy(&value, data_, sizeof value);
    data_ += sizeof value;
    size_ -= sizeof value;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Values where the setters and the wrap change behaviour.
double edge_value(std::uint8_t index, std::uint32_t rate) {
  const double limit = static_cast<double>(rate / 2U);
  const double table[] = {
      0.0,
      -0.0,
      1.0,
      std::nextafter(1.0, 2.0),
      std::nextafter(1.0, 0.0),
      limit,
      std::nextafter(limit, HUGE_VAL),
      std::nextafter(limit, 0.0),
      static_cast<double>(rate),
      kTwoPi,
      -kTwoPi,
      std::nextafter(kTwoPi, HUGE_VAL),
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::max(),
  };
  return table[index % (sizeof table / sizeof table[0])];
}

bool read_value(Reader& input, std::uint32_t rate, double& value) {
  std::uint8_t tag = 0;
  if (!input.read(tag)) {
    return false;
  }
  switch (tag % 4U) {
    case 0:
      return input.read(value);
    case 1: {
      std::int16_t sixty_fourths = 0;
      if (!input.read(sixty_fourths)) {
        return false;
      }
      value = static_cast<double>(sixty_fourths) / 64.0;
      return true;
    }
    case 2: {
      std::uint8_t index = 0;
      if (!input.read(index)) {
        return false;
      }
      value = edge_value(index, rate);
      return true;
    }
    default: {
      std::int32_t whole = 0;
      if (!input.read(whole)) {
        return false;
      }
      value = static_cast<double>(whole);
      return true;
    }
  }
}

std::uint64_t bits_of(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "synth-fuzz: check failed: %s\n", what);
    std::abort();
  }
}

// Bit-for-bit equality, with every NaN counted as one value: which payload a
// NaN result carries is left open by IEEE 754 and by the compiler.
bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || bits_of(a) == bits_of(b);
}

bool is_negative_zero(double x) { return x == 0.0 && std::signbit(x); }

// Whether the oscillator's samples are checked against MPFR too.
template <class Oscillator>
constexpr bool kCheckedAgainstMpfr =
    SYNTH_FUZZ_HAVE_MPFR&& std::is_same_v<Oscillator, ExactSynth>;

template <class Oscillator>
double increment_of(const Oscillator& synth) {
  return (synth.frequency * kTwoPi) / static_cast<double>(synth.sample_rate);
}

// A setter stores NaN and -0.0 unchanged and anything else inside
// [0, limit]; a request already inside the range is stored exactly. It
// changes its own field and nothing else.
template <class Oscillator>
void run_setter(Oscillator& synth, void (Oscillator::*setter)(double),
                double Oscillator::*field, double requested, double limit,
                const char* name) {
  const Oscillator before = synth;
  (synth.*setter)(requested);
  const double stored = synth.*field;
  bool in_range = false;
  if (std::isnan(requested)) {
    in_range = std::isnan(stored);
  } else if (is_negative_zero(requested)) {
    in_range = is_negative_zero(stored);
  } else {
    in_range = stored >= 0.0 && stored <= limit;
    if (requested >= 0.0 && requested <= limit) {
      in_range = bits_of(stored) == bits_of(requested);
    }
  }
  if (!in_range) {
    std::fprintf(stderr, "synth-fuzz: %s(%a) stored %a, limit %a\n", name,
                 requested, stored, limit);
  }
  check(in_range, "a setter stored a value out of range");

  Oscillator expected = before;
  expected.*field = stored;
  check(same(expected.frequency, synth.frequency) &&
            same(expected.amplitude, synth.amplitude) &&
            same(expected.phase, synth.phase) &&
            expected.sample_rate == synth.sample_rate,
        "a setter changed another field");
}

#if SYNTH_FUZZ_HAVE_MPFR
// The correct sine of a phase in its domain is MPFR's, bit for bit.
void check_correct_sine(double phase) {
  const double expected = synth_test::mpfr_sin(phase);
  const double actual = synth_detail::correctly_rounded_sin(phase);
  if (!same(expected, actual)) {
    std::fprintf(stderr,
                 "synth-fuzz: sin(%a) [0x%016llx]: MPFR 0x%016llx, got "
                 "0x%016llx\n",
                 phase, static_cast<unsigned long long>(bits_of(phase)),
                 static_cast<unsigned long long>(bits_of(expected)),
                 static_cast<unsigned long long>(bits_of(actual)));
  }
  check(same(expected, actual), "the correct sine differs from MPFR");
}
#endif

// amplitude * MPFR's sine of the wrapped phase, where that is checked.
template <class Oscillator>
void check_against_mpfr(double phase_before, double amplitude, double sample) {
#if SYNTH_FUZZ_HAVE_MPFR
  if constexpr (kCheckedAgainstMpfr<Oscillator>) {
    check(
        same(synth_test::mpfr_sin(std::fmod(phase_before, kTwoPi)) * amplitude,
             sample),
        "a sample is not amplitude * MPFR's sine of its phase");
  }
#else
  static_cast<void>(phase_before);
  static_cast<void>(amplitude);
  static_cast<void>(sample);
#endif
}

template <class Oscillator>
void check_sample(const Oscillator& synth, double sample) {
  if (std::isfinite(sample)) {
    check(std::fabs(sample) <= std::fabs(synth.amplitude),
          "a sample exceeds the amplitude");
  }
}

template <class Oscillator>
void check_phase_after_step(double phase_before, const Oscillator& synth) {
  const double increment = increment_of(synth);
  if (std::isfinite(phase_before) && std::isfinite(increment)) {
    check(std::fabs(synth.phase) <= kTwoPi + std::fabs(increment),
          "the phase exceeds one turn plus an increment");
  }
}

// A block from generate_buffer (restarting) or continue_buffer (continuing).
template <class Oscillator>
void run_block(Oscillator& synth, std::int32_t length, bool continuing) {
  static double buffer[kGuard + kMaxBlock + kGuard];
  for (double& slot : buffer) {
    std::memcpy(&slot, &kGuardBits, sizeof slot);
  }
  double* const block = buffer + kGuard;

  // What the block must hold: that many single calls, from phase 0.0 or
  // from where the phase is.
  Oscillator expected = synth;
  if (continuing) {
    synth.continue_buffer(block, length);
  } else {
    expected.phase = 0.0;
    synth.generate_buffer(block, length);
  }

  const std::size_t written =
      length > 0 ? static_cast<std::size_t>(length) : 0U;
  for (std::size_t i = 0; i < kGuard + kMaxBlock + kGuard; ++i) {
    if (i < kGuard || i >= kGuard + written) {
      check(bits_of(buffer[i]) == kGuardBits,
            "a slot outside the block changed");
    }
  }
  if (written == 0) {
    check(bits_of(synth.phase) == bits_of(expected.phase),
          "an empty block moved the phase");
    return;
  }

  if (!continuing && std::isfinite(synth.amplitude)) {
    check(block[0] == 0.0, "a block does not start with a zero");
  }
  const std::size_t stride = written <= 256 ? 1 : (written + 255) / 256;
  for (std::size_t k = 0; k < written; ++k) {
    const double before = expected.phase;
    const double amplitude = expected.amplitude;
    const double sample = expected.generate();
    check(same(sample, block[k]),
          "a block differs from single generate() calls");
    if (k % stride == 0 || k + 1 == written) {
      check_against_mpfr<Oscillator>(before, amplitude, block[k]);
    }
    check_sample(synth, block[k]);
    check_phase_after_step(before, expected);
  }
  check(same(expected.phase, synth.phase),
        "a block leaves the phase elsewhere than single calls do");
}

// One operation, already decoded, on one oscillator.
template <class Oscillator>
void run_operation(Oscillator& synth, std::uint8_t opcode, double value,
                   std::int16_t length) {
  const double limit = static_cast<double>(synth.sample_rate / 2U);
  switch (opcode % 5U) {
    case 0:
      run_setter(synth, &Oscillator::set_frequency, &Oscillator::frequency,
                 value, limit, "set_frequency");
      break;
    case 1:
      run_setter(synth, &Oscillator::set_amplitude, &Oscillator::amplitude,
                 value, 1.0, "set_amplitude");
      break;
    case 2: {
      const double before = synth.phase;
      const double scale = synth.amplitude;
      const double sample = synth.generate();
      check_against_mpfr<Oscillator>(before, scale, sample);
      check_sample(synth, sample);
      check_phase_after_step(before, synth);
      break;
    }
    case 3:
      run_block(synth, length % (kMaxBlock + 1), (opcode / 5U) % 2U == 1U);
      break;
    default:
      synth.phase = value;
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Reader input{data, size};
  std::uint32_t rate = 0;
  double frequency = 0.0;
  double amplitude = 0.0;
  if (!input.read(rate)) {
    return 0;
  }
  if (rate == 0) {
    rate = 1;  // the oscillator requires a non-zero rate
  }
  if (!read_value(input, rate, frequency) ||
      !read_value(input, rate, amplitude)) {
    return 0;
  }

  Synth synth{frequency, amplitude, rate};
  ExactSynth exact{frequency, amplitude, rate};
  check(same(synth.frequency, frequency) && same(synth.amplitude, amplitude) &&
            bits_of(synth.phase) == bits_of(0.0) &&
            same(exact.frequency, frequency) &&
            same(exact.amplitude, amplitude) &&
            bits_of(exact.phase) == bits_of(0.0),
        "creation changed its values");

  std::uint8_t opcode = 0;
  while (input.read(opcode)) {
    double value = 0.0;
    std::int16_t length = 0;
    const unsigned operation = opcode % 5U;
    if (operation == 3) {
      if (!input.read(length)) {
        return 0;
      }
    } else if (operation != 2 && !read_value(input, rate, value)) {
      return 0;
    }
    run_operation(synth, opcode, value, length);
    run_operation(exact, opcode, value, length);
    check(same(synth.phase, exact.phase) &&
              same(synth.frequency, exact.frequency) &&
              same(synth.amplitude, exact.amplitude),
          "Synth and ExactSynth disagree on the phase or the settings");
#if SYNTH_FUZZ_HAVE_MPFR
    if (operation == 4) {
      // fmod leaves a NaN, gives NaN for ±infinity and otherwise lands in
      // (-2π, 2π); a phase already there is passed as it is too.
      check_correct_sine(std::fmod(value, kTwoPi));
      if (std::isnan(value) || std::fabs(value) <= kTwoPi) {
        check_correct_sine(value);
      }
    }
#endif
  }
  return 0;
}
