#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library's sources built as a user might vendor them, outside the
# project's CMake flags: -O3 -march=native -ffp-contract=fast (g++'s default
# -std=gnu++17 contracts too), with g++ and clang++. The sources guard their
# own arithmetic (src/strict_fp.h), so the same test programs must pass:
# the committed MPFR-made sample table and hard cases, the sine's stages,
# exp2, log2 and the sweeps against MPFR. Then the options that let the
# compiler rewrite the arithmetic, at -O0, -O1, -O2, -O3 and -Os: each build
# must stop with the library's message, or give those same bits.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
out=build/strict-fp
mkdir -p "$out"
jobs=$(nproc)

defines=(-DSYNTH_TEST_EXACT=1 -DSYNTH_TEST_HAVE_MPFR=1 -DSYNTH_TEST_REDUCED_SAMPLE=1
  -Iinclude -Isrc -Itests)
flags=(-O3 -march=native -ffp-contract=fast "${defines[@]}")
library=(src/*.cpp)
tests=(tests/sample_table_test.cpp tests/hard_cases_test.cpp tests/flush_to_zero_test.cpp
  tests/correct_sine_test.cpp tests/exp_log_test.cpp tests/sweep_test.cpp)
link=(-lgtest -lgtest_main -pthread -lmpfr -lgmp)
for cxx in g++ clang++; do
  for std in -std=c++17 -std=gnu++17; do
    program="$out/check-$cxx$std"
    echo "$cxx $std ${flags[*]}"
    "$cxx" "$std" "${flags[@]}" "${library[@]}" "${tests[@]}" "${link[@]}" -o "$program"
    "$program" --gtest_brief=1
  done
done

# compile_all CXX DIR OPTION... -- SOURCE...: one object in DIR for each
# source, as many at a time as there are cores; the compiler's messages go
# to the object's .log.
compile_all() {
  local cxx=$1 dir=$2
  shift 2
  local options=()
  while [[ $1 != -- ]]; do
    options+=("$1")
    shift
  done
  shift
  mkdir -p "$dir"
  # shellcheck disable=SC2016 # the inner shell expands them
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
    'dir=$1 source=$2 cxx=$3; shift 3; object="$dir/$(basename "$source" .cpp).o"
     "$cxx" "$@" -c "$source" -o "$object" 2> "${object%.o}.log"' \
    sh "$dir" {} "$cxx" "${options[@]}" || true
}

# Options that change what the arithmetic means, which no source can undo
# one operation at a time. Where the compiler shows one with a macro (g++
# shows all that it has), strict_fp.h refuses it by name; clang++ shows
# neither reassociation nor reciprocals, nor no-NaN or no-infinity math,
# and strict_fp.h's probe refuses those wherever the optimiser folds (-O1
# and above). At -O0 nothing folds, and strict_fp.h has clang++ keep each
# operation as written: those builds must give the same bits, as must
# -fassociative-math alone, which both compilers drop (it needs
# -fno-signed-zeros -fno-trapping-math). The library's sources get the
# option; the test programs are built and linked without it, as a program
# that vendors the sources builds its own code (linked with
# -funsafe-math-optimizations, a program starts with flush-to-zero on,
# which the tests of subnormal results do not expect).
options=(-ffast-math -ffinite-math-only -funsafe-math-optimizations -fassociative-math
  "-fassociative-math -fno-signed-zeros -fno-trapping-math" -freciprocal-math)
# clang++ alone has these; at -O0 its backend compares as if no NaN could
# come (no source can see that), so they are checked where the probe runs.
clang_options=(-fno-honor-nans -fno-honor-infinities)
levels=(-O0 -O1 -O2 -O3 -Os)
for cxx in g++ clang++; do
  tests_built=no
  for level in "${levels[@]}"; do
    checked=("${options[@]}")
    [[ $cxx == clang++ && $level != -O0 ]] && checked+=("${clang_options[@]}")
    for option in "${checked[@]}"; do
      name="$cxx$level${option// /}"
      dir="$out/options/$name"
      rm -rf "$dir"
      # shellcheck disable=SC2086 # the options are meant to be split
      compile_all "$cxx" "$dir" -std=c++17 "$level" $option "${defines[@]}" -- "${library[@]}"
      refused=() compiled=()
      for source in "${library[@]}"; do
        object="$dir/$(basename "$source" .cpp).o"
        if [[ -e $object ]]; then
          compiled+=("$source")
          continue
        fi
        refused+=("$source")
        grep -q 'error: .*synth:' "${object%.o}.log" || {
          echo "$cxx $level $option: $source failed, but not with the library's message:" >&2
          cat "${object%.o}.log" >&2
          exit 1
        }
      done
      if ((${#refused[@]} > 0)); then
        # Every source that includes strict_fp.h refuses, not only some.
        for source in "${compiled[@]}"; do
          if "$cxx" -std=c++17 -Iinclude -Isrc -MM "$source" | grep -q 'strict_fp\.h'; then
            echo "$cxx $level $option: $source compiled, ${refused[*]} refused" >&2
            exit 1
          fi
        done
        echo "$cxx $level $option: refused"
        continue
      fi
      if [[ $tests_built == no ]]; then
        compile_all "$cxx" "$out/options/$cxx-tests" -std=c++17 -O2 "${defines[@]}" -- "${tests[@]}"
        for source in "${tests[@]}"; do
          [[ -e "$out/options/$cxx-tests/$(basename "$source" .cpp).o" ]] || {
            cat "$out/options/$cxx-tests/$(basename "$source" .cpp).log" >&2
            exit 1
          }
        done
        tests_built=yes
      fi
      echo "$cxx $level $option: compiled; the tests"
      "$cxx" "$dir"/*.o "$out/options/$cxx-tests"/*.o "${link[@]}" -o "$dir/check"
      "$dir/check" --gtest_brief=1 || {
        echo "$cxx $level $option: the library's sources compiled, and gave other bits" >&2
        exit 1
      }
    done
  done
done
echo "strict floating point: the same bits with -O3 -march=native -ffp-contract=fast;" \
  "the options that rewrite the arithmetic refused, or the same bits"
