#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library's sources built as a user might vendor them, outside the
# project's CMake flags: -O3 -march=native -ffp-contract=fast (g++'s default
# -std=gnu++17 contracts too), with g++ and clang++. The sources guard their
# own arithmetic (src/strict_fp.h), so the same test programs must pass:
# the committed MPFR-made sample table and hard cases, the sine's stages,
# exp2, log2 and the sweeps against MPFR. Options that no source can undo must stop the build.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
out=build/strict-fp
mkdir -p "$out"

flags=(-O3 -march=native -ffp-contract=fast -DSYNTH_TEST_EXACT=1
  -DSYNTH_TEST_HAVE_MPFR=1 -DSYNTH_TEST_REDUCED_SAMPLE=1 -Iinclude -Isrc -Itests)
library=(src/*.cpp)
for cxx in g++ clang++; do
  for std in -std=c++17 -std=gnu++17; do
    program="$out/check-$cxx$std"
    echo "$cxx $std ${flags[*]}"
    "$cxx" "$std" "${flags[@]}" "${library[@]}" tests/sample_table_test.cpp \
      tests/hard_cases_test.cpp tests/flush_to_zero_test.cpp tests/correct_sine_test.cpp \
      tests/exp_log_test.cpp tests/sweep_test.cpp \
      -lgtest -lgtest_main -pthread -lmpfr -lgmp -o "$program"
    "$program" --gtest_brief=1
  done
  for option in -ffast-math -ffinite-math-only "-fassociative-math -fno-signed-zeros -fno-trapping-math" \
                -freciprocal-math; do
    # shellcheck disable=SC2086 # the options are meant to be split
    if "$cxx" -std=c++17 $option -Isrc -c src/correct_sine.cpp -o "$out/refused.o" \
         2> "$out/refused.log"; then
      if [[ $cxx == clang++ && $option != -ffast-math && $option != -ffinite-math-only ]]; then
        continue  # clang++ does not say that these are on
      fi
      echo "$cxx $option: the library's sources compiled" >&2
      exit 1
    fi
    grep -q 'error: .*synth:' "$out/refused.log" || {
      echo "$cxx $option: the build failed, but not with the library's message:" >&2
      cat "$out/refused.log" >&2
      exit 1
    }
  done
done
echo "strict floating point: the same bits with -O3 -march=native -ffp-contract=fast"
