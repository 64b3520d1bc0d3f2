#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks a program's manual page.
#   man_page_test.sh options PAGE [EMULATOR...] PROGRAM
#     The page has the usual sections, and its OPTIONS list the very options
#     of `PROGRAM --help`, with the same short and long names together. A
#     cross-built program is started through the emulator's command words.
#   man_page_test.sh render PAGE MAN
#     MAN renders the page without a warning from groff.
set -u

case_name=$1
page=$2
shift 2

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL ($case_name, $page): $*" >&2
  exit 1
}

# One line per option entry, its names in order: "-f --frequency" for
# "-f, --frequency HZ"; an argument's name and "=VALUE" or "[=VALUE]" forms
# are dropped.
option_names() {
  awk '{
    line = ""
    for (i = 1; i <= NF; i++) {
      if ($i !~ /^-/) continue
      name = $i
      sub(/[=[].*$/, "", name)
      sub(/,$/, "", name)
      line = line (line == "" ? "" : " ") name
    }
    if (line != "") print line
  }' | LC_ALL=C sort
}

# The options of --help: lines that start, after indentation, with a dash;
# the names end at the first gap of two spaces, where the description starts.
help_options() {
  grep '^ *-' "$tmp/help" | sed 's/^ *//; s/   *.*$//' | option_names
}

# The options of the page: the tag line after each .TP in its OPTIONS
# section, with font escapes, quotes and \- undone.
page_options() {
  awk '
    /^\.SH/ { in_options = ($0 ~ /^\.SH +"?OPTIONS"?$/); next }
    in_options && tag { print; tag = 0; next }
    in_options && /^\.TP/ { tag = 1 }
  ' "$page" |
    sed 's/\\f[BIRP]//g; s/\\f([A-Z][A-Z]//g; s/\\-/-/g; s/\\&//g; s/"//g; s/,/ /g; s/^\.[A-Z]* //' |
    option_names
}

case $case_name in
  options)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS '"EXIT STATUS"' EXAMPLES '"SEE ALSO"'; do
      grep -qx "\\.SH $section" "$page" || fail "no section .SH $section"
    done
    "$@" --help > "$tmp/help" 2> "$tmp/err" < /dev/null || fail "--help exited with status $?"
    help_options > "$tmp/help-options"
    page_options > "$tmp/page-options"
    [ -s "$tmp/help-options" ] || fail "found no options in --help"
    if ! cmp -s "$tmp/help-options" "$tmp/page-options"; then
      echo "options of --help (<) and of the page's OPTIONS (>) differ:" >&2
      diff "$tmp/help-options" "$tmp/page-options" | grep '^[<>]' >&2
      fail "the page and --help list different options"
    fi
    ;;
  render)
    man=$1
    # As Debian's lintian renders pages; groff's warnings go to standard error.
    LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
      "$man" --warnings -E UTF-8 -l -Tutf8 -Z "$page" > /dev/null 2> "$tmp/err" ||
      fail "$man exited with status $?"
    if [ -s "$tmp/err" ]; then
      cat "$tmp/err" >&2
      fail "rendering gave warnings"
    fi
    ;;
  *)
    fail "unknown case"
    ;;
esac
