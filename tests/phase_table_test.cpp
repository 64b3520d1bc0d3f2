// SPDX-License-Identifier: MIT
// The phase against a committed table of its exact bits.
//
// The phase takes no sine, only a product, a quotient, a sum and fmod, which
// IEEE 754 defines exactly, so the same bits must come out on every platform
// the suite runs on. The table was computed apart from this code, by
// phase_table.py with Python floats and math.fmod; a compiler that kept
// intermediates in wider registers (the x87 unit of 32-bit x86) or fused the
// multiply and add would fail it, even where the step-by-step reference in
// synth_test.cpp, compiled the same way, shares the error.
#include <gtest/gtest.h>
#include <synth/synth.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct Checkpoint {
  std::uint32_t step;
  std::uint64_t phase_bits;
};

struct PhaseTable {
  std::string name;
  std::uint64_t frequency_bits;
  std::uint32_t rate;
  std::uint64_t increment_bits;
  std::vector<Checkpoint> checkpoints;
};

void PrintTo(const PhaseTable& table, std::ostream* os) { *os << table.name; }

const PhaseTable kTables[] = {
#include "phase_table.inc"
};

using synth_test::bits_of;
using synth_test::from_bits;
using synth_test::kTwoPi;
using synth_test::opaque;
using synth_test::Oscillator;
using synth_test::param_name;

class PhaseTableTest : public ::testing::TestWithParam<PhaseTable> {
 protected:
  Oscillator make_synth() const {
    return Oscillator{from_bits(GetParam().frequency_bits), 0.5,
                      GetParam().rate};
  }
};

TEST_P(PhaseTableTest, IncrementHasTheTablesBits) {
  const double increment =
      (opaque(from_bits(GetParam().frequency_bits)) * kTwoPi) /
      static_cast<double>(GetParam().rate);
  EXPECT_EQ(GetParam().increment_bits, bits_of(increment));
}

TEST_P(PhaseTableTest, SingleCallsLeaveTheTablesPhases) {
  Oscillator synth = make_synth();
  std::uint32_t done = 0;
  for (const Checkpoint& checkpoint : GetParam().checkpoints) {
    for (; done < checkpoint.step; ++done) {
      static_cast<void>(synth.generate());
    }
    ASSERT_EQ(checkpoint.phase_bits, bits_of(synth.phase))
        << "after " << done << " steps";
  }
}

TEST_P(PhaseTableTest, ContinuingBlocksLeaveTheTablesPhases) {
  Oscillator synth = make_synth();
  std::vector<double> block;
  std::uint32_t done = 0;
  for (const Checkpoint& checkpoint : GetParam().checkpoints) {
    const std::uint32_t length = checkpoint.step - done;
    block.resize(length);
    synth.continue_buffer(block.data(), static_cast<std::int32_t>(length));
    done = checkpoint.step;
    ASSERT_EQ(checkpoint.phase_bits, bits_of(synth.phase))
        << "after " << done << " steps";
  }
}

TEST_P(PhaseTableTest, BlocksFromZeroLeaveTheTablesPhases) {
  Oscillator synth = make_synth();
  std::vector<double> block;
  const std::vector<Checkpoint>& checkpoints = GetParam().checkpoints;
  // Every 8th checkpoint and the last: each block renders from zero again.
  std::vector<std::size_t> picked;
  for (std::size_t i = 0; i < checkpoints.size(); i += 8) {
    picked.push_back(i);
  }
  picked.push_back(checkpoints.size() - 1);
  for (const std::size_t at : picked) {
    const Checkpoint& checkpoint = checkpoints[at];
    block.resize(checkpoint.step);
    synth.generate_buffer(block.data(),
                          static_cast<std::int32_t>(checkpoint.step));
    ASSERT_EQ(checkpoint.phase_bits, bits_of(synth.phase))
        << "after a block of " << checkpoint.step;
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, PhaseTableTest, ::testing::ValuesIn(kTables),
                         param_name<PhaseTable>);

}  // namespace
