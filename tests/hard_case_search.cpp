// SPDX-License-Identifier: MIT
// synth-hard-case-search: finds phases x in (-2π, 2π) whose sine lies
// extremely close to a midpoint between two doubles, the inputs that break a
// correctly rounded sine whose fast path has too weak an error bound, and
// writes them as hard_cases.inc, confirmed with MPFR.
//
//   synth-hard-case-search [--threads N] [--intervals N] [--seed N] [--smoke]
//   synth-hard-case-search --merge FILE...
//
// Built with the tests where MPFR is there (synth-hard-case-search); the
// committed hard_cases.inc is the union of two runs (6 and 16 minutes on 12
// cores, 2^41.6 and 2^42.8 phases scanned):
//   synth-hard-case-search --threads 12 --intervals 250000 > a.inc
//   synth-hard-case-search --threads 12 --intervals 600000 --seed 29 > b.inc
//   synth-hard-case-search --merge a.inc b.inc > tests/hard_cases.inc
// --smoke runs a short search and fails unless it finds what it should;
// ctest runs that.
//
// The run of a case is the number of bits right after the rounding bit (the
// 54th significant bit of the exact sine) that equal each other; a sine
// whose run is r lies within 2^-(r+1) units in the last place of a midpoint
// (when those bits are the complement of the rounding bit) or of a double.
// Only midpoints are hard for rounding to nearest. Three searches:
//
// 1. Scan. Over an interval of N = 2^20 consecutive doubles x0 + j*u (one
//    binade, u the ulp), the sine in units of the result's ulp v is, with
//    h = j - N/2 and s, c the sine and cosine at the interval's centre,
//      y(h) = (s + c*h*u - s*(h*u)^2/2 - c*(h*u)^3/6 + ...) / v,
//    and the fourth-order term stays below 2^-80 units. Its fraction is
//    stepped exactly with 128-bit fixed point forward differences (a cubic
//    has a constant third difference), from values computed with MPFR at
//    320 bits; every j whose fraction lies within 2^-35 of 1/2 is confirmed
//    with MPFR. A point then costs three 128-bit additions, so 2^40 and more
//    points are scanned in minutes, and the best runs are ~log2(points).
//    A quarter of the intervals are placed close to multiples of π/2.
// 2. Tiny phases. For x = m * 2^(e-52) between 2^-27 and 2^-17, sin(x) =
//    x - x^3/6 + x^5/120 - ..., and the correction (x - sin x) / ulp(x)
//    grows smoothly with m, by about 3 (k+1/2) / m per step where it crosses
//    the midpoint k + 1/2. The real m* of each crossing is solved for; the
//    doubles on either side of it lie within ~2^-50 ulps of the midpoint for
//    small k, which no scan reaches.
// 3. Extremes of the tiny and subnormal range, where the sine lies within
//    far less than 2^-200 ulps of x itself (run capped at 200): the least
//    subnormal, the largest one, DBL_MIN, and the last double whose sine
//    still rounds to itself.
#include <mpfr.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mpfr_oracle.h"
#include "random.h"

namespace {

// 128-bit fixed point; GCC and Clang have the type on 64-bit targets.
__extension__ typedef unsigned __int128 u128;

constexpr double kTwoPi = 6.283185307179586;  // 0x401921FB54442D18
constexpr int kWork = 320;                    // bits for the confirmations
constexpr int kRunCap = 200;
constexpr int kScanLog2 = 20;  // 2^20 points per interval

std::uint64_t bits_of(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

double from_bits(std::uint64_t b) {
  double x = 0.0;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

struct Case {
  std::uint64_t input;
  std::uint64_t expected;
  int run;
  bool midpoint;
  std::string family;
};

// The run after the rounding bit of sin(x), and whether its bits are the
// complement of the rounding bit (a midpoint case), from sin(x) at kWork
// bits. The ulp is that of binary64 at |sin x|, subnormals included.
struct RunMeter {
  mpfr_t x, y, t;
  RunMeter() {
    mpfr_init2(x, 53);
    mpfr_init2(y, kWork);
    mpfr_init2(t, kWork);
  }
  ~RunMeter() {
    mpfr_clear(x);
    mpfr_clear(y);
    mpfr_clear(t);
  }
  RunMeter(const RunMeter&) = delete;
  RunMeter& operator=(const RunMeter&) = delete;

  int measure(double input, bool& midpoint) {
    mpfr_set_d(x, input, MPFR_RNDN);
    mpfr_sin(y, x, MPFR_RNDN);
    mpfr_abs(y, y, MPFR_RNDN);
    // |y| in [2^(E-1), 2^E): the ulp is 2^(E-53), or 2^-1074 below 2^-1022.
    long exponent = mpfr_get_exp(y) - 53;
    exponent = std::max(exponent, -1074L);
    mpfr_mul_2si(t, y, -exponent, MPFR_RNDN);  // y in ulps, exact
    mpfr_frac(t, t, MPFR_RNDN);                // fraction f in [0, 1)
    // The bits of f: f = 0.r b b b ...; the run counts the b's equal to the
    // first b.
    mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
    const bool rounding_bit = mpfr_cmp_ui(t, 1) >= 0;
    if (rounding_bit) {
      mpfr_sub_ui(t, t, 1, MPFR_RNDN);
    }
    // g = 2f - r in [0, 1): its leading bits are the b's. A leading run of
    // zeros is g < 1/2 ...; of ones, 1 - g small.
    mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
    const bool first = mpfr_cmp_ui(t, 1) >= 0;
    if (first) {
      mpfr_ui_sub(t, 2, t, MPFR_RNDN);  // 2 - 2g: leading ones become zeros
    }
    // Now t = 2g or 2 - 2g, in (0, 1] or 0; the run is its leading zeros+1.
    midpoint = first != rounding_bit;
    if (mpfr_zero_p(t)) {
      return kRunCap;
    }
    const long run = 1 - mpfr_get_exp(t);
    // Bits beyond the working precision of y are not known.
    const long known = kWork - 60;
    return static_cast<int>(
        std::min<long>(std::min<long>(run, known), kRunCap));
  }
};

Case confirm(RunMeter& meter, double x, const std::string& family) {
  Case c{bits_of(x), bits_of(synth_test::mpfr_sin(x)), 0, false, family};
  c.run = meter.measure(x, c.midpoint);
  return c;
}

using synth_test::Random;

// 1. The scan
// ------------------------------------------------------------------

class Scanner {
 public:
  // Every j whose fraction lies within 2^-filter_bits of 1/2 is confirmed.
  explicit Scanner(int filter_bits) : filter_bits_{filter_bits} {
    for (mpfr_t* v : {&xc_, &s_, &c_, &p_, &q_, &r_, &ends_}) {
      mpfr_init2(*v, kWork);
    }
  }
  ~Scanner() {
    for (mpfr_t* v : {&xc_, &s_, &c_, &p_, &q_, &r_, &ends_}) {
      mpfr_clear(*v);
    }
  }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // Scans [x0, x0 + 2^20 u) and appends confirmed cases with runs of at
  // least `keep`. Returns false if the interval was skipped (it leaves the
  // binade of x0, or its sines change binade or sign).
  bool scan(double x0, const char* family, int keep, std::vector<Case>& found) {
    constexpr std::uint64_t n = std::uint64_t{1} << kScanLog2;
    const std::uint64_t b0 = bits_of(x0);
    const double last = from_bits(b0 + n - 1);
    if (!(x0 > 0.0) || std::ilogb(last) != std::ilogb(x0) || last >= kTwoPi) {
      return false;
    }
    const double u = std::nextafter(x0, 1e300) - x0;
    const double centre = from_bits(b0 + n / 2);
    // Both ends' sines must share the binade and sign: one ulp v for all.
    long exponent = 0;
    int sign = 0;
    for (const double end : {x0, last}) {
      mpfr_set_d(ends_, end, MPFR_RNDN);
      mpfr_sin(ends_, ends_, MPFR_RNDN);
      const int sg = mpfr_sgn(ends_);
      const long ex = mpfr_get_exp(ends_);
      if (end == x0) {
        exponent = ex;
        sign = sg;
      } else if (ex != exponent || sg != sign || sg == 0) {
        return false;
      }
    }
    if (exponent - 53 < -1074 + 53) {
      return false;  // keep to normal results
    }
    mpfr_set_d(xc_, centre, MPFR_RNDN);
    mpfr_sin_cos(s_, c_, xc_, MPFR_RNDN);
    if (sign < 0) {  // scan |sin|: negate both, the Taylor terms follow
      mpfr_neg(s_, s_, MPFR_RNDN);
      mpfr_neg(c_, c_, MPFR_RNDN);
    }
    // y(h) in ulps of the result, at four consecutive h from -n/2: their
    // fractions as 128-bit fixed point, then the forward differences.
    u128 value[4];
    for (int i = 0; i < 4; ++i) {
      const long h = -static_cast<long>(n / 2) + i;
      taylor(h, u);
      mpfr_mul_2si(p_, p_, 53 - exponent, MPFR_RNDN);  // in units of v
      mpfr_frac(p_, p_, MPFR_RNDN);
      if (mpfr_sgn(p_) < 0) {
        mpfr_add_ui(p_, p_, 1, MPFR_RNDN);
      }
      mpfr_mul_2ui(p_, p_, 128, MPFR_RNDN);
      value[i] = to_u128(p_);
    }
    u128 f = value[0];
    u128 d1 = value[1] - value[0];
    u128 d2 = value[2] - 2 * value[1] + value[0];
    const u128 d3 = value[3] - 3 * value[2] + 3 * value[1] - value[0];
    constexpr std::uint64_t half = std::uint64_t{1} << 63U;
    const std::uint64_t window = std::uint64_t{1}
                                 << static_cast<unsigned>(64 - filter_bits_);
    for (std::uint64_t j = 0; j < n; ++j) {
      const auto top = static_cast<std::uint64_t>(f >> 64U);
      if (top - (half - window) < 2 * window) {
        candidates_.push_back(j);
      }
      f += d1;
      d1 += d2;
      d2 += d3;
    }
    for (const std::uint64_t j : candidates_) {
      const Case c = confirm(meter_, from_bits(b0 + j), family);
      // Within 2^-filter_bits of 1/2 means a midpoint run of at least
      // filter_bits - 2; anything less is a fault of the scan.
      if (!c.midpoint || c.run < filter_bits_ - 2) {
        ++faults_;
      }
      ++confirmed_;
      if (c.midpoint && c.run >= keep) {
        found.push_back(c);
      }
    }
    candidates_.clear();
    return true;
  }

  std::uint64_t faults() const { return faults_; }
  std::uint64_t confirmed() const { return confirmed_; }

 private:
  // p = s + c t - s t^2/2 - c t^3/6 + s t^4/24 with t = h u (exact).
  void taylor(long h, double u) {
    mpfr_set_si(r_, h, MPFR_RNDN);
    mpfr_mul_d(r_, r_, u, MPFR_RNDN);  // t
    mpfr_set(p_, s_, MPFR_RNDN);
    mpfr_mul(q_, c_, r_, MPFR_RNDN);
    mpfr_add(p_, p_, q_, MPFR_RNDN);  // + c t
    mpfr_mul(q_, s_, r_, MPFR_RNDN);
    mpfr_mul(q_, q_, r_, MPFR_RNDN);
    mpfr_div_ui(q_, q_, 2, MPFR_RNDN);
    mpfr_sub(p_, p_, q_, MPFR_RNDN);  // - s t^2 / 2
    mpfr_mul(q_, c_, r_, MPFR_RNDN);
    mpfr_mul(q_, q_, r_, MPFR_RNDN);
    mpfr_mul(q_, q_, r_, MPFR_RNDN);
    mpfr_div_ui(q_, q_, 6, MPFR_RNDN);
    mpfr_sub(p_, p_, q_, MPFR_RNDN);  // - c t^3 / 6
    mpfr_mul(q_, s_, r_, MPFR_RNDN);
    mpfr_mul(q_, q_, r_, MPFR_RNDN);
    mpfr_mul(q_, q_, r_, MPFR_RNDN);
    mpfr_mul(q_, q_, r_, MPFR_RNDN);
    mpfr_div_ui(q_, q_, 24, MPFR_RNDN);
    mpfr_add(p_, p_, q_, MPFR_RNDN);  // + s t^4 / 24
  }

  // An integer-valued p in [0, 2^128) to u128.
  u128 to_u128(mpfr_t v) {
    mpfr_rint(v, v, MPFR_RNDD);
    mpfr_div_2ui(q_, v, 64, MPFR_RNDN);
    mpfr_rint(q_, q_, MPFR_RNDD);
    const std::uint64_t high = mpfr_get_uj(q_, MPFR_RNDD);
    mpfr_mul_2ui(q_, q_, 64, MPFR_RNDN);
    mpfr_sub(q_, v, q_, MPFR_RNDN);
    const std::uint64_t low = mpfr_get_uj(q_, MPFR_RNDD);
    return (u128{high} << 64U) | u128{low};
  }

  int filter_bits_;
  std::uint64_t faults_ = 0;
  std::uint64_t confirmed_ = 0;
  mpfr_t xc_, s_, c_, p_, q_, r_, ends_;
  std::vector<std::uint64_t> candidates_;
  RunMeter meter_;
};

// Where the scan looks, and the family it names: three quarters of the
// intervals uniform over (0, 2π), a quarter within 2^-2 .. 2^-40 of k π/2, k =
// 1 .. 4. Only positive phases: sin is odd, so -x is as hard as x (the tests
// take both).
double pick_start(Random& random, const char*& family) {
  if (random.next() % 4U != 0U) {
    family = "scan";
    return random.unit() * kTwoPi;
  }
  family = "scan-near-k-pi/2";
  const double k = static_cast<double>(1 + random.next() % 4U);
  const double offset = std::exp2(-2.0 - 38.0 * random.unit());
  const double side = (random.next() & 1U) != 0U ? 1.0 : -1.0;
  return k * 1.5707963267948966 + side * offset;
}

// 2. Tiny phases
// ---------------------------------------------------------------

// For each binade e of x from -27 to -17 and each crossing k + 1/2 of the
// correction (x - sin x) / ulp(x), the doubles either side of the real root.
void tiny_search(int keep, int max_k, std::vector<Case>& found) {
  RunMeter meter;
  for (int e = -27; e <= -17; ++e) {
    const long double ulp = std::ldexp(1.0L, e - 52);
    const long double lo = std::ldexp(1.0L, e);
    const long double hi = std::ldexp(1.0L, e + 1);
    auto correction = [&](long double x) {
      const long double x2 = x * x;
      return x * x2 / 6.0L * (1.0L - x2 / 20.0L * (1.0L - x2 / 42.0L)) / ulp;
    };
    for (int k = 0; k < max_k; ++k) {
      const long double target = k + 0.5L;
      if (correction(lo) > target) {
        continue;
      }
      if (correction(hi) <= target) {
        break;
      }
      // Newton from the cubic's root; the correction is monotone here.
      long double x = std::cbrt(6.0L * target * ulp);
      for (int i = 0; i < 8; ++i) {
        const long double slope = x * x / 2.0L / ulp;
        x -= (correction(x) - target) / slope;
      }
      const double below = static_cast<double>(x);
      for (const double candidate :
           {std::nextafter(below, 0.0), below, std::nextafter(below, 1.0)}) {
        const Case c = confirm(meter, candidate, "tiny");
        if (c.midpoint && c.run >= keep) {
          found.push_back(c);
        }
      }
    }
  }
}

// 3. Extremes of the tiny and subnormal range
// -----------------------------------

void extremes(std::vector<Case>& found) {
  RunMeter meter;
  // The largest double whose sine rounds to itself, by bisection on bits.
  std::uint64_t lo = bits_of(0x1p-27);
  std::uint64_t hi = bits_of(0x1p-25);
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (synth_test::mpfr_sin(from_bits(mid)) == from_bits(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  for (const double x : {std::numeric_limits<double>::denorm_min(),
                         from_bits(0x000FFFFFFFFFFFFFULL), DBL_MIN, 0x1p-600,
                         from_bits(lo), from_bits(hi)}) {
    found.push_back(confirm(meter, x, "extreme"));
  }
}

void write_inc(std::vector<Case> cases, const std::string& how) {
  std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) {
    return a.run != b.run ? a.run > b.run : a.input < b.input;
  });
  cases.erase(std::unique(cases.begin(), cases.end(),
                          [](const Case& a, const Case& b) {
                            return a.input == b.input;
                          }),
              cases.end());
  std::printf(
      "// SPDX-License-Identifier: MIT\n"
      "// Generated by hard_case_search.cpp with MPFR; do not edit. Written "
      "by\n"
      "//   synth-hard-case-search %s\n"
      "// Phases whose sine lies extremely close to a midpoint between two\n"
      "// doubles (or, family \"extreme\", to a double): {bits of x, bits of\n"
      "// sin(x) rounded to nearest, run of equal bits after the rounding bit\n"
      "// (200: at least 200), family}.\n",
      how.c_str());
  for (const Case& c : cases) {
    std::printf("HardCase{0x%016llXULL, 0x%016llXULL, %d, \"%s\"},\n",
                static_cast<unsigned long long>(c.input),
                static_cast<unsigned long long>(c.expected), c.run,
                c.family.c_str());
  }
}

// --merge: the union of earlier outputs, every case confirmed with MPFR
// again (its bits and run must come out as written), with the commands that
// wrote them.
int merge(int count, char** files) {
  std::vector<Case> cases;
  std::string how;
  RunMeter meter;
  for (int i = 0; i < count; ++i) {
    std::FILE* file = std::fopen(files[i], "r");
    if (file == nullptr) {
      std::fprintf(stderr, "synth-hard-case-search: cannot read %s\n",
                   files[i]);
      return 1;
    }
    char line[256];
    const std::string command = "//   synth-hard-case-search ";
    while (std::fgets(line, sizeof line, file) != nullptr) {
      const std::string text = line;
      if (text.rfind(command, 0) == 0) {
        how += (how.empty() ? "" : "\n" + command) +
               text.substr(command.size(), text.size() - command.size() - 1);
        continue;
      }
      unsigned long long input = 0;
      unsigned long long expected = 0;
      int run = 0;
      char family[64] = {};
      if (std::sscanf(line, "HardCase{0x%llxULL, 0x%llxULL, %d, \"%63[^\"]\"}",
                      &input, &expected, &run, family) != 4) {
        continue;
      }
      const Case c = confirm(meter, from_bits(input), family);
      if (c.expected != expected || c.run != run) {
        std::fprintf(stderr,
                     "synth-hard-case-search: %s: 0x%016llx does not hold\n",
                     files[i], input);
        std::fclose(file);
        return 1;
      }
      cases.push_back(c);
    }
    std::fclose(file);
  }
  write_inc(cases, how + "\n// and merged with synth-hard-case-search --merge");
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: synth-hard-case-search [--threads N] [--intervals N] "
               "[--seed N] [--smoke]\n"
               "Try 'synth-hard-case-search --help' for more information.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 1;
  std::uint64_t intervals = 64;
  std::uint64_t seed = 13;
  bool smoke = false;
  std::string how;
  if (argc > 2 && std::string{argv[1]} == "--merge") {
    return merge(argc - 2, argv + 2);
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::printf(
          "usage: synth-hard-case-search [--threads N] [--intervals N] "
          "[--seed N] [--smoke]\n"
          "Writes hard_cases.inc to standard output: phases whose sine lies "
          "close to a midpoint\nbetween doubles, each confirmed with MPFR. "
          "--intervals is per thread (2^20 phases each).\n"
          "--smoke runs a short search and exits 1 unless it finds long "
          "runs.\n"
          "--merge FILE... writes the union of earlier outputs, each case "
          "confirmed again.\n");
      return 0;
    }
    if (arg == "--version") {
      std::printf("synth-hard-case-search 1\n");
      return 0;
    }
    if (arg == "--smoke") {
      smoke = true;
      continue;
    }
    if (i + 1 >= argc) {
      return usage();
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(argv[++i], &end, 10);
    if (*end != '\0' || value == 0) {
      return usage();
    }
    if (arg == "--threads") {
      threads = static_cast<unsigned>(value);
    } else if (arg == "--intervals") {
      intervals = value;
    } else if (arg == "--seed") {
      seed = value;
    } else {
      return usage();
    }
    how += (how.empty() ? "" : " ") + arg + " " + argv[i];
  }

  std::vector<Case> found;
  if (smoke) {
    // A few intervals and the first crossings of the tiny search: each must
    // report cases, and every case must hold up when measured again.
    tiny_search(40, 64, found);
    const std::size_t tiny = found.size();
    // A wide filter, so that the scan's predictions get checked by the
    // dozen: every candidate must confirm as a midpoint run.
    Scanner scanner{16};
    Random random{seed};
    std::size_t scanned = 0;
    while (scanned < 4) {
      const char* family = nullptr;
      const double x0 = pick_start(random, family);
      scanned += scanner.scan(x0, family, 14, found) ? 1U : 0U;
    }
    if (scanner.faults() != 0 || scanner.confirmed() < 20) {
      std::fprintf(stderr,
                   "synth-hard-case-search: %llu of %llu scan candidates "
                   "did not confirm\n",
                   static_cast<unsigned long long>(scanner.faults()),
                   static_cast<unsigned long long>(scanner.confirmed()));
      return 1;
    }
    RunMeter meter;
    for (const Case& c : found) {
      bool midpoint = false;
      if (meter.measure(from_bits(c.input), midpoint) != c.run || !midpoint) {
        std::fprintf(stderr,
                     "synth-hard-case-search: 0x%016llx does not hold\n",
                     static_cast<unsigned long long>(c.input));
        return 1;
      }
    }
    std::printf("smoke: %zu tiny cases with runs >= 40, %zu scan cases >= 14\n",
                tiny, found.size() - tiny);
    return tiny > 10 && found.size() > tiny ? 0 : 1;
  }

  // Each thread sets MPFR's exponent range for the oracle (mpfr_oracle.h).
  if (threads > 1 && mpfr_buildopt_tls_p() == 0) {
    std::fprintf(stderr,
                 "synth-hard-case-search: this MPFR is not thread-safe; "
                 "use --threads 1\n");
    return 1;
  }
  std::mutex lock;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      Scanner scanner{35};
      Random random{seed * 1000003ULL + t};
      std::vector<Case> mine;
      for (std::uint64_t done = 0; done < intervals;) {
        const char* family = nullptr;
        const double x0 = pick_start(random, family);
        done += scanner.scan(x0, family, 36, mine) ? 1U : 0U;
      }
      const std::lock_guard<std::mutex> guard{lock};
      found.insert(found.end(), mine.begin(), mine.end());
    });
  }
  for (std::thread& thread : pool) {
    thread.join();
  }
  std::vector<Case> tiny;
  tiny_search(44, 4096, tiny);
  // The longest tiny runs only: they come by the thousand.
  std::sort(tiny.begin(), tiny.end(),
            [](const Case& a, const Case& b) { return a.run > b.run; });
  if (tiny.size() > 60) {
    tiny.resize(60);
  }
  found.insert(found.end(), tiny.begin(), tiny.end());
  extremes(found);
  write_inc(found, how.empty() ? "(defaults)" : how);
  return 0;
}
