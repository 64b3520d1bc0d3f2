#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Python module as a user installs it: `pip install ./python` into a
# fresh virtual environment that sees Debian's NumPy, pybind11 and pytest
# (--system-site-packages), with no package index at all (--no-index), then
# the pytest suite and the stubs' check against that installed copy, run
# from outside the source tree so that nothing else named synth is found.
#
#   bash .ci/python.sh [VENV]        default build/python-venv
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
venv=${1:-build/python-venv}

# Debian's interpreter, whatever python3 comes first on PATH: the
# distribution's NumPy and pybind11 belong to it.
rm -rf "$venv" python/build
/usr/bin/python3 -m venv --system-site-packages "$venv"
venv=$(cd "$venv" && pwd)
"$venv/bin/python" -m pip install --no-build-isolation --no-index ./python

# No bytecode next to the tests in the source tree.
export PYTHONDONTWRITEBYTECODE=1
cd "$venv"
location=$(bin/python -c 'import synth; print(synth.__file__)')
[[ $location == "$venv"/lib/*/site-packages/synth/__init__.py ]] || {
  echo "synth was imported from $location, not from the virtual environment" >&2
  exit 1
}
bin/python -m pytest -p no:cacheprovider "$root/python/tests"
bin/python -m mypy.stubtest synth --allowlist "$root/python/stubtest-allowlist.txt"
