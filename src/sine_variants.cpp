// SPDX-License-Identifier: MIT
// The table of the correct sine's variants and the choice among them, made
// once, when the library is loaded or by whatever needs it before. This is the
// one place that answers what runs here: every other source calls the chosen
// row's entry points or reads its scalar_fma.
#include "sine_variants.h"

#include <synth/synth.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "correct_sine.h"
#include "correct_sine_vector.h"

namespace synth_detail {

namespace {

// The CPU tests. __builtin_cpu_supports also checks that the system saves
// the registers that the instructions use.
[[maybe_unused]] bool runs_everywhere() noexcept { return true; }

#if SYNTH_FMA_AT_RUN_TIME || SYNTH_SINE_X86_VARIANTS
[[maybe_unused]] bool cpu_has_fma() noexcept {
  __builtin_cpu_init();
  return static_cast<bool>(__builtin_cpu_supports("fma"));
}
#endif

#if SYNTH_SINE_X86_VARIANTS
bool cpu_has_avx2_and_fma() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// The row's scalar code takes FMA too, which every CPU with AVX-512F has.
bool cpu_has_avx512f_and_fma() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma");
}
#endif

// The rows, best first; the last one runs on every CPU of the target. Where
// the target may lack FMA (x86), the scalar sine has two rows, "none" with
// FMA for the CPUs that have it and "none" without for the others; where
// every CPU has it, one. The vector rows' scalar code (their undecided
// lanes, and ExactSynth::generate()) has FMA: their CPU tests include it.
// Each row: variant, description, CPU test, scalar_fma, block, render,
// render_float, render_swept, render_swept_float.
constexpr SineVariantRow kRows[] = {
#if SYNTH_SINE_X86_VARIANTS
    {SineVariant::kAvx512, "AVX-512F, 8 lanes; scalar code with FMA",
     cpu_has_avx512f_and_fma, true, sin_scaled_avx512, render_avx512,
     render_float_avx512, render_swept_avx512, render_swept_float_avx512},
    {SineVariant::kAvx2, "AVX2 and FMA, 4 lanes; scalar code with FMA",
     cpu_has_avx2_and_fma, true, sin_scaled_avx2, render_avx2,
     render_float_avx2, render_swept_avx2, render_swept_float_avx2},
#endif
#if SYNTH_SINE_NEON_VARIANT
    {SineVariant::kNeon, "Advanced SIMD, 2 lanes; scalar code with FMA",
     runs_everywhere, true, sin_scaled_neon, render_neon, render_float_neon,
     render_swept_neon, render_swept_float_neon},
#endif
#if SYNTH_FMA_ALWAYS
    {SineVariant::kNone, "one sine after another, with FMA", runs_everywhere,
     true, scalar_sin_scaled_fma, scalar_render_fma, scalar_render_float_fma,
     scalar_render_swept_fma, scalar_render_swept_float_fma},
#else
#if SYNTH_FMA_AT_RUN_TIME
    {SineVariant::kNone, "one sine after another, with FMA", cpu_has_fma, true,
     scalar_sin_scaled_fma, scalar_render_fma, scalar_render_float_fma,
     scalar_render_swept_fma, scalar_render_swept_float_fma},
#endif
    {SineVariant::kNone, "one sine after another, without FMA", runs_everywhere,
     false, scalar_sin_scaled, scalar_render, scalar_render_float,
     scalar_render_swept, scalar_render_swept_float},
#endif
};

// Whether the table has a variant other than "none" to choose. A target
// with the scalar path alone does not read the environment: a standalone
// WebAssembly module would otherwise need its host to provide one.
constexpr bool kHasNamedChoice = kRows[0].variant != SineVariant::kNone;

// The best row of the variant that this CPU runs, or nullptr.
const SineVariantRow* best_row_of(SineVariant variant) noexcept {
  const auto* const found = std::find_if(
      std::begin(kRows), std::end(kRows), [variant](const SineVariantRow& row) {
        return row.variant == variant && row.runs_here();
      });
  return found == std::end(kRows) ? nullptr : found;
}

// The best row that this CPU runs; SYNTH_SIMD, where the table has a choice,
// names a variant to prefer. A name that is not a variant (another word, a
// name in capitals, an empty value), or one that this CPU cannot run, gives
// the best that it can.
const SineVariantRow& choose() noexcept {
  const auto* const end = std::end(kRows);
  if constexpr (kHasNamedChoice) {
    // Read here only, the first time the row is needed.
    if (const char* wanted =
            std::getenv("SYNTH_SIMD")) {  // NOLINT(concurrency-mt-unsafe)
      const auto* const named = std::find_if(
          std::begin(kRows), end, [wanted](const SineVariantRow& row) {
            return std::strcmp(wanted, sine_variant_name(row.variant)) == 0 &&
                   row.runs_here();
          });
      if (named != end) {
        return *named;
      }
    }
  }
  return *std::find_if(std::begin(kRows), end, [](const SineVariantRow& row) {
    return row.runs_here();
  });
}

}  // namespace

// Constant initialisations: nullptr and false before any code of the
// process runs.
std::atomic<const SineVariantRow*> chosen_sine_row{nullptr};
std::atomic<bool> chosen_row_fma{false};

const SineVariantRow& choose_sine_row() noexcept {
  const SineVariantRow& row = choose();
  chosen_row_fma.store(row.scalar_fma, std::memory_order_relaxed);
  chosen_sine_row.store(&row, std::memory_order_relaxed);
  return row;
}

namespace {

// The choice is made when the library is loaded at the latest, so that
// SYNTH_SIMD is read then, as a program that sets it afterwards expects.
[[maybe_unused]] const bool kChosen = (static_cast<void>(chosen_row()), true);

}  // namespace

const SineVariantRow& chosen_sine() noexcept { return chosen_row(); }

const SineVariantRow* sine_variant_rows(std::size_t& count) noexcept {
  count = std::size(kRows);
  return kRows;
}

SineVariant chosen_sine_variant() noexcept { return chosen_row().variant; }

const char* sine_variant_name(SineVariant variant) noexcept {
  switch (variant) {
    case SineVariant::kAvx2:
      return "avx2";
    case SineVariant::kAvx512:
      return "avx512";
    case SineVariant::kNeon:
      return "neon";
    default:
      return "none";
  }
}

bool sine_variant_available(SineVariant variant) noexcept {
  return best_row_of(variant) != nullptr;
}

bool correctly_rounded_sin_scaled_variant(SineVariant variant, double* x,
                                          std::int32_t n,
                                          double amplitude) noexcept {
  const SineVariantRow* const row = best_row_of(variant);
  if (row == nullptr) {
    return false;
  }
  row->block(x, n, amplitude);
  return true;
}

}  // namespace synth_detail

const char* synth::sine_variant() noexcept {
  return synth_detail::sine_variant_name(synth_detail::chosen_row().variant);
}
