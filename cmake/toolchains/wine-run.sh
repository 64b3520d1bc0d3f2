#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine in a prefix of its own, for ctest.
#   wine-run.sh PREFIX WINE PROGRAM [ARGUMENT...]
# PREFIX is a folder in the build tree, created with `wineboot --init` on
# first use (once per build folder; a lock keeps parallel tests from creating
# it twice); the user's ~/.wine is never used. Wine stays quiet and shows no
# dialog: no debug channels, no display, no Mono or Gecko installer, no menu
# entries written to the user's desktop folders. Standard input, output and
# error and the exit status are the program's own.
#
# Wine runs with address space randomisation off (setarch -R). Debian's Wine
# has no preloader to reserve the addresses Windows programs expect, so now
# and then a library lands on one of them and Wine cannot start the program
# ("failed to map the shared user data"), a few times in ten thousand runs.
set -u

prefix=$1
wine=$2
shift 2

WINEPREFIX=$prefix
WINEDEBUG=-all
WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY

if [ ! -e "$prefix/.synth-ready" ]; then
  mkdir -p "$(dirname "$prefix")" || exit 1
  (
    flock 9 || exit 1
    if [ ! -e "$prefix/.synth-ready" ]; then
      rm -rf "$prefix"
      mkdir "$prefix" || exit 1
      if ! setarch "$(uname -m)" -R "$wine" wineboot --init > "$prefix.log" 2>&1 < /dev/null 9>&-; then
        echo "wine-run.sh: could not create the Wine prefix $prefix; see $prefix.log" >&2
        exit 1
      fi
      : > "$prefix/.synth-ready"
    fi
  ) 9> "$prefix.lock" || exit 1
fi

exec setarch "$(uname -m)" -R "$wine" "$@"
