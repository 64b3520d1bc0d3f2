#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Holds configure's summary to what the build made:
#   .ci/parts_check.sh BUILD_DIR
# Run after the build. BUILD_DIR/synth-parts.txt (cmake/Parts.cmake) lists
# each part of the build as the summary gives it and, under each part that
# it calls built, the files that part makes: its programs, libraries,
# modules and test executables. Every such file must exist, and every part
# must be either built or left out with its reason. Fails naming each part
# and file that is not there.
set -euo pipefail

build=${1:?usage: .ci/parts_check.sh BUILD_DIR}
parts=$build/synth-parts.txt
[[ -f $parts ]] || {
  echo "parts: $parts does not exist (configure writes it)" >&2
  exit 1
}

part='' built=0 left_out=0 files=0
problems=()
while IFS= read -r line; do
  case $line in
    '#'* | '') ;;
    '  file '*)
      files=$((files + 1))
      [[ -e ${line#  file } ]] || problems+=("$part: built, but ${line#  file } is missing")
      ;;
    '  missing-target '*)
      problems+=("$part: built, but the build has no target ${line#  missing-target }")
      ;;
    *': built')
      part=${line%: built}
      built=$((built + 1))
      ;;
    *': left out: '?*)
      part=${line%%: left out: *}
      left_out=$((left_out + 1))
      ;;
    *)
      problems+=("a part neither built nor left out with its reason: '$line'")
      ;;
  esac
done < "$parts"

if ((${#problems[@]} > 0)); then
  echo "parts: configure's summary in $build names what the build did not make:" >&2
  printf '  %s\n' "${problems[@]}" >&2
  exit 1
fi
echo "parts: $built built (their $files files all made), $left_out left out (each saying why)"
