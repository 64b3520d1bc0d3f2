# SPDX-License-Identifier: MIT
"""Bad input raises a clear exception and changes nothing."""

import array

import numpy as np
import pytest


def snapshot(out):
    return list(out) if isinstance(out, (list, str)) else memoryview(out).tobytes()


def read_only():
    a = np.full(8, 7.0)
    a.flags.writeable = False
    return a


# Each bad `out`, the exception and a phrase the message must contain.
BAD_OUTS = [
    # Other item types (float32, which is taken, is in test_float32.py)
    (lambda: np.full(8, 7, dtype=np.int64), TypeError, "float64"),
    (lambda: np.full(8, 7, dtype=np.int16), TypeError, "float64 or float32"),
    (lambda: np.full(8, 7.0, dtype=np.float16), TypeError, "float64 or float32"),
    (lambda: np.full(8, 7.0, dtype=np.complex128), TypeError, "float64"),
    (lambda: np.full(8, 7.0, dtype=">f8" if np.little_endian else "<f8"), TypeError, "float64"),
    (lambda: np.full(8, 7.0, dtype=">f4" if np.little_endian else "<f4"), TypeError, "float32"),
    (lambda: array.array("h", [7] * 8), TypeError, "float64"),
    (lambda: bytearray(64), TypeError, "float64"),
    # Not a buffer at all
    (lambda: [7.0] * 8, TypeError, "buffer"),
    (lambda: "samples", TypeError, "buffer"),
    # Not C-contiguous
    (lambda: np.full(16, 7.0)[::2], ValueError, "C-contiguous"),
    (lambda: np.full(16, 7.0, dtype=np.float32)[::2], ValueError, "C-contiguous"),
    (lambda: np.full((4, 2), 7.0, order="F"), ValueError, "C-contiguous"),
    # Read-only
    (read_only, ValueError, "writable"),
    (lambda: np.frombuffer(np.full(8, 7.0, dtype=np.float32).tobytes(), dtype=np.float32), ValueError, "writable"),
    (lambda: memoryview(np.full(8, 7.0).tobytes()).cast("d"), ValueError, "writable"),
]


@pytest.mark.parametrize("make, error, phrase", BAD_OUTS)
@pytest.mark.parametrize("method", ["generate_buffer", "continue_buffer"])
def test_bad_out_raises_and_leaves_everything_untouched(oscillator_type, method, make, error, phrase):
    out = make()
    before = snapshot(out)
    tone = oscillator_type(440.0, 0.5, 48000)
    tone.phase = 1.25
    with pytest.raises(error, match=phrase):
        getattr(tone, method)(out=out)
    assert snapshot(out) == before
    assert tone.phase == 1.25


@pytest.mark.parametrize(
    "args, kwargs, error, phrase",
    [
        ((-1,), {}, ValueError, "0 or more"),
        ((-(2**40),), {}, ValueError, "0 or more"),
        ((2**70,), {}, ValueError, "too large"),
        ((10.0,), {}, TypeError, "integer"),
        ((), {}, TypeError, "needs n"),
        ((8,), {"out": np.zeros(8)}, TypeError, "not both"),
        ((), {"dtype": np.float32, "out": np.zeros(8, np.float32)}, TypeError, "not both"),
        ((8,), {"dtype": np.int16}, TypeError, "float64 .*or numpy.float32, got int16"),
        ((8,), {"dtype": np.float16}, TypeError, "float32, got float16"),
        ((8,), {"dtype": ">f4" if np.little_endian else "<f4"}, TypeError, "numpy.float32, got"),
        ((8,), {"dtype": "no such type"}, TypeError, ""),
    ],
)
@pytest.mark.parametrize("method", ["generate_buffer", "continue_buffer"])
def test_bad_length_raises_and_leaves_the_phase(oscillator_type, method, args, kwargs, error, phrase):
    tone = oscillator_type(440.0, 0.5, 48000)
    tone.phase = 1.25
    with pytest.raises(error, match=phrase):
        getattr(tone, method)(*args, **kwargs)
    assert tone.phase == 1.25


# Boundaries of 1 .. 2**32 - 1, then values that are no whole number.
BAD_RATES = [
    (0, ValueError),
    (-1, ValueError),
    (2**32, ValueError),
    (2**64, ValueError),
    (48000.0, TypeError),
    ("48000", TypeError),
    (None, TypeError),
]


@pytest.mark.parametrize("rate, error", BAD_RATES)
def test_bad_sample_rate_raises(oscillator_type, rate, error):
    with pytest.raises(error, match="sample_rate"):
        oscillator_type(440.0, 0.5, rate)
    tone = oscillator_type(440.0, 0.5, 48000)
    with pytest.raises(error, match="sample_rate"):
        tone.sample_rate = rate
    assert tone.sample_rate == 48000


@pytest.mark.parametrize("rate", [1, 2**32 - 1, np.uint32(44100), np.int64(96000)])
def test_sample_rate_limits_and_numpy_integers_are_accepted(oscillator_type, rate):
    assert oscillator_type(440.0, 0.5, rate).sample_rate == int(rate)
