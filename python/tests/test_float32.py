# SPDX-License-Identifier: MIT
"""Blocks of float32: the float64 samples rounded to the nearest float32.

The expected floats are the float64 block of the same call converted by
NumPy's astype(numpy.float32), which rounds to nearest, ties to even: a
conversion independent of the library's own float calls.
"""

import array

import numpy as np
import pytest

from synth import _synth
from conftest import assert_same_bits


def assert_same_floats(actual, expected):
    """Asserts that two float32 sequences hold the same bits, naming the first that differs."""
    actual = np.asarray(actual)
    assert actual.dtype == np.float32
    actual = actual.reshape(-1).view(np.uint32)
    expected = np.asarray(expected, dtype=np.float32).view(np.uint32)
    assert actual.shape == expected.shape
    differ = np.flatnonzero(actual != expected)
    if differ.size:
        k = differ[0]
        pytest.fail(f"{differ.size} floats differ, the first at {k}: {actual[k]:#010x} instead of {expected[k]:#010x}")


# (frequency, amplitude, rate, phase before the call): a typical tone, one
# near the Nyquist limit, an odd rate, and an amplitude whose samples are
# float32 subnormals (or round to zero), where rounding has the least room.
SETTINGS = [
    (440.0, 0.5, 48000, 0.0),
    (23999.9, 0.7, 48000, 1.5),
    (5.0, 0.9, 11, 100.0),
    (1000.0, 1e-40, 44100, 0.25),
    (1234.5, 1.0, 96000, -3.0),
]

# Ways of asking for float32: a new array by dtype, or a float32 buffer.
FLOAT32_CALLS = [
    ("dtype=np.float32", lambda call, n: call(n, dtype=np.float32)),
    ("dtype='float32'", lambda call, n: call(n, dtype="float32")),
    ("dtype=np.dtype('=f4')", lambda call, n: call(n, dtype=np.dtype("=f4"))),
    ("out=ndarray", lambda call, n: call(out=np.full(n, 7.0, dtype=np.float32))),
    ("out=ndarray-2d", lambda call, n: call(out=np.full((n // 5, 5), 7.0, dtype=np.float32))),
    ("out=array.array", lambda call, n: np.frombuffer(call(out=array.array("f", [7.0] * n)), dtype=np.float32)),
]


def prepared(oscillator_type, frequency, amplitude, rate, phase):
    tone = oscillator_type(frequency, amplitude, rate)
    tone.phase = phase
    return tone


@pytest.mark.parametrize("how, call", FLOAT32_CALLS, ids=[c[0] for c in FLOAT32_CALLS])
@pytest.mark.parametrize("method", ["generate_buffer", "continue_buffer"])
@pytest.mark.parametrize("setting", SETTINGS, ids=lambda s: f"{s[0]}Hz-{s[1]}-{s[2]}")
def test_float32_blocks_are_the_float64_blocks_rounded(oscillator_type, method, setting, how, call):
    n = 6000
    doubles = prepared(oscillator_type, *setting)
    expected = getattr(doubles, method)(n).astype(np.float32)
    floats = prepared(oscillator_type, *setting)
    samples = call(getattr(floats, method), n)
    assert_same_floats(samples, expected)
    assert floats.phase == doubles.phase
    # The stream goes on from there as the float64 one does.
    assert_same_bits(floats.continue_buffer(100), doubles.continue_buffer(100))


def test_subnormal_floats_are_kept_not_flushed(oscillator_type):
    # The check of the table above is only as good as its cases: at this
    # amplitude the float64 samples must round to float32 subnormals.
    block = oscillator_type(1000.0, 1e-40, 44100).generate_buffer(100, dtype=np.float32)
    assert np.any((block != 0) & (np.abs(block) < np.finfo(np.float32).tiny))


@pytest.mark.parametrize("max_call", [1, 7, 1000])
@pytest.mark.parametrize("restart", [True, False])
def test_float32_blocks_longer_than_one_call_are_rendered_in_several(oscillator_type, restart, max_call):
    one = prepared(oscillator_type, 440.0, 0.5, 48000, 1.5)
    expected = (one.generate_buffer(5000) if restart else one.continue_buffer(5000)).astype(np.float32)
    split = prepared(oscillator_type, 440.0, 0.5, 48000, 1.5)
    render = getattr(_synth, "_render_in_calls_" + oscillator_type.__name__)
    out = render(split, np.empty(5000, dtype=np.float32), restart, max_call)
    assert_same_floats(out, expected)
    assert split.phase == one.phase


def test_new_float32_blocks_are_fresh_contiguous_arrays(oscillator_type):
    block = oscillator_type(440.0, 0.5, 48000).continue_buffer(480, dtype=np.float32)
    assert isinstance(block, np.ndarray) and block.shape == (480,)
    assert block.flags.c_contiguous and block.flags.writeable and block.flags.owndata
    # float64 stays the default, spelt out or not.
    for dtype in [None, np.float64, float, "float64"]:
        assert oscillator_type(440.0, 0.5, 48000).continue_buffer(4, dtype=dtype).dtype == np.float64
