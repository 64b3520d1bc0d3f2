#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that a page of the docs shows a project file as it is:
#   doc_copy_test.sh ROOT PAGE FILE
# PAGE (relative to ROOT) must hold the line "<!-- begin FILE -->", then a
# fenced block whose content is FILE verbatim, then "<!-- end FILE -->".
set -eu

root=$1
page=$2
file=$3
shown=$(mktemp)
trap 'rm -f "$shown"' EXIT
awk -v begin="<!-- begin $file -->" -v end="<!-- end $file -->" '
  state == 0 && $0 == begin { state = 1; next }
  state == 1 { if ($0 ~ /^```/) { state = 2; next } exit 1 }
  state == 2 && /^```$/ { state = 3; next }
  state == 2 { print; next }
  state == 3 { if ($0 == end) { state = 4 } exit }
  END { exit state != 4 }
' "$root/$page" > "$shown" || {
  echo "$page does not show $file between '<!-- begin $file -->' and" \
    "'<!-- end $file -->' in one fenced block" >&2
  exit 1
}
if ! cmp -s "$shown" "$root/$file"; then
  echo "$page shows $file otherwise than it is (- the file, + the page):" >&2
  diff -u "$root/$file" "$shown" >&2 || true
  exit 1
fi
echo "$page shows $file as it is"
