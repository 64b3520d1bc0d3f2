// SPDX-License-Identifier: MIT
// The correctly rounded sine's fast path, several lanes at a time: the one
// algorithm of sine_fast_path.h written once over a lane type, which
// correct_sine_vector.cpp instantiates for each instruction set (AVX2 with
// FMA, AVX-512F, Advanced SIMD). Internal to the library.
//
// Why the scalar argument covers every lane. Each lane performs, in the same
// order, exactly the operations of sin_fast_path<true> (sine_fast_path.h) on
// its own double: the same constants (kTwoOverPi, kHalfPi1..3, the shift 1.5 *
// 2^52, the five Taylor coefficients, kSinCosTable's rows, the test's factor 1
// + 2^-13), the same additions, subtractions and multiplications, each rounded
// to nearest once (vector arithmetic on doubles is IEEE binary64 per lane, and
// contraction is off, see below), and the same pairs:
// - two_sum, fast_two_sum: the same sequences of additions, lane by lane.
// - two_product: the product and one fused multiply-add fma(b_hi, th,
//   -product) per lane, as the scalar FMA path does; it is the only fused
//   operation, and it gives the exact remainder (the scalar path without FMA
//   gets the same pair from Dekker's product, so both scalar paths and every
//   lane agree).
// - k and i: the scalar code reads them from the low 32 bits of k_sum and
//   i_sum. Here the 64-bit pattern minus that of 1.5 * 2^52 is the same whole
//   number (the sums lie in [2^52, 2^53), where a double's bits are its
//   value's offset from 2^52 in the significand), and k & 1 and k & 2 are the
//   low bits of the pattern itself, since 1.5 * 2^52's are zero.
// - The table: each lane gets the four doubles of row i + kTableReach that
//   the scalar code loads (the rows are loaded whole and transposed), and
//   takes A and B from them by k's parity as the scalar code does.
// - The signs: the scalar code multiplies b_hi, b_lo and the result by ±1.0.
//   For a finite double (every table entry and every yh here) that product is
//   exact and differs from the factor 1.0 only in the sign bit, so an XOR of
//   the sign bit gives the same bits, a zero included.
// - The rounding test: yh == RN(yh + RN(yl c)) per lane, as in the scalar
//   code; a lane that fails it, or whose input is outside the fast path's
//   range (|x| < 2^-26, zero, |x| > RN(2π), infinite, NaN), is undecided and
//   its caller computes it again with the scalar correctly_rounded_sin, which
//   returns the same as it would have in a scalar loop (its fallback or its
//   special cases). Such a lane meanwhile computes on the harmless input 0.0,
//   so that no lane indexes the table out of its rows: k = 0, i = 0 (row
//   kTableReach, where S = 0 and C = 1 exactly) and every operation exact,
//   so that it raises no floating-point flag either, as the scalar code
//   raises none for those inputs before its special cases.
// So every decided lane returns the bits of the scalar fast path for its
// input, which the scalar argument proves correctly rounded, and every other
// lane returns the scalar function's result: each lane is the scalar sine.
//
// Rounding to nearest is assumed, as in the scalar code.
//
// This file is included once per instruction set by correct_sine_vector.cpp,
// inside that set's target region (so that every function here is compiled
// for it and can inline the lane type's intrinsics) and a namespace of its
// own, after that set's lane type Lanes (see below); hence no include
// guard. What it needs is included before: <algorithm>, <cstdint>,
// <cstring>, <iterator>, <utility>, correct_sine.h and oscillator_impl.h,
// and SYNTH_FLATTEN defined.

namespace sine_vector {

// A lane type L provides:
//   L::kLanes                   the number of doubles in a vector
//   L::Doubles, L::Bits         vectors of kLanes doubles and int64 (GCC and
//                               clang vector extensions, the same size)
//   L::Floats                   a vector of kLanes floats, for the float
//                               blocks
//   L::fma(a, b, c)             a * b + c, rounded once, per lane
//   L::rows(table, row, s_hi, s_lo, c_hi, c_lo)
//                               the four doubles of row row[l] of the table
//                               (4 doubles a row) into lane l of the four
//                               vectors
//   L::any(mask)                whether any lane of a comparison's result is
//                               set (all bits)
// and the algorithm below uses plain vector arithmetic for the rest.

constexpr std::int64_t kShiftBits = 0x4338000000000000;  // bits of 1.5 * 2^52

template <class L>
SYNTH_SINE_INLINE typename L::Bits bits(typename L::Doubles d) noexcept {
  return reinterpret_cast<typename L::Bits>(d);
}

template <class L>
SYNTH_SINE_INLINE typename L::Doubles doubles(typename L::Bits b) noexcept {
  return reinterpret_cast<typename L::Doubles>(b);
}

// Every lane set to v.
template <class L>
SYNTH_SINE_INLINE typename L::Doubles splat(double v) noexcept {
  typename L::Doubles d{};
  return d + v;
}

template <class L>
struct Pair {
  typename L::Doubles hi;
  typename L::Doubles lo;
};

template <class L>
SYNTH_SINE_INLINE Pair<L> fast_two_sum(typename L::Doubles a,
                                       typename L::Doubles b) noexcept {
  const typename L::Doubles sum = a + b;
  return {sum, b - (sum - a)};
}

template <class L>
SYNTH_SINE_INLINE Pair<L> two_sum(typename L::Doubles a,
                                  typename L::Doubles b) noexcept {
  const typename L::Doubles sum = a + b;
  const typename L::Doubles b_part = sum - a;
  return {sum, (a - (sum - b_part)) + (b - b_part)};
}

// The sines of the kLanes doubles in `input`, times the amplitude: sin x
// rounded, then the product rounded, as the scalar loop forms it. The lanes
// that the fast path decides hold their sample; the mask `undecided` has
// all bits set in the others, which hold their input.
template <class L>
SYNTH_SINE_INLINE typename L::Doubles sin_vector(
    typename L::Doubles input, double amplitude,
    typename L::Bits& undecided) noexcept {
  using D = typename L::Doubles;
  using B = typename L::Bits;
  using namespace sine_tables;  // NOLINT(google-build-using-namespace)

  // The fast path's range, 2^-26 <= |x| <= RN(2π), compared as the bit
  // patterns of the magnitudes (a finite double's magnitude and its pattern
  // are ordered alike, and an infinity or NaN lies above RN(2π)'s): the
  // scalar code's quiet comparisons, raising no flag for a NaN, where a
  // vector comparison of doubles would signal. The lanes outside it compute
  // on 0.0. With m, lo and hi the patterns of |x|, 2^-26 and RN(2π),
  // lo <= m <= hi is m - lo <= hi - lo compared unsigned (m - lo wraps
  // around below lo), and an unsigned comparison is the signed one after
  // flipping the sign bits, which is adding INT64_MIN (modulo 2^64): one
  // addition and one comparison "greater than", the one that AVX2 has (two
  // comparisons of >= and <= measured a few percent slower).
  typedef std::uint64_t U  // NOLINT(modernize-use-using): an attribute
      __attribute__((vector_size(sizeof(B))));
  const B magnitude = bits<L>(input) & INT64_MAX;
  const B lo = bits<L>(splat<L>(0x1p-26));
  const B hi = bits<L>(splat<L>(synth_detail::kTwoPi));
  const U offset =
      reinterpret_cast<U>(B{} + INT64_MIN) - reinterpret_cast<U>(lo);
  const auto flipped =
      reinterpret_cast<B>(reinterpret_cast<U>(magnitude) + offset);
  const B in_range = ((hi - lo) + (INT64_MIN + 1)) > flipped;
  const D xv = doubles<L>(bits<L>(input) & in_range);

  const D shift = splat<L>(sine_fast::kRoundingShift);
  const D k_sum = xv * kTwoOverPi + shift;
  const D kd = k_sum - shift;
  const Pair<L> r = two_sum<L>(xv - kd * kHalfPi1, -(kd * kHalfPi2));
  const D rh = r.hi;
  const D rl = r.lo - kd * kHalfPi3;
  const D scaled = rh * static_cast<double>(1 << kTableStepLog2);
  const D i_sum = scaled + shift;
  const D th = (scaled - (i_sum - shift)) *
               (1.0 / static_cast<double>(1 << kTableStepLog2));

  const B k_bits = bits<L>(k_sum);
  const B odd = k_bits & 1;
  const B row = (bits<L>(i_sum) - kShiftBits) + kTableReach;
  D s_hi;
  D s_lo;
  D c_hi;
  D c_lo;
  L::rows(&kSinCosTable[0][0], row, s_hi, s_lo, c_hi, c_lo);
  // (A, B) = (S, C) for even k, (C, -S) for odd k, lane by lane.
  const B odd_mask = -odd;
  const auto select = [odd_mask](D if_odd, D if_even) {
    return doubles<L>((bits<L>(if_odd) & odd_mask) |
                      (bits<L>(if_even) & ~odd_mask));
  };
  const B b_sign = odd << 63;
  const D a_hi = select(c_hi, s_hi);
  const D a_lo = select(c_lo, s_lo);
  const D b_hi = doubles<L>(bits<L>(select(s_hi, c_hi)) ^ b_sign);
  const D b_lo = doubles<L>(bits<L>(select(s_lo, c_lo)) ^ b_sign);
  const B sign = (k_bits & 2) << 62;

  const D t2 = th * (th + 2.0 * rl);
  const D u = t2 * (-0.5 + t2 * (kCos4 + t2 * kCos6));
  const D v = th * (t2 * (kSin3 + t2 * (kSin5 + t2 * kSin7)));

  const D bt_hi = b_hi * th;
  const D bt_lo = L::fma(b_hi, th, -bt_hi);
  const Pair<L> head = fast_two_sum<L>(a_hi, bt_hi);
  const D small = (head.lo + bt_lo) + (a_lo + (b_hi * rl + b_lo * th));
  const D low = small + (a_hi * u + b_hi * v);
  const Pair<L> y = fast_two_sum<L>(head.hi, low);

  const B decided =
      (y.hi == y.hi + y.lo * sine_fast::kRoundingTestFactor) & in_range;
  // Only the decided lanes' sines are scaled here; the others take 1.0 *
  // amplitude, which is exact and raises no flag, so that a lane raises
  // none that the scalar code, which scales only its final sine, does not:
  // 0 * ∞ on a lane that computed on 0.0, an underflow of a guess that the
  // scalar code rounds to another sine.
  const B one = bits<L>(splat<L>(1.0));
  D result;
  {
    SYNTH_KEEP_FP_FLAGS  // the product stays after the select, with clang
        result =
            doubles<L>(((bits<L>(y.hi) ^ sign) & decided) | (one & ~decided)) *
            amplitude;
  }
  undecided = ~decided;
  return doubles<L>((bits<L>(result) & decided) | (bits<L>(input) & ~decided));
}

// The sines of `input` (sin_vector) stored at x[0..kLanes), the lanes that
// it leaves undecided each through `scalar` (the scalar
// correctly_rounded_sin).
template <class L>
SYNTH_SINE_INLINE void store_sines(typename L::Doubles input, double* x,
                                   double amplitude,
                                   double (*scalar)(double) noexcept) noexcept {
  typename L::Bits undecided;
  const typename L::Doubles samples =
      sin_vector<L>(input, amplitude, undecided);
  std::memcpy(x, &samples, sizeof samples);
  if (L::any(undecided)) {
    for (std::int32_t l = 0; l < L::kLanes; ++l) {
      if (undecided[l] != 0) {
        x[l] = scalar(x[l]) * amplitude;
      }
    }
  }
}

// The lanes of `samples` that sin_vector left undecided (they hold their
// input), each through `scalar` times the amplitude. Out of line and by
// value, so that the usual path keeps the vector in its register: written
// inline, through an array of lanes, it made g++ pass every vector through
// the stack, and the float blocks measured a few percent slower than the
// double ones with AVX-512F.
template <class L>
__attribute__((noinline, cold)) typename L::Doubles decide_lanes(
    typename L::Doubles samples, typename L::Bits undecided, double amplitude,
    double (*scalar)(double) noexcept) noexcept {
  for (std::int32_t l = 0; l < L::kLanes; ++l) {
    if (undecided[l] != 0) {
      samples[l] = scalar(samples[l]) * amplitude;
    }
  }
  return samples;
}

// The same sines rounded to float, stored at y[0..kLanes): the undecided
// lanes are computed first, in doubles, and then the whole vector is
// converted in its register (each lane as static_cast<float> rounds it) and
// stored once.
template <class L>
SYNTH_SINE_INLINE void store_sines(typename L::Doubles input, float* y,
                                   double amplitude,
                                   double (*scalar)(double) noexcept) noexcept {
  typename L::Bits undecided;
  typename L::Doubles samples = sin_vector<L>(input, amplitude, undecided);
  if (L::any(undecided)) {
    samples = decide_lanes<L>(samples, undecided, amplitude, scalar);
  }
  const auto rounded = __builtin_convertvector(samples, typename L::Floats);
  std::memcpy(y, &rounded, sizeof rounded);
}

// y[j] = sin(x[j]) * amplitude, converted to Sample, for 0 <= j < n, kLanes
// at a time (y may be x, for doubles in place); the undecided lanes through
// `scalar` (the scalar correctly_rounded_sin), and a tail shorter than
// kLanes padded to a full vector.
template <class L, class Sample>
SYNTH_SINE_INLINE void sin_block(const double* x, Sample* y, std::int32_t n,
                                 double amplitude,
                                 double (*scalar)(double) noexcept) noexcept {
  constexpr std::int32_t kLanes = L::kLanes;
  std::int32_t j = 0;
  typename L::Doubles input;
  for (; n - j >= kLanes; j += kLanes) {
    std::memcpy(&input, x + j, sizeof input);
    store_sines<L>(input, y + j, amplitude, scalar);
  }
  if (j < n) {
    // The padding lanes hold 0.0, on which sin_vector computes exactly,
    // raising no flag, and which it leaves undecided (below 2^-26): only the
    // tail's own lanes go on to the scalar sine and are stored, each
    // converted as static_cast<Sample> rounds it, as the vector conversion
    // does.
    double lanes[static_cast<std::size_t>(kLanes)];
    const std::int32_t rest = n - j;
    std::fill(std::begin(lanes), std::end(lanes), 0.0);
    std::memcpy(lanes, x + j, static_cast<std::size_t>(rest) * sizeof(double));
    std::memcpy(&input, lanes, sizeof input);
    typename L::Bits undecided;
    const typename L::Doubles samples =
        sin_vector<L>(input, amplitude, undecided);
    for (std::int32_t l = 0; l < rest; ++l) {
      y[j + l] = static_cast<Sample>(
          undecided[l] != 0 ? scalar(samples[l]) * amplitude : samples[l]);
    }
  }
}

// The next n phases of the oscillator into w, advancing p, exactly as the
// block loop forms them (synth_detail::advance, which leaves the canonical
// NaN in w and in p where the phase wraps to NaN): the path for a vector of
// phases in which the phase leaves the turn or is not finite, about once a
// period. Out of line, so that its call to fmod does not make the compiler
// keep the phase in memory on the usual path.
__attribute__((noinline, cold)) inline void wrapped_phases(
    double& p, double step, double* w, std::int32_t n) noexcept {
  for (std::int32_t k = 0; k < n; ++k) {
    w[k] = synth_detail::advance(p, step);
  }
}

// The next kLanes phases as a vector, advancing p. The usual case: p and the
// kLanes - 1 sums after it all lie inside the turn (synth_detail::
// inside_turn), where advance gives its argument back, so the phases are p,
// p + step, (p + step) + step, ..., each sum rounded once, and p ends one
// step past the last: the scalar loop's additions, in its order, held in
// registers (a chain of additions through memory, which the call to fmod on
// the other path otherwise forces, costs several times as much). Whether
// they all lie inside is read from the sums themselves: |w| < RN(2π) is an
// integer comparison of w's bits without the sign with RN(2π)'s, since a
// finite double's magnitude and its bit pattern are ordered alike, and an
// infinity or NaN lies above RN(2π)'s pattern (no flag raised, as with
// std::isless). If one does not, the vector is formed again by the scalar
// loop from the same p.
template <class L, std::size_t... kLane>
SYNTH_SINE_INLINE typename L::Doubles next_phases(
    double& p, double step, std::index_sequence<kLane...> /*lanes*/) noexcept {
  using D = typename L::Doubles;
  constexpr std::size_t kLanes = sizeof...(kLane);
  double w[kLanes];
  w[0] = p;
  for (std::size_t k = 1; k < kLanes; ++k) {
    w[k] = w[k - 1] + step;
  }
  const D phases{w[kLane]...};
  const typename L::Bits magnitude = bits<L>(phases) & INT64_MAX;
  const typename L::Bits turn = bits<L>(splat<L>(synth_detail::kTwoPi));
  if (!L::any(magnitude >= turn)) {
    p = w[kLanes - 1] + step;
    return phases;
  }
  double wrapped[kLanes];
  wrapped_phases(p, step, wrapped, static_cast<std::int32_t>(kLanes));
  D formed;
  std::memcpy(&formed, wrapped, sizeof formed);
  return formed;
}

// ExactSynth's block of doubles or floats: what synth_detail::render_block
// gives with these sines. The phases of each vector are formed in registers by
// next_phases, one vector ahead of the sines: the chain of additions for the
// next vector comes before this vector's sines, which do not depend on it, so
// that the CPU works on both at once (measured about a tenth faster than
// forming each vector's phases just before its sines; more than one vector
// ahead gained nothing). Each vector's samples are stored once, as doubles or
// converted to floats in their register; the last length % kLanes samples
// go through render_block itself.
template <class L, class Sample>
SYNTH_SINE_INLINE void render_lanes(
    double& phase, Sample* out, std::int32_t length, double frequency,
    double rate, double amplitude, double (*scalar)(double) noexcept) noexcept {
  using D = typename L::Doubles;
  constexpr std::int32_t kLanes = L::kLanes;
  constexpr auto kLaneIndices =
      std::make_index_sequence<static_cast<std::size_t>(kLanes)>{};
  const double step = synth_detail::increment(frequency, rate);
  double p = phase;
  std::int32_t j = 0;
  if (length >= kLanes) {
    // `ahead` holds the phases of out[j .. j + kLanes), p the phase after.
    D ahead = next_phases<L>(p, step, kLaneIndices);
    for (; length - j >= 2 * kLanes; j += kLanes) {
      const D phases = ahead;
      ahead = next_phases<L>(p, step, kLaneIndices);
      store_sines<L>(phases, out + j, amplitude, scalar);
    }
    store_sines<L>(ahead, out + j, amplitude, scalar);
    j += kLanes;
  }
  phase = p;
  synth_detail::render_block<false>(
      phase, out + j, length - j, frequency, rate, amplitude,
      [scalar](const double* x, Sample* y, std::int32_t n, double scale) {
        sin_block<L>(x, y, n, scale, scalar);
      });
}

// With a frequency per sample: the next n phases into w, advancing p, as
// render_swept_block forms them, the advance after phase k being steps[k].
// Out of line, as wrapped_phases.
__attribute__((noinline, cold)) inline void wrapped_swept_phases(
    double& p, const double* steps, double* w, std::int32_t n) noexcept {
  for (std::int32_t k = 0; k < n; ++k) {
    w[k] = synth_detail::advance(p, steps[k]);
  }
}

// The advances after the kLanes samples whose requested frequencies are
// requested[0..kLanes), lane by lane as set_frequency and generate() form
// each one: the clamp to [0, limit] (a NaN, or -0.0, compares false both
// ways and is kept), then (frequency * 2π) / rate, the product and the
// quotient each rounded once per lane, the quotient a vector division.
// The clamp's comparisons are quiet, as clamped_to's: f == f, a
// quiet comparison, masks the NaNs out to 0.0 first, which compares false
// both ways as a NaN does, so that the ordered comparisons, which signal on
// a NaN, never meet one.
template <class L>
SYNTH_SINE_INLINE typename L::Doubles swept_steps(const double* requested,
                                                  double limit,
                                                  double rate) noexcept {
  using D = typename L::Doubles;
  using B = typename L::Bits;
  D f;
  std::memcpy(&f, requested, sizeof f);
  const D top = splat<L>(limit);
  const D numbers = doubles<L>(bits<L>(f) & (f == f));
  const B below = numbers < splat<L>(0.0);
  const B above = numbers > top;
  // 0.0 is all bits zero: the lanes below keep none of f's.
  const D clamped =
      doubles<L>((bits<L>(f) & ~(below | above)) | (bits<L>(top) & above));
  return (clamped * synth_detail::kTwoPi) / rate;
}

// The next kLanes phases as a vector with a frequency per sample, advancing
// p: next_phases with the advance after phase k taken from lane k of
// swept_steps (the requested frequencies of those kLanes samples) instead of
// one step. The chain of additions is the same, in registers; if a phase is
// outside the turn, the vector is formed again by the scalar loop from the
// same p and the same advances.
template <class L, std::size_t... kLane>
SYNTH_SINE_INLINE typename L::Doubles next_swept_phases(
    double& p, const double* requested, double limit, double rate,
    std::index_sequence<kLane...> /*lanes*/) noexcept {
  using D = typename L::Doubles;
  constexpr std::size_t kLanes = sizeof...(kLane);
  const D steps = swept_steps<L>(requested, limit, rate);
  double w[kLanes];
  w[0] = p;
  for (std::size_t k = 1; k < kLanes; ++k) {
    w[k] = w[k - 1] + steps[k - 1];
  }
  const D phases{w[kLane]...};
  const typename L::Bits magnitude = bits<L>(phases) & INT64_MAX;
  const typename L::Bits turn = bits<L>(splat<L>(synth_detail::kTwoPi));
  if (!L::any(magnitude >= turn)) {
    p = w[kLanes - 1] + steps[kLanes - 1];
    return phases;
  }
  double advances[kLanes];
  std::memcpy(advances, &steps, sizeof steps);
  double wrapped[kLanes];
  wrapped_swept_phases(p, advances, wrapped, static_cast<std::int32_t>(kLanes));
  D formed;
  std::memcpy(&formed, wrapped, sizeof formed);
  return formed;
}

// ExactSynth's block with a frequency per sample: what synth_detail::
// render_swept_block gives with these sines, in the way of render_lanes
// (each vector's phases formed in registers one vector ahead of its sines);
// the last length % kLanes samples go through render_swept_block itself.
template <class L, class Sample>
SYNTH_SINE_INLINE void render_swept_lanes(
    double& phase, Sample* out, std::int32_t length, const double* frequencies,
    double limit, double rate, double amplitude,
    double (*scalar)(double) noexcept) noexcept {
  using D = typename L::Doubles;
  constexpr std::int32_t kLanes = L::kLanes;
  constexpr auto kLaneIndices =
      std::make_index_sequence<static_cast<std::size_t>(kLanes)>{};
  double p = phase;
  std::int32_t j = 0;
  if (length >= kLanes) {
    // `ahead` holds the phases of out[j .. j + kLanes), p the phase after.
    D ahead = next_swept_phases<L>(p, frequencies, limit, rate, kLaneIndices);
    for (; length - j >= 2 * kLanes; j += kLanes) {
      const D phases = ahead;
      ahead = next_swept_phases<L>(p, frequencies + j + kLanes, limit, rate,
                                   kLaneIndices);
      store_sines<L>(phases, out + j, amplitude, scalar);
    }
    store_sines<L>(ahead, out + j, amplitude, scalar);
    j += kLanes;
  }
  phase = p;
  synth_detail::render_swept_block<false>(
      phase, out + j, length - j, frequencies + j, limit, rate, amplitude,
      [scalar](const double* x, Sample* y, std::int32_t n, double scale) {
        sin_block<L>(x, y, n, scale, scalar);
      });
}

}  // namespace sine_vector

// The instruction set's entry points, for the lane type Lanes that the
// including file defines: the block sine (a row's `block`, sine_variants.h)
// and ExactSynth's block loop with these sines inlined, into doubles and
// into floats (its `render` and `render_float`), and the same with a
// frequency per sample (`render_swept`, `render_swept_float`).
inline void block(double* x, std::int32_t n, double amplitude) noexcept {
  sine_vector::sin_block<Lanes>(x, x, n, amplitude, correctly_rounded_sin);
}

SYNTH_FLATTEN inline void render(double& phase, double* out,
                                 std::int32_t length, double frequency,
                                 double rate, double amplitude) noexcept {
  sine_vector::render_lanes<Lanes>(phase, out, length, frequency, rate,
                                   amplitude, correctly_rounded_sin);
}

SYNTH_FLATTEN inline void render_float(double& phase, float* out,
                                       std::int32_t length, double frequency,
                                       double rate, double amplitude) noexcept {
  sine_vector::render_lanes<Lanes>(phase, out, length, frequency, rate,
                                   amplitude, correctly_rounded_sin);
}

template <class Sample>
SYNTH_FLATTEN inline void render_swept(double& phase, Sample* out,
                                       std::int32_t length,
                                       const double* frequencies, double limit,
                                       double rate, double amplitude) noexcept {
  sine_vector::render_swept_lanes<Lanes>(phase, out, length, frequencies, limit,
                                         rate, amplitude,
                                         correctly_rounded_sin);
}
