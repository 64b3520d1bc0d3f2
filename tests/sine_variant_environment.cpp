// SPDX-License-Identifier: MIT
// Says once, before the tests of ExactSynth and of the block sine run, which
// of the correct sine's variants the library chose on this CPU (and with
// SYNTH_SIMD, if set), so that a log shows what was tested.
#include <gtest/gtest.h>

#include <cstdio>

#include "sine_variants.h"

namespace {

class SineVariantEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const synth_detail::SineVariantRow& chosen = synth_detail::chosen_sine();
    std::printf("sine variant: %s (%s)\n",
                synth_detail::sine_variant_name(chosen.variant),
                chosen.description);
    std::fflush(stdout);
  }
};

// gtest owns the environment once it is added.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new SineVariantEnvironment);

}  // namespace
