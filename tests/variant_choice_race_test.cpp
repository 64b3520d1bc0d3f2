// SPDX-License-Identifier: MIT
// Threads that use ExactSynth and the correct sine while the library is
// still being initialised, for ThreadSanitizer (the tsan stage of .ci/lib.sh
// builds it with the library's sources and runs it). A static initialiser
// of this file starts them, and waits until each has rendered once; this
// file comes first on the command line, so that its initialiser runs before
// the library's own, which makes the library's one-time choice of its sine's
// variant. The choice must not race with them (ThreadSanitizer fails the
// run if it does), and every thread must get the same samples on every
// round, whichever variant each round ran with (every variant gives the
// same bits).
//
// No expected values of its own: each thread's later rounds are compared
// with its first, and all threads with the main thread's, after the
// library's initialisation, bit for bit. The samples themselves are checked
// against MPFR by the suites.
#include <synth/synth.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "correct_sine.h"

namespace {

constexpr int kThreads = 4;
constexpr std::int32_t kLength = 67;  // a tail in every vector width
constexpr int kRoundsAfterStart = 20;

// What one round computes: a double and a float block, the same samples
// through generate(), a block with a frequency per sample, and single sines.
struct Round {
  double block[kLength];
  float floats[kLength];
  double generated[kLength];
  double swept[kLength];
  double sines[4];
};

const double kSineInputs[4] = {0.5, -1.25, 3.0, 0x1.921fb54442d18p+1};

void render(Round& r) {
  ExactSynth block{440.0, 0.5, 48000};
  block.continue_buffer(r.block, kLength);
  ExactSynth floats{440.0, 0.5, 48000};
  floats.continue_buffer(r.floats, kLength);
  ExactSynth single{440.0, 0.5, 48000};
  for (double& sample : r.generated) {
    sample = single.generate();
  }
  double frequencies[kLength];
  for (std::int32_t k = 0; k < kLength; ++k) {
    frequencies[k] = 100.0 + 37.0 * k;
  }
  ExactSynth swept{0.0, 0.5, 48000};
  swept.continue_buffer(r.swept, kLength, frequencies);
  for (int k = 0; k < 4; ++k) {
    r.sines[k] = synth_detail::correctly_rounded_sin(kSineInputs[k]);
  }
}

bool same(const Round& a, const Round& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Worker {
  Round first{};
  bool all_same = true;
  std::atomic<int> rounds{0};
};

Worker workers[kThreads];
std::atomic<bool> stop{false};

// Relaxed atomics only: they order nothing between the threads, so that
// ThreadSanitizer sees the library's initialisation and the threads' calls
// as concurrent, as they are.
void work(Worker& w) {
  render(w.first);
  w.rounds.store(1, std::memory_order_relaxed);
  while (!stop.load(std::memory_order_relaxed)) {
    Round again{};
    render(again);
    w.all_same = w.all_same && same(again, w.first);
    w.rounds.fetch_add(1, std::memory_order_relaxed);
  }
}

std::vector<std::thread>& threads() {
  static std::vector<std::thread> started;
  return started;
}

// Before the library's initialisers: the threads started, each past its
// first round.
[[maybe_unused]] const bool kStarted = [] {
  for (Worker& w : workers) {
    threads().emplace_back(work, std::ref(w));
  }
  for (const Worker& w : workers) {
    while (w.rounds.load(std::memory_order_relaxed) == 0) {
      std::this_thread::yield();
    }
  }
  return true;
}();

}  // namespace

int main() {
  // A few rounds more on each thread, after the library's initialisation.
  for (const Worker& w : workers) {
    while (w.rounds.load(std::memory_order_relaxed) < kRoundsAfterStart) {
      std::this_thread::yield();
    }
  }
  stop.store(true, std::memory_order_relaxed);
  for (std::thread& t : threads()) {
    t.join();
  }
  Round here{};
  render(here);
  int failures = 0;
  for (int i = 0; i < kThreads; ++i) {
    if (!workers[i].all_same || !same(workers[i].first, here)) {
      std::fprintf(stderr, "thread %d: other samples than the main thread's\n",
                   i);
      ++failures;
    }
  }
  std::printf(
      "%d threads started before the library's initialisation: %s "
      "(sine variant %s)\n",
      kThreads, failures == 0 ? "the same samples" : "FAILED",
      synth::sine_variant());
  return failures == 0 ? 0 : 1;
}
