# SPDX-License-Identifier: MIT
"""Settings, repr, and state that copy and pickle carry exactly."""

import copy
import math
import pickle

import numpy as np
import pytest

from conftest import assert_same_bits


def mid_stream(oscillator_type):
    tone = oscillator_type(1234.5, 0.9, 44100)
    tone.continue_buffer(3333)  # a phase that is not 0 and not a round number
    return tone


@pytest.mark.parametrize(
    "clone",
    [copy.copy, copy.deepcopy]
    + [lambda o, p=p: pickle.loads(pickle.dumps(o, protocol=p)) for p in range(pickle.HIGHEST_PROTOCOL + 1)],
    ids=["copy", "deepcopy"] + [f"pickle-{p}" for p in range(pickle.HIGHEST_PROTOCOL + 1)],
)
def test_a_clone_resumes_the_stream_exactly(oscillator_type, clone):
    uninterrupted = oscillator_type(1234.5, 0.9, 44100).continue_buffer(3333 + 5000)
    tone = mid_stream(oscillator_type)
    resumed = clone(tone)
    assert type(resumed) is oscillator_type and resumed is not tone
    assert (resumed.frequency, resumed.amplitude, resumed.sample_rate, resumed.phase) == (
        tone.frequency, tone.amplitude, tone.sample_rate, tone.phase)
    assert_same_bits(resumed.continue_buffer(5000), uninterrupted[3333:])
    # The clone is independent: the original still stands where it was.
    assert_same_bits(tone.continue_buffer(5000), uninterrupted[3333:])


def test_pickle_keeps_unusual_values(oscillator_type):
    tone = oscillator_type(-0.0, math.inf, 7)
    tone.phase = math.nan
    back = pickle.loads(pickle.dumps(tone))
    assert math.copysign(1.0, back.frequency) == -1.0
    assert back.amplitude == math.inf and math.isnan(back.phase)


@pytest.mark.parametrize("state", [(440.0, 0.5, 0, 0.0), (440.0, 0.5, 48000)])
def test_a_bad_state_is_refused(oscillator_type, state):
    # As unpickling restores one: a new instance, then its state.
    recipe, args, _ = oscillator_type(1.0, 1.0, 1).__reduce__()
    with pytest.raises(ValueError):
        recipe(*args).__setstate__(state)


def test_repr_shows_settings_and_phase(oscillator_type):
    tone = mid_stream(oscillator_type)
    text = repr(tone)
    assert text.startswith(f"<synth.{oscillator_type.__name__} ")
    for field in ["frequency", "amplitude", "sample_rate", "phase"]:
        assert f"{field}={getattr(tone, field)!r}" in text


def test_fields_are_read_write_and_unclamped(oscillator_type):
    tone = oscillator_type(100000.0, 2.0, 48000)  # creation does not clamp
    assert (tone.frequency, tone.amplitude, tone.phase) == (100000.0, 2.0, 0.0)
    tone.frequency, tone.amplitude, tone.sample_rate, tone.phase = 30000.0, -1.0, 11, 3.0
    assert (tone.frequency, tone.amplitude, tone.sample_rate, tone.phase) == (30000.0, -1.0, 11, 3.0)


# The setters' clamps, at a rate of 11 (limit 5, half the rate rounded down).
@pytest.mark.parametrize(
    "setter, requested, stored",
    [
        ("set_frequency", -1.0, 0.0),
        ("set_frequency", 5.5, 5.0),
        ("set_frequency", math.inf, 5.0),
        ("set_frequency", 5.0, 5.0),
        ("set_frequency", 2.25, 2.25),
        ("set_amplitude", -0.5, 0.0),
        ("set_amplitude", 1.5, 1.0),
        ("set_amplitude", 0.5, 0.5),
    ],
)
def test_setters_clamp(oscillator_type, setter, requested, stored):
    tone = oscillator_type(1.0, 0.25, 11)
    tone.phase = 0.75
    getattr(tone, setter)(requested)
    field = "frequency" if setter == "set_frequency" else "amplitude"
    assert getattr(tone, field) == stored
    assert tone.phase == 0.75


def test_setters_let_nan_through(oscillator_type):
    tone = oscillator_type(1.0, 0.25, 11)
    tone.set_frequency(math.nan)
    tone.set_amplitude(math.nan)
    assert math.isnan(tone.frequency) and math.isnan(tone.amplitude)
    assert np.all(np.isnan(tone.generate_buffer(4)))


def test_help_shows_the_documentation(oscillator_type):
    doc = oscillator_type.__doc__
    assert doc.startswith(f"{oscillator_type.__name__}(frequency, amplitude, sample_rate)")
    for method in ["generate", "generate_buffer", "continue_buffer", "set_frequency", "set_amplitude"]:
        assert len(getattr(oscillator_type, method).__doc__) > 80
