# SPDX-License-Identifier: MIT
"""continue_buffer(frequency=f): a frequency per sample.

The expected samples come from the public scalar calls of a second
oscillator, set_frequency(f[k]) then generate() for each k, and for float32
from those doubles through NumPy's astype(numpy.float32).
"""

import math
import struct

import numpy as np
import pytest

from synth import _synth
from conftest import assert_same_bits


def scalar_loop(oscillator_type, frequencies, amplitude=0.8, rate=48000, phase=0.75):
    tone = oscillator_type(440.0, amplitude, rate)
    tone.phase = phase
    samples = []
    for f in frequencies:
        tone.set_frequency(f)
        samples.append(tone.generate())
    return np.array(samples, dtype=np.float64), tone


def same_state(tone, other):
    for field in ["frequency", "phase"]:
        a, b = getattr(tone, field), getattr(other, field)
        # Bit for bit, NaNs included: a block leaves the bits that generate() leaves.
        assert struct.pack("<d", a) == struct.pack("<d", b), field


# Frequencies that the setter clamps (above half the rate, negative,
# infinite) and lets through (NaN, -0.0) as well as sweeps and steps.
FREQUENCIES = {
    "sweep": np.linspace(20.0, 20000.0, 5000),
    "steps": np.repeat([440.0, 1000.0, 30000.0, -1.0, 0.0, -0.0, 24000.0, 440.0], 300),
    "infinity": np.repeat([440.0, math.inf, -math.inf, 880.0], 50),
    "ends-in-nan": np.concatenate([np.full(100, 440.0), [math.nan, 440.0, math.nan]]),
    "one": np.array([12345.0]),
    "empty": np.empty(0),
}


INTO = ["new-float64", "new-float32", "out-float64", "out-float32", "out-is-frequency", "out-overlaps-frequency"]


@pytest.mark.parametrize("into", INTO)
@pytest.mark.parametrize("name", FREQUENCIES)
def test_per_sample_frequency_is_the_scalar_loop(oscillator_type, name, into):
    frequencies = FREQUENCIES[name]
    expected, oracle = scalar_loop(oscillator_type, frequencies)
    tone = oscillator_type(440.0, 0.8, 48000)
    tone.phase = 0.75
    given = frequencies.copy()
    if into == "new-float64":
        samples = tone.continue_buffer(frequency=given)
    elif into == "new-float32":
        samples = tone.continue_buffer(frequency=given, dtype=np.float32)
        expected = expected.astype(np.float32)
    elif into == "out-is-frequency":
        # The samples overwrite the frequencies: each must be read first.
        samples = tone.continue_buffer(out=given, frequency=given)
    elif into == "out-overlaps-frequency":
        # Sample k lands where frequency k + 1 is, before it is read.
        shared = np.append(given, 0.0)
        samples = tone.continue_buffer(out=shared[1:], frequency=shared[:-1])
    else:
        out = np.full(len(frequencies), 7.0, dtype=np.float64 if into == "out-float64" else np.float32)
        assert tone.continue_buffer(out=out, frequency=given) is out
        samples = out
        expected = expected.astype(out.dtype)
    assert samples.shape == frequencies.shape and samples.dtype == expected.dtype
    assert_same_bits(samples, expected)
    if into not in ("out-is-frequency", "out-overlaps-frequency"):
        assert_same_bits(given, frequencies)  # read only
    same_state(tone, oracle)
    if name == "empty":
        assert tone.frequency == 440.0 and tone.phase == 0.75


@pytest.mark.parametrize("max_call", [1, 7, 1000])
def test_per_sample_frequency_over_several_calls(oscillator_type, max_call):
    frequencies = FREQUENCIES["sweep"]
    expected, oracle = scalar_loop(oscillator_type, frequencies)
    tone = oscillator_type(440.0, 0.8, 48000)
    tone.phase = 0.75
    render = getattr(_synth, "_render_in_calls_" + oscillator_type.__name__)
    out = render(tone, np.empty(len(frequencies)), False, max_call, frequency=frequencies)
    assert_same_bits(out, expected)
    same_state(tone, oracle)


def test_frequency_from_other_buffers(oscillator_type):
    frequencies = np.linspace(100.0, 5000.0, 64)
    expected, _ = scalar_loop(oscillator_type, frequencies)
    read_only = frequencies.copy()
    read_only.flags.writeable = False
    for given in [read_only, memoryview(frequencies.tobytes()).cast("d"), frequencies.reshape(8, 8)]:
        tone = oscillator_type(440.0, 0.8, 48000)
        tone.phase = 0.75
        assert_same_bits(tone.continue_buffer(frequency=given), expected)


# Each bad call, the exception and a phrase its message must contain.
BAD_FREQUENCY_CALLS = [
    ({"frequency": np.full(8, 440.0, dtype=np.float32)}, TypeError, "float64"),
    ({"frequency": np.full(8, 440, dtype=np.int64)}, TypeError, "float64"),
    ({"frequency": [440.0] * 8}, TypeError, "buffer"),
    ({"frequency": np.full(16, 440.0)[::2]}, ValueError, "C-contiguous"),
    ({"frequency": np.full(8, 440.0), "out": np.full(7, 7.0)}, ValueError, "one frequency per sample"),
    ({"frequency": np.full(8, 440.0), "out": np.full(9, 7.0, dtype=np.float32)}, ValueError, "one frequency per sample"),
    ({"frequency": np.full(8, 440.0), "out": np.full(8, 7, dtype=np.int16)}, TypeError, "float64 or float32"),
    ({"frequency": np.full(8, 440.0), "dtype": np.int16}, TypeError, "dtype"),
]


@pytest.mark.parametrize("kwargs, error, phrase", BAD_FREQUENCY_CALLS)
def test_bad_frequency_calls_raise_and_change_nothing(oscillator_type, kwargs, error, phrase):
    tone = oscillator_type(1000.0, 0.5, 48000)
    tone.phase = 1.25
    out = kwargs.get("out")
    before = None if out is None else out.tobytes()
    with pytest.raises(error, match=phrase):
        tone.continue_buffer(**kwargs)
    assert (tone.frequency, tone.phase) == (1000.0, 1.25)
    if out is not None:
        assert out.tobytes() == before


def test_n_and_frequency_together_are_refused(oscillator_type):
    tone = oscillator_type(1000.0, 0.5, 48000)
    with pytest.raises(TypeError, match="not both"):
        tone.continue_buffer(8, frequency=np.full(8, 440.0))
    with pytest.raises(TypeError):
        tone.generate_buffer(frequency=np.full(8, 440.0))  # no restart with a frequency per sample
    assert (tone.frequency, tone.phase) == (1000.0, 0.0)
