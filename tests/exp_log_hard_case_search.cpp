// SPDX-License-Identifier: MIT
// synth-exp-log-hard-case-search: finds inputs whose exact 2^x or log2 x
// lies extremely close to a midpoint between two doubles, the inputs that a
// fast path with too weak an error bound or rounding test gets wrong, and
// writes them as exp_log_hard_cases.inc, confirmed with MPFR.
//
//   synth-exp-log-hard-case-search [--threads N] [--samples N] [--seed N]
//   synth-exp-log-hard-case-search --merge FILE...
//
// The committed file was written by
//   synth-exp-log-hard-case-search --threads 8 --samples 67108864 > a.inc
//   synth-exp-log-hard-case-search --merge a.inc > tests/exp_log_hard_cases.inc
// and tables.exp_log_hard_cases.inc merges it again (every case confirmed
// with MPFR once more), which must give the same file.
//
// The run of a case is the number of bits right after the rounding bit (the
// 54th significant bit of the exact result) that are the complement of the
// rounding bit: a result whose run is r lies within 2^-(r+1) units in the
// last place of a midpoint. Two searches:
//
// 1. Near 1 (family "tiny"). 2^x for tiny x is 1 + x ln 2 + ...: the x*
//    with 2^x* = 1 + (k + 1/2) 2^-52, a midpoint above 1, or 1 - (k + 1/2)
//    2^-53 below it, is solved for with MPFR (x* = log2 of the midpoint),
//    and the double nearest x* gives a result within about (k + 1/2) 2^-54
//    ulps of the midpoint: runs near 50 for small k.
// 2. Random (family "random"). `samples` inputs from a fixed seed, a third
//    each uniform in [-1022, 1024) (exp2's fast path), in [-16, 16] (the
//    exponents an exponential sweep meets) and over the bits of every
//    positive finite double (log2); every result is computed with MPFR at
//    256 bits and kept when its run is at least 20. The best runs are about
//    log2(samples / 3).
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "random.h"

namespace {

constexpr int kMinRun = 20;

struct Case {
  std::string function;
  std::uint64_t input = 0;
  std::uint64_t expected = 0;
  int run = 0;
  std::string family;
};

std::uint64_t bits_of(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

double from_bits(std::uint64_t bits) {
  double x = 0.0;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// The function of x at 256 bits, its run and its value rounded to nearest
// (53 bits, normal results only: the search keeps no other). False for a
// result that is exact, zero or not normal.
bool evaluate(bool exp2, double x, int& run, double& rounded) {
  mpfr_t in;
  mpfr_t out;
  mpfr_init2(in, 53);
  mpfr_init2(out, 256);
  mpfr_set_d(in, x, MPFR_RNDN);
  const int exact =
      exp2 ? mpfr_exp2(out, in, MPFR_RNDN) : mpfr_log2(out, in, MPFR_RNDN);
  bool ok = exact != 0 && mpfr_regular_p(out) != 0;
  if (ok) {
    rounded = mpfr_get_d(out, MPFR_RNDN);
    ok = std::fabs(rounded) >= 0x1p-1022 && std::isfinite(rounded);
  }
  if (ok) {
    mpfr_exp_t exponent = 0;
    char* digits = mpfr_get_str(nullptr, &exponent, 2, 256, out, MPFR_RNDZ);
    const char* d = digits[0] == '-' ? digits + 1 : digits;
    const char rounding = d[53];
    run = 0;
    while (54 + run < 250 && d[54 + run] != rounding) {
      ++run;
    }
    mpfr_free_str(digits);
  }
  mpfr_clear(in);
  mpfr_clear(out);
  return ok;
}

bool make_case(bool exp2, double x, const char* family, Case& c) {
  int run = 0;
  double rounded = 0.0;
  if (!evaluate(exp2, x, run, rounded)) {
    return false;
  }
  c = Case{exp2 ? "exp2" : "log2", bits_of(x), bits_of(rounded), run, family};
  return true;
}

void tiny_family(std::vector<Case>& cases) {
  mpfr_t midpoint;
  mpfr_t solved;
  mpfr_init2(midpoint, 256);
  mpfr_init2(solved, 256);
  for (const long k : {0L, 1L, 2L, 3L, 5L, 7L, 100L, 1000L, 65535L}) {
    for (const int side : {1, -1}) {
      // 1 + (k + 1/2) 2^-52 or 1 - (k + 1/2) 2^-53, exact at 256 bits.
      mpfr_set_si(midpoint, 2 * k + 1, MPFR_RNDN);
      mpfr_mul_2si(midpoint, midpoint, side > 0 ? -53 : -54, MPFR_RNDN);
      if (side < 0) {
        mpfr_neg(midpoint, midpoint, MPFR_RNDN);
      }
      mpfr_add_ui(midpoint, midpoint, 1, MPFR_RNDN);
      mpfr_log2(solved, midpoint, MPFR_RNDN);
      Case c;
      if (make_case(true, mpfr_get_d(solved, MPFR_RNDN), "tiny", c) &&
          c.run >= kMinRun) {
        cases.push_back(c);
      }
    }
  }
  mpfr_clear(midpoint);
  mpfr_clear(solved);
}

void random_family(std::uint64_t samples, std::uint64_t seed, int threads,
                   std::vector<Case>& cases) {
  std::mutex mutex;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      synth_test::Random random{seed * 1000003U +
                                static_cast<std::uint64_t>(t)};
      std::vector<Case> found;
      for (std::uint64_t s = static_cast<std::uint64_t>(t); s < samples;
           s += static_cast<std::uint64_t>(threads)) {
        bool exp2 = true;
        double x = 0.0;
        switch (s % 3) {
          case 0:
            x = -1022.0 + 2046.0 * random.unit();
            break;
          case 1:
            x = -16.0 + 32.0 * random.unit();
            break;
          default:
            exp2 = false;
            x = from_bits(random.next() % 0x7FF0000000000000U);
            break;
        }
        Case c;
        if (make_case(exp2, x, "random", c) && c.run >= kMinRun) {
          found.push_back(c);
        }
      }
      const std::lock_guard<std::mutex> lock{mutex};
      cases.insert(cases.end(), found.begin(), found.end());
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
}

// The cases of a file this program wrote, each confirmed with MPFR again.
bool read_cases(const char* path, std::vector<Case>& cases) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return false;
  }
  char line[512];
  bool ok = true;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    char function[8] = {};
    unsigned long long input = 0;
    unsigned long long expected = 0;
    int run = 0;
    char family[32] = {};
    if (std::sscanf(line,
                    "{\"%4[a-z0-9]\", 0x%llxULL, 0x%llxULL, %d, \"%31[a-z]\"}",
                    function, &input, &expected, &run, family) != 5) {
      continue;
    }
    Case c;
    const bool exp2 = std::string{function} == "exp2";
    if (!make_case(exp2, from_bits(input), family, c) ||
        c.expected != expected || c.run != run) {
      std::fprintf(stderr, "%s of 0x%016llx: MPFR does not confirm it\n",
                   function, input);
      ok = false;
      continue;
    }
    cases.push_back(c);
  }
  std::fclose(file);
  return ok;
}

void print(std::vector<Case> cases, const std::string& how) {
  std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) {
    if (a.function != b.function) {
      return a.function < b.function;
    }
    if (a.run != b.run) {
      return a.run > b.run;
    }
    return a.input < b.input;
  });
  cases.erase(std::unique(cases.begin(), cases.end(),
                          [](const Case& a, const Case& b) {
                            return a.function == b.function &&
                                   a.input == b.input;
                          }),
              cases.end());
  std::printf("// SPDX-License-Identifier: MIT\n");
  std::printf(
      "// Generated by exp_log_hard_case_search.cpp with MPFR; do not edit.\n");
  std::printf("// %s\n", how.c_str());
  std::printf(
      "// Inputs whose exact 2^x or log2 x lies extremely close to a "
      "midpoint\n");
  std::printf(
      "// between two doubles: {function, bits of x, bits of the result "
      "rounded\n");
  std::printf(
      "// to nearest, run of the complement of the rounding bit after it, "
      "family}.\n");
  for (const Case& c : cases) {
    std::printf("{\"%s\", 0x%016llXULL, 0x%016llXULL, %d, \"%s\"},\n",
                c.function.c_str(), static_cast<unsigned long long>(c.input),
                static_cast<unsigned long long>(c.expected), c.run,
                c.family.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Case> cases;
  if (argc >= 2 && std::string{argv[1]} == "--merge") {
    bool ok = true;
    for (int a = 2; a < argc; ++a) {
      ok = read_cases(argv[a], cases) && ok;
    }
    if (!ok) {
      return 1;
    }
    print(cases,
          "Merged and confirmed by synth-exp-log-hard-case-search --merge.");
    mpfr_free_cache();
    return 0;
  }
  std::uint64_t samples = 1U << 20U;
  std::uint64_t seed = 1;
  int threads = 1;
  for (int a = 1; a + 1 < argc; a += 2) {
    const std::string option = argv[a];
    const unsigned long long value = std::strtoull(argv[a + 1], nullptr, 10);
    if (option == "--samples") {
      samples = value;
    } else if (option == "--seed") {
      seed = value;
    } else if (option == "--threads") {
      threads = static_cast<int>(std::max(1ULL, std::min(value, 64ULL)));
    } else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  tiny_family(cases);
  random_family(samples, seed, threads, cases);
  print(cases, "Written by synth-exp-log-hard-case-search --samples " +
                   std::to_string(samples) + " --seed " + std::to_string(seed) +
                   ".");
  mpfr_free_cache();
  return 0;
}
