// SPDX-License-Identifier: MIT
// The cost of synth-play's audio callback per block, against the block's
// duration: ToneStream::render for a stereo float device at 48000 Hz, past
// the fade-in, as the callback runs it for most of a tone. The counter
// x_realtime is the block's duration over the time the callback takes: how
// many times over the callback would fit into the time it has.
#include <benchmark/benchmark.h>

#include <vector>

#include "synth-play/tone_stream.h"

namespace {

constexpr std::uint32_t kRate = 48000;

void BM_Callback(benchmark::State& state) {
  const auto frames = static_cast<unsigned long>(state.range(0));
  synth::tools::ToneSettings tone;
  tone.rate = kRate;
  synth::tools::play::ToneStream stream{
      tone, 2, 480, synth::tools::play::ToneStream::kEndless};
  std::vector<float> out(2 * frames);
  // Past the 10 ms fade-in.
  for (int i = 0; i < 100; ++i) {
    stream.render(out.data(), frames, false);
  }
  for (auto _ : state) {
    stream.render(out.data(), frames, false);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  const double block_seconds =
      static_cast<double>(frames) / static_cast<double>(kRate);
  state.counters["x_realtime"] = benchmark::Counter(
      block_seconds, benchmark::Counter::kIsIterationInvariantRate);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Callback)->Arg(64)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
