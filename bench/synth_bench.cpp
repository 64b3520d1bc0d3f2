// SPDX-License-Identifier: MIT
// Block rendering against the floor that no implementation can beat: one
// std::sin per sample, scaled and stored, plus the phase advance and the
// cheapest wrap. The ratio of each oscillator's block call (Synth's and
// ExactSynth's) to BM_SineFloor at the same block length is the figure that
// matters; read both from one run.
#include <benchmark/benchmark.h>
#include <synth/synth.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sine_variants.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;  // the double nearest 2π
constexpr double kFrequency = 440.0;
constexpr double kAmplitude = 0.5;
constexpr std::uint32_t kSampleRate = 48000;

std::int32_t block_length(const benchmark::State& state) {
  return static_cast<std::int32_t>(state.range(0));
}

// A block call, generate_buffer (restarting) or continue_buffer (carrying
// the phase on from one iteration to the next), into doubles or floats.
template <class Oscillator, class Sample,
          void (Oscillator::*kBlockCall)(Sample*, std::int32_t) noexcept>
void BM_Block(benchmark::State& state) {
  const std::int32_t length = block_length(state);
  std::vector<Sample> block(static_cast<std::size_t>(length));
  Oscillator synth{kFrequency, kAmplitude, kSampleRate};
  for (auto _ : state) {
    (synth.*kBlockCall)(block.data(), length);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * length);
}

template <class Oscillator>
void BM_GenerateLoop(benchmark::State& state) {
  const std::int32_t length = block_length(state);
  std::vector<double> block(static_cast<std::size_t>(length));
  Oscillator synth{kFrequency, kAmplitude, kSampleRate};
  for (auto _ : state) {
    synth.phase = 0.0;
    for (std::int32_t k = 0; k < length; ++k) {
      block[static_cast<std::size_t>(k)] = synth.generate();
    }
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * length);
}

// Hides a value from the optimiser. benchmark::DoNotOptimize is not used on
// doubles here: with g++ its register alternative can hand back a garbage
// value, which once made the floor below render sin(0) over and over.
double opaque(double x) {
  volatile double hidden = x;
  return hidden;
}

// The floor: the increment computed once, a subtraction for the wrap, and
// nothing else around the sine. `phase` carries on from call to call.
void render_floor(double* out, std::int32_t length, double amplitude,
                  double increment, double& phase) {
  for (std::int32_t k = 0; k < length; ++k) {
    out[k] = std::sin(phase) * amplitude;
    phase += increment;
    if (phase >= kTwoPi) {
      phase -= kTwoPi;
    }
  }
}

// Whether the floor rendered the oscillator's samples: Synth's, which take
// the same std::sin, bit for bit.
bool same_samples(const std::vector<double>& floor,
                  const std::vector<double>& oscillator) {
  return floor == oscillator;
}

// The floor for blocks that restart at phase zero (generate_buffer) or that
// continue the waveform (continue_buffer). A continuing floor must continue
// too: a 32-sample block from zero only ever sees the first third of a turn,
// where sin is cheaper than on the rest of it.
template <bool kContinue>
void BM_SineFloor(benchmark::State& state) {
  const std::int32_t length = block_length(state);
  std::vector<double> block(static_cast<std::size_t>(length));
  const double amplitude = opaque(kAmplitude);
  const double increment =
      (opaque(kFrequency) * kTwoPi) / static_cast<double>(kSampleRate);

  // A floor that renders other samples measures something else: compare a
  // few consecutive blocks, enough for the continuing phase to wrap.
  std::vector<double> expected(block.size());
  Synth synth{kFrequency, kAmplitude, kSampleRate};
  double phase = 0.0;
  for (int i = 0; i < 4; ++i) {
    if (kContinue) {
      synth.continue_buffer(expected.data(), length);
    } else {
      synth.generate_buffer(expected.data(), length);
      phase = 0.0;
    }
    render_floor(block.data(), length, amplitude, increment, phase);
    if (!same_samples(block, expected)) {
      state.SkipWithError(
          "the floor loop does not render the oscillator's samples");
      return;
    }
  }

  phase = 0.0;
  for (auto _ : state) {
    if (!kContinue) {
      phase = 0.0;
    }
    render_floor(block.data(), length, amplitude, increment, phase);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * length);
}

// ExactSynth's block, its sines several at a time with the variant that the
// library chose, which the label names (run with SYNTH_SIMD=avx2 and so on
// for the others), against the continuing floor at the same length; into
// doubles, and into floats, whose time against the doubles' is the ratio to
// read for them.
template <class Sample>
void BM_ExactContinueBufferVariant(benchmark::State& state) {
  const std::int32_t length = block_length(state);
  std::vector<Sample> block(static_cast<std::size_t>(length));
  ExactSynth synth{kFrequency, kAmplitude, kSampleRate};
  for (auto _ : state) {
    synth.continue_buffer(block.data(), length);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * length);
  state.SetLabel(
      synth_detail::sine_variant_name(synth_detail::chosen_sine_variant()));
}

// A sweep-like list of requested frequencies: 440 Hz gliding an octave up
// and back over each 4096 samples, as a slow vibrato or a glide would.
std::vector<double> sweep_frequencies(std::int32_t length) {
  std::vector<double> f(static_cast<std::size_t>(length));
  for (std::size_t k = 0; k < f.size(); ++k) {
    const double t = static_cast<double>(k % 4096) / 4096.0;
    f[k] = kFrequency * (1.5 - 0.5 * std::cos(kTwoPi * t));
  }
  return f;
}

// ExactSynth's block with a frequency per sample, on that sweep, with the
// chosen variant (label), against the continuing floor at the same length,
// into doubles and into floats.
template <class Sample>
void BM_ExactSweptBufferVariant(benchmark::State& state) {
  const std::int32_t length = block_length(state);
  std::vector<Sample> block(static_cast<std::size_t>(length));
  const std::vector<double> frequencies = sweep_frequencies(length);
  ExactSynth synth{kFrequency, kAmplitude, kSampleRate};
  for (auto _ : state) {
    synth.continue_buffer(block.data(), length, frequencies.data());
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * length);
  state.SetLabel(
      synth_detail::sine_variant_name(synth_detail::chosen_sine_variant()));
}

// Synth's on the same sweep.
void BM_SweptBuffer(benchmark::State& state) {
  const std::int32_t length = block_length(state);
  std::vector<double> block(static_cast<std::size_t>(length));
  const std::vector<double> frequencies = sweep_frequencies(length);
  Synth synth{kFrequency, kAmplitude, kSampleRate};
  for (auto _ : state) {
    synth.continue_buffer(block.data(), length, frequencies.data());
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * length);
}

// A sweep's frequencies written block after block over a ten-second sweep
// from 20 Hz to 20 kHz at 48000 Hz, as synth-tone fills them: the linear
// sweep's three operations per frame, or the exponential sweep's log2 once
// per call and a correctly rounded exp2 per frame.
template <void (*kSweep)(double*, std::int32_t, double, double, std::int64_t,
                         std::int64_t) noexcept>
void BM_Sweep(benchmark::State& state) {
  const std::int32_t length = block_length(state);
  std::vector<double> frequencies(static_cast<std::size_t>(length));
  constexpr std::int64_t kFrames = 480000;
  std::int64_t first = 0;
  for (auto _ : state) {
    kSweep(frequencies.data(), length, 20.0, 20000.0, first, kFrames);
    benchmark::DoNotOptimize(frequencies.data());
    benchmark::ClobberMemory();
    first = first + length < kFrames ? first + length : 0;
  }
  state.SetItemsProcessed(state.iterations() * length);
}

// phase_from_degrees over a spread of angles, one call each: an fmod, a
// division and a product.
void BM_PhaseFromDegrees(benchmark::State& state) {
  const std::int32_t length = block_length(state);
  std::vector<double> phases(static_cast<std::size_t>(length));
  for (auto _ : state) {
    for (std::int32_t k = 0; k < length; ++k) {
      phases[static_cast<std::size_t>(k)] =
          synth::phase_from_degrees(static_cast<double>(k) * 7.25 - 1000.0);
    }
    benchmark::DoNotOptimize(phases.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * length);
}

}  // namespace

BENCHMARK(BM_Block<Synth, double, &Synth::generate_buffer>)
    ->Name("BM_GenerateBuffer")
    ->Arg(32)
    ->Arg(512)
    ->Arg(4096);
BENCHMARK(BM_GenerateLoop<Synth>)
    ->Name("BM_GenerateLoop")
    ->Arg(32)
    ->Arg(512)
    ->Arg(4096);
BENCHMARK(BM_SineFloor<false>)
    ->Name("BM_SineFloor")
    ->Arg(32)
    ->Arg(512)
    ->Arg(4096);
BENCHMARK(BM_Block<Synth, double, &Synth::continue_buffer>)
    ->Name("BM_ContinueBuffer")
    ->Arg(32)
    ->Arg(512)
    ->Arg(4096);
BENCHMARK(BM_Block<Synth, float, &Synth::continue_buffer>)
    ->Name("BM_ContinueBufferFloat")
    ->Arg(32)
    ->Arg(512)
    ->Arg(4096);
BENCHMARK(BM_Block<ExactSynth, double, &ExactSynth::generate_buffer>)
    ->Name("BM_ExactGenerateBuffer")
    ->Arg(32)
    ->Arg(512)
    ->Arg(4096);
BENCHMARK(BM_GenerateLoop<ExactSynth>)
    ->Name("BM_ExactGenerateLoop")
    ->Arg(32)
    ->Arg(512)
    ->Arg(4096);
BENCHMARK(BM_Block<ExactSynth, double, &ExactSynth::continue_buffer>)
    ->Name("BM_ExactContinueBuffer")
    ->Arg(32)
    ->Arg(512)
    ->Arg(4096);
BENCHMARK(BM_Block<ExactSynth, float, &ExactSynth::continue_buffer>)
    ->Name("BM_ExactContinueBufferFloat")
    ->Arg(32)
    ->Arg(512)
    ->Arg(4096);
BENCHMARK(BM_SineFloor<true>)
    ->Name("BM_SineFloorContinued")
    ->Arg(32)
    ->Arg(64)
    ->Arg(512)
    ->Arg(4096);
// One call of a million samples, against which python/benchmark.py sets
// the Python module's continue_buffer(out=) on the same block.
BENCHMARK(BM_Block<Synth, double, &Synth::continue_buffer>)
    ->Name("BM_ContinueBuffer")
    ->Arg(1000000);
BENCHMARK(BM_Block<ExactSynth, double, &ExactSynth::continue_buffer>)
    ->Name("BM_ExactContinueBuffer")
    ->Arg(1000000);

BENCHMARK(BM_ExactContinueBufferVariant<double>)
    ->Name("BM_ExactContinueBufferVariant")
    ->Arg(64)
    ->Arg(4096);
BENCHMARK(BM_ExactContinueBufferVariant<float>)
    ->Name("BM_ExactContinueBufferFloatVariant")
    ->Arg(64)
    ->Arg(4096);

BENCHMARK(BM_ExactSweptBufferVariant<double>)
    ->Name("BM_ExactSweptBufferVariant")
    ->Arg(64)
    ->Arg(4096);
BENCHMARK(BM_ExactSweptBufferVariant<float>)
    ->Name("BM_ExactSweptBufferFloatVariant")
    ->Arg(64)
    ->Arg(4096);
BENCHMARK(BM_SweptBuffer)->Name("BM_SweptBuffer")->Arg(64)->Arg(4096);
BENCHMARK(BM_Sweep<synth::linear_sweep>)->Name("BM_LinearSweep")->Arg(4096);
BENCHMARK(BM_Sweep<synth::exponential_sweep>)
    ->Name("BM_ExponentialSweep")
    ->Arg(4096);
BENCHMARK(BM_PhaseFromDegrees)->Name("BM_PhaseFromDegrees")->Arg(4096);

// The usual benchmark main, which also names the sine's variant that the
// library chose in the context printed before the table.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  const synth_detail::SineVariantRow& chosen = synth_detail::chosen_sine();
  benchmark::AddCustomContext(
      "sine variant",
      std::string{synth_detail::sine_variant_name(chosen.variant)} + " (" +
          chosen.description + ")");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
