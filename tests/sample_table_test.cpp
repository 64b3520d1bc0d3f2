// SPDX-License-Identifier: MIT
// ExactSynth's samples against a committed table of their bits.
//
// With the correctly rounded sine every sample is defined to the last bit
// (the phase arithmetic is exact IEEE double, the sine correctly rounded, the
// product rounded once), so every target must render the same streams. The
// table was computed apart from this code, by sample_table.cpp with MPFR and
// plain double arithmetic: a hash of all 96000 samples of each stream and
// some samples in full. The test needs no MPFR, so it runs on every target,
// also where the target has no MPFR.
//
// Besides the streams of fixed settings, the table has the same streams
// rendered into floats (each the double sample rounded to float), streams
// with a frequency per sample (random ones, some out of range, and linear and
// exponential sweeps, whose frequencies the test takes from linear_sweep and
// exponential_sweep, so the table checks those bit for bit too: the generator
// computes them by their formulas, with MPFR's exp2 and log2), and streams
// that start from phase_from_degrees.
#include <gtest/gtest.h>
#include <synth/synth.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "sample_table_frequencies.h"
#include "test_support.h"

namespace {

struct Sample {
  std::uint32_t index;
  std::uint64_t bits;
};

// What the streams after the first ones render (the fields after the
// samples); the first ones leave them at their defaults.
enum class SampleKind {
  kFixed,              // the settings as given, changed at change_at
  kRandomFrequencies,  // first: low, second: span, count: seed
  kLinearSweep,        // first: start, second: end, count: frames
  kExponentialSweep,   // the same
  kStartPhase,         // first: degrees, for phase_from_degrees
};

struct SampleStream {
  std::string name;
  std::uint64_t frequency_bits;
  std::uint64_t amplitude_bits;
  std::uint32_t rate;
  std::uint32_t change_at;  // 0: no change
  std::uint64_t frequency2_bits;
  std::uint64_t amplitude2_bits;
  std::uint32_t length;
  std::uint64_t hash;
  std::vector<Sample> samples;
  SampleKind kind = SampleKind::kFixed;
  bool floats = false;  // the samples' bits are floats', hashed as 4 bytes
  std::uint64_t first_bits = 0;
  std::uint64_t second_bits = 0;
  std::int64_t count = 0;
};

void PrintTo(const SampleStream& stream, std::ostream* os) {
  *os << stream.name;
}

const SampleStream kStreams[] = {
#include "sample_table.inc"
};

using synth_test::bits_of;
using synth_test::from_bits;
using synth_test::param_name;

// The table's hash: FNV-1a over each sample's bytes (8 of a double, 4 of a
// float), least significant first.
std::uint64_t hash_of(const std::vector<std::uint64_t>& bits, unsigned bytes) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const std::uint64_t b : bits) {
    for (unsigned byte = 0; byte < bytes; ++byte) {
      hash ^= (b >> (8U * byte)) & 0xFFU;
      hash *= 0x100000001B3ULL;
    }
  }
  return hash;
}

std::vector<std::uint64_t> bits_of_all(const std::vector<double>& samples) {
  std::vector<std::uint64_t> bits;
  for (const double sample : samples) {
    bits.push_back(bits_of(sample));
  }
  return bits;
}

std::vector<std::uint64_t> bits_of_all(const std::vector<float>& samples) {
  std::vector<std::uint64_t> bits;
  for (const float sample : samples) {
    std::uint32_t b = 0;
    std::memcpy(&b, &sample, sizeof b);
    bits.push_back(b);
  }
  return bits;
}

// A whole stream against the table: the samples kept in full first, which
// name the first index that differs, then the hash of all.
void expect_table(const SampleStream& table,
                  const std::vector<std::uint64_t>& stream) {
  ASSERT_EQ(table.length, stream.size());
  for (const Sample& sample : table.samples) {
    const std::uint64_t actual = stream[sample.index];
    if (actual != sample.bits) {
      char line[160];
      std::snprintf(line, sizeof line,
                    "sample %u: table 0x%016llx, got 0x%016llx", sample.index,
                    static_cast<unsigned long long>(sample.bits),
                    static_cast<unsigned long long>(actual));
      ADD_FAILURE() << line;
      return;
    }
  }
  EXPECT_EQ(table.hash, hash_of(stream, table.floats ? 4 : 8))
      << "a sample between the ones kept in full differs";
}

// The table's streams of one kind, into doubles or floats.
std::vector<SampleStream> streams_of(std::initializer_list<SampleKind> kinds,
                                     bool floats) {
  std::vector<SampleStream> streams;
  for (const SampleStream& stream : kStreams) {
    if (stream.floats == floats &&
        std::find(kinds.begin(), kinds.end(), stream.kind) != kinds.end()) {
      streams.push_back(stream);
    }
  }
  return streams;
}

// Block lengths to render a stream in, odd ones among them.
constexpr std::uint32_t kLengths[] = {1, 37, 480, 4096, 999, 2, 2048};

class SampleTableTest : public ::testing::TestWithParam<SampleStream> {
 protected:
  ExactSynth make_synth() const {
    return ExactSynth{from_bits(GetParam().frequency_bits),
                      from_bits(GetParam().amplitude_bits), GetParam().rate};
  }
  bool changes_at(std::uint32_t index) const {
    return GetParam().change_at != 0 && index == GetParam().change_at;
  }
  void change(ExactSynth& synth) const {
    synth.set_frequency(from_bits(GetParam().frequency2_bits));
    synth.set_amplitude(from_bits(GetParam().amplitude2_bits));
  }

  void expect_table(const std::vector<double>& stream) const {
    ::expect_table(GetParam(), bits_of_all(stream));
  }
};

TEST_P(SampleTableTest, SingleCallsGiveTheTablesSamples) {
  ExactSynth synth = make_synth();
  std::vector<double> stream;
  for (std::uint32_t k = 0; k < GetParam().length; ++k) {
    if (changes_at(k)) {
      change(synth);
    }
    stream.push_back(synth.generate());
  }
  expect_table(stream);
}

TEST_P(SampleTableTest, ContinuingBlocksGiveTheTablesSamples) {
  ExactSynth synth = make_synth();
  std::vector<double> stream(GetParam().length);
  std::uint32_t done = 0;
  for (std::size_t i = 0; done < GetParam().length; ++i) {
    std::uint32_t length = kLengths[i % std::size(kLengths)];
    length = std::min(length, GetParam().length - done);
    // A block ends where the settings change.
    if (GetParam().change_at > done) {
      length = std::min(length, GetParam().change_at - done);
    }
    if (changes_at(done)) {
      change(synth);
    }
    synth.continue_buffer(stream.data() + done,
                          static_cast<std::int32_t>(length));
    done += length;
  }
  expect_table(stream);
}

TEST_P(SampleTableTest, BlockFromZeroGivesTheTablesSamples) {
  ExactSynth synth = make_synth();
  // A phase left over from earlier use, which the block must discard.
  synth.phase = 2.75;
  std::vector<double> stream(GetParam().length);
  const std::uint32_t first =
      GetParam().change_at != 0 ? GetParam().change_at : GetParam().length;
  synth.generate_buffer(stream.data(), static_cast<std::int32_t>(first));
  if (first < GetParam().length) {
    change(synth);
    synth.continue_buffer(stream.data() + first,
                          static_cast<std::int32_t>(GetParam().length - first));
  }
  expect_table(stream);
}

INSTANTIATE_TEST_SUITE_P(Streams, SampleTableTest,
                         ::testing::ValuesIn(streams_of({SampleKind::kFixed},
                                                        false)),
                         param_name<SampleStream>);

// The float blocks: generate_buffer(float*) for the first block, then
// continue_buffer(float*) in blocks of several lengths, the settings
// changed between two blocks where the stream changes them.
class FloatSampleTableTest : public SampleTableTest {};

TEST_P(FloatSampleTableTest, FloatBlocksGiveTheTablesSamples) {
  ExactSynth synth = make_synth();
  synth.phase = 2.75;  // discarded by generate_buffer
  std::vector<float> stream(GetParam().length);
  std::uint32_t done = 0;
  for (std::size_t i = 0; done < GetParam().length; ++i) {
    std::uint32_t length = kLengths[(i + 3) % std::size(kLengths)];
    length = std::min(length, GetParam().length - done);
    if (GetParam().change_at > done) {
      length = std::min(length, GetParam().change_at - done);
    }
    if (changes_at(done)) {
      change(synth);
    }
    const auto n = static_cast<std::int32_t>(length);
    if (done == 0) {
      synth.generate_buffer(stream.data(), n);
    } else {
      synth.continue_buffer(stream.data() + done, n);
    }
    done += length;
  }
  ::expect_table(GetParam(), bits_of_all(stream));
}

INSTANTIATE_TEST_SUITE_P(Streams, FloatSampleTableTest,
                         ::testing::ValuesIn(streams_of({SampleKind::kFixed},
                                                        true)),
                         param_name<SampleStream>);

// A frequency per sample: the random ones drawn as the generator drew them,
// the sweeps from linear_sweep and exponential_sweep, one call per block
// (first = the block's first frame), rendered with continue_buffer(out, n,
// frequencies) in blocks of several lengths, into doubles or floats as the
// stream says.
class FrequencyArraySampleTableTest
    : public ::testing::TestWithParam<SampleStream> {
 protected:
  // The frequencies of frames first .. first + length - 1.
  void frequencies(double* out, std::uint32_t first,
                   std::uint32_t length) const {
    const SampleStream& s = GetParam();
    const double a = from_bits(s.first_bits);
    const double b = from_bits(s.second_bits);
    const auto n = static_cast<std::int32_t>(length);
    if (s.kind == SampleKind::kLinearSweep) {
      synth::linear_sweep(out, n, a, b, first, s.count);
    } else if (s.kind == SampleKind::kExponentialSweep) {
      synth::exponential_sweep(out, n, a, b, first, s.count);
    } else {
      if (random_.empty()) {
        random_ = synth_test::random_frequencies(
            static_cast<std::uint64_t>(s.count), a, b, s.length);
      }
      std::copy_n(random_.data() + first, length, out);
    }
  }

  template <typename Sample>
  std::vector<std::uint64_t> render() const {
    ExactSynth synth{0.0, from_bits(GetParam().amplitude_bits),
                     GetParam().rate};
    std::vector<Sample> stream(GetParam().length);
    std::vector<double> block(4096);
    std::uint32_t done = 0;
    for (std::size_t i = 0; done < GetParam().length; ++i) {
      const std::uint32_t length =
          std::min(kLengths[i % std::size(kLengths)], GetParam().length - done);
      frequencies(block.data(), done, length);
      synth.continue_buffer(stream.data() + done,
                            static_cast<std::int32_t>(length), block.data());
      done += length;
    }
    return bits_of_all(stream);
  }

 private:
  mutable std::vector<double> random_;
};

TEST_P(FrequencyArraySampleTableTest, BlocksGiveTheTablesSamples) {
  ::expect_table(GetParam(),
                 GetParam().floats ? render<float>() : render<double>());
}

const std::initializer_list<SampleKind> kArrayKinds = {
    SampleKind::kRandomFrequencies, SampleKind::kLinearSweep,
    SampleKind::kExponentialSweep};

INSTANTIATE_TEST_SUITE_P(Doubles, FrequencyArraySampleTableTest,
                         ::testing::ValuesIn(streams_of(kArrayKinds, false)),
                         param_name<SampleStream>);
INSTANTIATE_TEST_SUITE_P(Floats, FrequencyArraySampleTableTest,
                         ::testing::ValuesIn(streams_of(kArrayKinds, true)),
                         param_name<SampleStream>);

// A start phase from phase_from_degrees, then blocks from it; the generator
// formed the phase by the formula itself, so a wrong phase_from_degrees
// shows in every sample.
class StartPhaseSampleTableTest : public SampleTableTest {};

TEST_P(StartPhaseSampleTableTest, BlocksFromThePhaseGiveTheTablesSamples) {
  ExactSynth synth = make_synth();
  synth.phase = synth::phase_from_degrees(from_bits(GetParam().first_bits));
  std::vector<double> stream(GetParam().length);
  std::uint32_t done = 0;
  for (std::size_t i = 0; done < GetParam().length; ++i) {
    const std::uint32_t length =
        std::min(kLengths[i % std::size(kLengths)], GetParam().length - done);
    synth.continue_buffer(stream.data() + done,
                          static_cast<std::int32_t>(length));
    done += length;
  }
  expect_table(stream);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StartPhaseSampleTableTest,
    ::testing::ValuesIn(streams_of({SampleKind::kStartPhase}, false)),
    param_name<SampleStream>);

}  // namespace
