#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs synth-demo in one way and checks what it wrote and how it exited.
#   demo_test.sh CASE EXPECTED [EMULATOR...] DEMO
# CASE is one of: report, arguments, stdin-closed, dev-full, stdout-closed.
# A cross-built demo is started through the emulator's command words.
set -u

case_name=$1
expected=$2
shift 2

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL ($case_name): $*" >&2
  if [ -s "$tmp/err" ]; then
    echo "standard error was:" >&2
    cat "$tmp/err" >&2
  fi
  exit 1
}

# The run must exit 0, write the expected report byte for byte and say nothing
# on standard error.
expect_report() {
  [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
  cmp "$expected" "$tmp/out" || fail "output differs from $expected"
  [ ! -s "$tmp/err" ] || fail "unexpected output on standard error"
}

# The run must exit 1 with exactly one line on standard error naming the
# write error.
expect_write_error() {
  reason=$1
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  printf 'synth-demo: write error: %s\n' "$reason" > "$tmp/want_err"
  cmp "$tmp/want_err" "$tmp/err" || fail "standard error is not: synth-demo: write error: $reason"
}

case $case_name in
  report)
    "$@" > "$tmp/out" 2> "$tmp/err" < /dev/null
    status=$?
    expect_report
    ;;
  arguments)
    "$@" --help -x 440 '' "two words" > "$tmp/out" 2> "$tmp/err" < /dev/null
    status=$?
    expect_report
    ;;
  stdin-closed)
    # With input waiting on a pipe the program must not consume it: the byte
    # is still there for the command after it.
    printf 'x' | { "$@" > "$tmp/out" 2> "$tmp/err"; echo $? > "$tmp/status"; cat > "$tmp/left"; }
    status=$(cat "$tmp/status")
    expect_report
    [ "$(cat "$tmp/left")" = x ] || fail "standard input was read"
    "$@" > "$tmp/out" 2> "$tmp/err" <&-
    status=$?
    expect_report
    ;;
  dev-full)
    [ -w /dev/full ] || { echo "no /dev/full on this system"; exit 77; }
    "$@" > /dev/full 2> "$tmp/err" < /dev/null
    status=$?
    expect_write_error "No space left on device"
    ;;
  stdout-closed)
    "$@" >&- 2> "$tmp/err" < /dev/null
    status=$?
    expect_write_error "Bad file descriptor"
    ;;
  *)
    fail "unknown case"
    ;;
esac
exit 0
