// SPDX-License-Identifier: MIT
// The library's own sine, correctly rounded to nearest, which ExactSynth uses
// instead of std::sin. Being correctly rounded, it gives the same bits on
// every platform and compiler.
#ifndef SYNTH_CORRECT_SINE_H
#define SYNTH_CORRECT_SINE_H

#include <cstdint>

namespace synth_detail {

// sin(x) correctly rounded to nearest for every double with |x| < 2π (the
// oscillator's wrapped phases): ±0 for ±0, and a NaN for a NaN. Any other x
// is outside the domain and gives a NaN. It assumes the default rounding
// mode, to nearest (see correct_sine_impl.h); flush-to-zero and
// denormals-are-zero change none of its results.
[[nodiscard]] double correctly_rounded_sin(double x) noexcept;

// The same function as computed without fused multiply-adds (Dekker's exact
// products), the path of CPUs that lack them. correctly_rounded_sin takes
// the FMA path where the CPU has FMA; this one lets the tests check the other
// path on such a CPU too. The two give the same bits.
[[nodiscard]] double correctly_rounded_sin_without_fma(double x) noexcept;

// The stages of correctly_rounded_sin, each on its own, for the tests and
// for measurements; each is defined for 2^-26 <= |x| < 2π. Each returns
// true with sin x correctly rounded in `result` where it decides, false
// where it leaves x to the next stage (result is then its best guess).
// The fast path, as correctly_rounded_sin takes it on this CPU:
[[nodiscard]] bool sin_fast_path_decides(double x, double& result) noexcept;
// The second stage (double-double, relative error below 2^-100.5):
[[nodiscard]] bool sin_second_stage(double x, double& result) noexcept;
// and its unrounded approximation, hi + lo:
void sin_second_stage_value(double x, double& hi, double& lo) noexcept;
// The multi-word stage (fixed point, from 256 bits on):
[[nodiscard]] bool sin_multiword(double x, double& result) noexcept;

// ExactSynth's block: render_block (oscillator_impl.h) with this sine,
// compiled once for each way of computing it that the target may have and
// chosen once per block by what the CPU has. All give the same bits.
void render_exact_block(double& phase, double* out, std::int32_t length,
                        double frequency, double rate,
                        double amplitude) noexcept;

}  // namespace synth_detail

#endif  // SYNTH_CORRECT_SINE_H
