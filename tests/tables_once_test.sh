#!/bin/sh
# SPDX-License-Identifier: MIT
# Each array of the generated tables (src/correct_sine_tables.inc,
# src/exp_log_tables.inc) is defined exactly once in the library, and a
# shared library does not export any of them:
#
#   tables_once_test.sh NM SOURCE_DIR LIBRARY static|shared
#
# The arrays are found in the .inc files, whatever form their lines take
# (a constexpr array in a header would be a local copy in every object that
# reads it, which nm lists once per object).
set -eu
nm=$1
source_dir=$2
library=$3
kind=$4

tables=$(sed -n -E 's/^(constexpr [A-Za-z0-9_:]+ |SYNTH_TABLE\([A-Za-z0-9_:]+, )(k[A-Za-z0-9]+)\[.*/\2/p' \
  "$source_dir/src/correct_sine_tables.inc" "$source_dir/src/exp_log_tables.inc")
if [ -z "$tables" ]; then
  echo "no arrays found in the .inc files" >&2
  exit 1
fi

defined=$("$nm" -C --defined-only "$library")
status=0
for table in $tables; do
  count=$(printf '%s\n' "$defined" | grep -c -E " synth_detail::[a-z_]+::$table\$" || true)
  if [ "$count" != 1 ]; then
    echo "$library: $table is defined $count times, not once" >&2
    status=1
  fi
done
if [ "$kind" = shared ]; then
  exported=$("$nm" -C -D --defined-only "$library" | grep -E "_tables::k" || true)
  if [ -n "$exported" ]; then
    echo "$library exports its tables:" >&2
    echo "$exported" >&2
    status=1
  fi
fi
[ "$status" = 0 ] && echo "$library: each of $(echo $tables | wc -w) tables defined once"
exit "$status"
