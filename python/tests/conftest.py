# SPDX-License-Identifier: MIT
"""Shared helpers of the synth module's tests."""

import numpy as np
import pytest

import synth

OSCILLATORS = [synth.Synth, synth.ExactSynth]


def pytest_report_header():
    # Which copy of the module is under test: the installed one in CI, the
    # build tree's under ctest, never the source folder (which has no
    # extension in it).
    return f"synth {synth.__version__} from {synth.__file__}"


def assert_same_bits(actual, expected):
    """Asserts that two float64 sequences hold the same bits, naming the first that differs."""
    actual = np.asarray(actual, dtype=np.float64).view(np.uint64)
    expected = np.asarray(expected, dtype=np.float64).view(np.uint64)
    assert actual.shape == expected.shape
    differ = np.flatnonzero(actual != expected)
    if differ.size:
        k = differ[0]
        pytest.fail(
            f"{differ.size} samples differ, the first at {k}: "
            f"{actual[k]:#018x} instead of {expected[k]:#018x}"
        )


@pytest.fixture(params=OSCILLATORS, ids=lambda cls: cls.__name__)
def oscillator_type(request):
    return request.param
