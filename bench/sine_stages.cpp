// SPDX-License-Identifier: MIT
// synth-sine-stages: how often each stage of the correctly rounded sine
// runs, what each costs, and the slowest single call. Read by people
// (docs/performance.md quotes it), never asserted.
//
//   synth-sine-stages [COUNT]   (default 100000000 uniform phases)
//
// Rates: COUNT phases uniform in (-2π, 2π), and COUNT samples of a 440 Hz
// stream at 48000 Hz (the oscillator's wrapped phases), each counted by the
// first stage that decides it. Costs: the median time of one call of each
// stage over inputs that reach it. Slowest call: the correctly rounded sine
// on every committed hard case that reaches the multi-word stage, and the
// multi-word stage alone on phases whose reduced argument is the largest
// (the most series terms), each the median of many calls.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "correct_sine.h"
#include "hard_cases.h"
#include "sine_multiword.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

struct Counts {
  std::uint64_t fast = 0;
  std::uint64_t second = 0;
  std::uint64_t multiword = 0;
  std::vector<double> second_inputs;
  std::vector<double> multiword_inputs;

  void count(double x) {
    double result = 0.0;
    if (synth_detail::sin_fast_path_decides(x, result)) {
      ++fast;
    } else if (synth_detail::sin_second_stage(x, result)) {
      ++second;
      if (second_inputs.size() < 10000) {
        second_inputs.push_back(x);
      }
    } else {
      ++multiword;
      multiword_inputs.push_back(x);
    }
  }
  void print(const char* what) const {
    const double total = static_cast<double>(fast + second + multiword);
    std::printf(
        "%s: %llu phases; fast path decides %llu, second stage %llu (1 in "
        "%.0f), multi-word stage %llu\n",
        what, static_cast<unsigned long long>(fast + second + multiword),
        static_cast<unsigned long long>(fast),
        static_cast<unsigned long long>(second),
        second != 0 ? total / static_cast<double>(second) : 0.0,
        static_cast<unsigned long long>(multiword));
  }
};

// The median time of one call of f(x), in nanoseconds, over `repeats`
// timed batches of `batch` calls.
template <typename F>
double median_ns(F f, double x, int repeats, int batch) {
  std::vector<double> times;
  volatile double sink = 0.0;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < batch; ++b) {
      sink = f(x);
    }
    const auto stop = std::chrono::steady_clock::now();
    times.push_back(
        std::chrono::duration<double, std::nano>(stop - start).count() / batch);
  }
  static_cast<void>(sink);
  std::nth_element(times.begin(), times.begin() + repeats / 2, times.end());
  return times[static_cast<std::size_t>(repeats / 2)];
}

double fast_path(double x) {
  double result = 0.0;
  static_cast<void>(synth_detail::sin_fast_path_decides(x, result));
  return result;
}

double second_stage(double x) {
  double result = 0.0;
  static_cast<void>(synth_detail::sin_second_stage(x, result));
  return result;
}

double multiword(double x) {
  double result = 0.0;
  static_cast<void>(synth_detail::sin_multiword(x, result));
  return result;
}

double full(double x) { return synth_detail::correctly_rounded_sin(x); }

// The median over inputs of each input's median time, and the largest.
template <typename F>
void cost(const char* what, F f, const std::vector<double>& inputs, int repeats,
          int batch) {
  if (inputs.empty()) {
    std::printf("%s: no inputs\n", what);
    return;
  }
  std::vector<double> per_input;
  double worst = 0.0;
  double worst_x = 0.0;
  for (const double x : inputs) {
    const double t = median_ns(f, x, repeats, batch);
    per_input.push_back(t);
    if (t > worst) {
      worst = t;
      worst_x = x;
    }
  }
  const std::size_t middle = per_input.size() / 2;
  std::nth_element(per_input.begin(),
                   per_input.begin() + static_cast<std::ptrdiff_t>(middle),
                   per_input.end());
  std::printf("%s: %zu inputs, median %.1f ns, slowest %.1f ns (x = %a)\n",
              what, inputs.size(), per_input[middle], worst, worst_x);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t count =
      argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000000ULL;

  Counts uniform;
  std::uint64_t state = 0x5EEDULL;
  for (std::uint64_t n = 0; n < count; ++n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double unit = static_cast<double>(state >> 11U) * 0x1p-53;
    const double x = (2.0 * unit - 1.0) * kTwoPi;
    if (x != -kTwoPi) {
      uniform.count(x);
    }
  }
  uniform.print("uniform");

  Counts stream;
  const double increment = (440.0 * kTwoPi) / 48000.0;
  double phase = 0.0;
  for (std::uint64_t n = 0; n < count; ++n) {
    phase = std::fmod(phase, kTwoPi);
    stream.count(phase);
    phase = phase + increment;
  }
  stream.print("440 Hz at 48000 Hz");

  // Inputs for the costs: a sample of those that reach each stage.
  std::vector<double> fast_inputs;
  for (int n = 0; n < 1000; ++n) {
    fast_inputs.push_back(-kTwoPi + (2.0 * kTwoPi) * (n + 0.5) / 1000.0);
  }
  std::vector<double> second_inputs(
      uniform.second_inputs.begin(),
      uniform.second_inputs.begin() +
          std::min<std::ptrdiff_t>(
              1000, static_cast<std::ptrdiff_t>(uniform.second_inputs.size())));
  std::vector<double> hard;
  for (const synth_test::HardCase& c : synth_test::kHardCases) {
    double x = 0.0;
    std::memcpy(&x, &c.input, sizeof x);
    double result = 0.0;
    if (std::fabs(x) >= 0x1p-26 &&
        !synth_detail::sin_fast_path_decides(x, result) &&
        !synth_detail::sin_second_stage(x, result)) {
      hard.push_back(x);
    }
  }
  // The largest reduced arguments, |x - kπ/2| near π/4, for k = 0 .. 4:
  // the multi-word stage's series is longest there.
  std::vector<double> widest;
  for (int k = 0; k <= 4; ++k) {
    for (const double side : {-1.0, 1.0}) {
      const double x = k * (kTwoPi / 4.0) + side * (kTwoPi / 8.0);
      if (x > 0.0 && x < kTwoPi) {
        widest.push_back(x);
        widest.push_back(std::nextafter(x, 0.0));
      }
    }
  }
  cost("fast path", fast_path, fast_inputs, 51, 1000);
  cost("second stage", second_stage, second_inputs, 21, 100);
  cost("multi-word stage, widest arguments", multiword, widest, 21, 10);
  cost("multi-word stage, uniform phases", multiword, fast_inputs, 11, 5);
  cost("multi-word stage, hard cases", multiword, hard, 21, 10);
  cost("whole sine, hard cases that reach the multi-word stage", full, hard, 21,
       10);
  std::printf("hard cases that reach the multi-word stage: %zu\n", hard.size());
  return 0;
}
