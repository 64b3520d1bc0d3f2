#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks a committed, generated table against what its generator writes now,
# byte for byte. Every committed table is checked this way, by a ctest test
# labelled "tables" (ctest -L tables):
#
#   check_table.sh TABLE COMMAND [ARGUMENT...]
#       runs COMMAND, which writes the table to standard output
#   check_table.sh --python MODULE TABLE SCRIPT [ARGUMENT...]
#       runs SCRIPT with the first of python3 and Debian's /usr/bin/python3
#       that imports MODULE ("-" for none)
#   check_table.sh --missing REASON TABLE
#       the build lacks what the generator needs
#
# Where the generator cannot run, the check exits with 77, which ctest counts
# as skipped, saying why; under CI=true that is a failure instead, since CI
# installs everything the generators need.
set -eu

skip() {
  if [ "${CI:-}" = true ]; then
    echo "$table: cannot be checked under CI: $1" >&2
    exit 1
  fi
  echo "$table: not checked: $1"
  exit 77
}

python=
if [ "$1" = --missing ]; then
  table=$3
  skip "$2"
elif [ "$1" = --python ]; then
  module=$2
  table=$3
  shift 3
  for candidate in python3 /usr/bin/python3; do
    command -v "$candidate" > /dev/null 2>&1 || continue
    if [ "$module" = - ] || "$candidate" -c "import $module" > /dev/null 2>&1; then
      python=$candidate
      break
    fi
  done
  if [ -z "$python" ]; then
    if [ "$module" = - ]; then
      skip "no python3 to run $(basename "$1")"
    fi
    skip "no python3 with $module to run $(basename "$1") (Debian: python3-$module)"
  fi
else
  table=$1
  shift
fi

written=$(mktemp)
trap 'rm -f "$written"' EXIT
if [ -n "$python" ]; then
  "$python" "$@" > "$written"
else
  "$@" > "$written"
fi
if ! cmp -s "$written" "$table"; then
  echo "$table differs from what its generator writes now (- committed, + generated):" >&2
  diff -u "$table" "$written" | head -n 40 >&2 || true
  exit 1
fi
echo "$table: the same as its generator writes"
