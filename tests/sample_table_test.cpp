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
#include <gtest/gtest.h>
#include <synth/synth.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct Sample {
  std::uint32_t index;
  std::uint64_t bits;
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

// The table's hash: FNV-1a over each sample's 8 bytes, least significant
// first.
std::uint64_t hash_of(const std::vector<double>& samples) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const double sample : samples) {
    const std::uint64_t b = bits_of(sample);
    for (unsigned byte = 0; byte < 8; ++byte) {
      hash ^= (b >> (8U * byte)) & 0xFFU;
      hash *= 0x100000001B3ULL;
    }
  }
  return hash;
}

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

  // The whole stream against the table: the samples kept in full first,
  // which name the first index that differs, then the hash of all.
  void expect_table(const std::vector<double>& stream) const {
    ASSERT_EQ(GetParam().length, stream.size());
    for (const Sample& sample : GetParam().samples) {
      const std::uint64_t actual = bits_of(stream[sample.index]);
      if (actual != sample.bits) {
        char line[160];
        std::snprintf(
            line, sizeof line,
            "sample %u: table 0x%016llx (%a), got 0x%016llx (%a)", sample.index,
            static_cast<unsigned long long>(sample.bits),
            from_bits(sample.bits), static_cast<unsigned long long>(actual),
            from_bits(actual));
        ADD_FAILURE() << line;
        return;
      }
    }
    EXPECT_EQ(GetParam().hash, hash_of(stream))
        << "a sample between the ones kept in full differs";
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
  constexpr std::uint32_t kLengths[] = {1, 37, 480, 4096, 999, 2, 2048};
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
                         ::testing::ValuesIn(kStreams),
                         param_name<SampleStream>);

}  // namespace
