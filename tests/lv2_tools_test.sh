#!/bin/sh
# SPDX-License-Identifier: MIT
# The bundle synth.lv2 through LV2's own tools:
#   lv2_tools_test.sh validate BUNDLE   lv2_validate (lv2-dev's, on sordi's
#                                       sord_validate) finds no error in its
#                                       Turtle against the installed LV2
#   lv2_tools_test.sh info BUNDLE       lv2info, with LV2_PATH set to the
#                                       bundle's parent alone, finds
#                                       urn:synth:tone and lists its six ports
# A missing tool is a skip (77), saying why; under CI=true a failure, since
# CI installs them.
set -u
what=$1
bundle=$2

missing() {
  if [ "${CI:-}" = true ]; then
    echo "cannot be checked under CI: $1" >&2
    exit 1
  fi
  echo "skipped: $1"
  exit 77
}

fail() {
  echo "$1" >&2
  exit 1
}

case $what in
  validate)
    command -v lv2_validate > /dev/null 2>&1 || missing "lv2_validate not found (Debian: lv2-dev)"
    command -v sord_validate > /dev/null 2>&1 || missing "sord_validate not found (Debian: sordi)"
    out=$(cd "$bundle" && lv2_validate manifest.ttl synth.ttl 2>&1)
    status=$?
    printf '%s\n' "$out"
    [ "$status" -eq 0 ] || fail "lv2_validate failed with status $status"
    printf '%s\n' "$out" | grep -q '^Found 0 errors' || fail "lv2_validate did not report 0 errors"
    ;;
  info)
    command -v lv2info > /dev/null 2>&1 || missing "lv2info not found (Debian: lilv-utils)"
    out=$(LV2_PATH=$(dirname "$bundle") lv2info urn:synth:tone 2>&1)
    status=$?
    printf '%s\n' "$out"
    [ "$status" -eq 0 ] || fail "lv2info failed with status $status"
    printf '%s\n' "$out" | grep -q '^urn:synth:tone$' || fail "lv2info did not find urn:synth:tone"
    printf '%s\n' "$out" | grep -q 'Name: *synth tone$' || fail "lv2info did not name it synth tone"
    # The ports, in order, each with its symbol, and no seventh.
    symbols=$(printf '%s\n' "$out" | sed -n 's/^[[:space:]]*Symbol:[[:space:]]*//p' | tr '\n' ' ')
    [ "$symbols" = "in out frequency level glide enabled " ] ||
      fail "lv2info lists the ports' symbols as '$symbols', not 'in out frequency level glide enabled'"
    ports=$(printf '%s\n' "$out" | sed -n 's/^[[:space:]]*Port \([0-9]*\):$/\1/p' | tr '\n' ' ')
    [ "$ports" = "0 1 2 3 4 5 " ] || fail "lv2info lists the ports '$ports', not '0 1 2 3 4 5'"
    ;;
  *)
    fail "usage: lv2_tools_test.sh validate|info BUNDLE"
    ;;
esac
