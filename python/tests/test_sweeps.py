# SPDX-License-Identifier: MIT
"""linear_sweep, exponential_sweep and phase_from_degrees.

The expected values do not come from the library: the linear sweep and the
start phase from Python's floats (IEEE doubles, one rounding per operation)
and math.fmod, in the order the functions are defined with; the exponential
sweep's log2 and exp2 from mpmath at 200 bits, rounded once to the nearest
double by float(); and whole rendered streams from the committed sample
table (tests/sample_table.inc), which sample_table.cpp computed with MPFR.
"""

import math

import mpmath
import numpy as np
import pytest

import synth
from conftest import assert_same_bits
from test_samples import ALL_STREAMS

TWO_PI = 6.283185307179586  # the double nearest 2π, 0x401921FB54442D18


def correct(function, x):
    """function(x) rounded once to the nearest double: mpmath at 200 bits, then float()."""
    with mpmath.workprec(200):
        return float(function(mpmath.mpf(x)))


def linear_expected(start, end, frames, ks):
    d = end - start
    return [start + d * (k / frames) for k in ks]


def exponential_expected(start, end, frames, ks):
    l = correct(lambda x: mpmath.log(x, 2), end / start)
    return [start * correct(lambda u: mpmath.power(2, u), l * (k / frames)) for k in ks]


SWEEPS = [
    (synth.linear_sweep, linear_expected),
    (synth.exponential_sweep, exponential_expected),
]

# start, end, frames, first, length: up and down, a sweep of one frame, a
# piece far into a long one, and one that runs past its end (t > 1).
POINTS = [
    (20.0, 20000.0, 48000, 0, 300),
    (18000.0, 25.0, 44100, 44000, 100),
    (440.0, 880.0, 1, 0, 3),
    (100.0, 1000.0, 2**40, 2**40 - 50, 100),
    (55.5, 7040.25, 1000, 990, 40),
    (1000.0, 40000.0, 96000, 81950, 100),
]


@pytest.mark.parametrize("function, expected", SWEEPS, ids=["linear", "exponential"])
@pytest.mark.parametrize("start, end, frames, first, length", POINTS)
def test_sweeps_give_the_formulas_values(function, expected, start, end, frames, first, length):
    values = function(start, end, frames, first, length)
    assert values.dtype == np.float64
    assert_same_bits(values, expected(start, end, frames, range(first, first + length)))


@pytest.mark.parametrize("function", [synth.linear_sweep, synth.exponential_sweep])
def test_a_sweep_starts_at_start_and_pieces_join(function):
    whole = function(20.0, 20000.0, 5000)
    assert len(whole) == 5000 and whole[0] == 20.0
    # In pieces of odd lengths, through out= too, and the default length is
    # the rest of the sweep.
    pieces = []
    first = 0
    for length in [1, 7, 999, 2048, 3]:
        pieces.append(function(20.0, 20000.0, 5000, first, length))
        first += length
    out = np.full(5000 - first, np.nan)
    assert function(20.0, 20000.0, 5000, first, out=out) is out
    pieces.append(out)
    assert_same_bits(np.concatenate(pieces), whole)
    assert_same_bits(function(20.0, 20000.0, 5000, 4000), whole[4000:])
    assert len(function(20.0, 20000.0, 5000, 6000)) == 0


@pytest.mark.parametrize("function", [synth.linear_sweep, synth.exponential_sweep])
@pytest.mark.parametrize(
    "args, kwargs, error",
    [
        ((20.0, 200.0, 0), {}, ValueError),  # frames below 1
        ((20.0, 200.0, 2**53), {}, ValueError),  # frames not exact as a double
        ((20.0, 200.0, 100, -1), {}, ValueError),
        ((20.0, 200.0, 100, 0, -1), {}, ValueError),
        ((20.0, 200.0, 100, 2**53 - 1, 2), {}, ValueError),  # k reaches 2^53
        ((20.0, 200.0, 100.0), {}, TypeError),  # not a whole number
        ((20.0, 200.0, 100, 0, 5), {"out": np.zeros(4)}, ValueError),
        ((20.0, 200.0, 100), {"out": np.zeros(4, dtype=np.float32)}, TypeError),
        ((20.0, 200.0, 100), {"out": np.zeros(4)[::2]}, ValueError),
    ],
)
def test_sweeps_refuse_bad_arguments(function, args, kwargs, error):
    out = kwargs.get("out")
    before = None if out is None else out.copy()
    with pytest.raises(error):
        function(*args, **kwargs)
    if out is not None:
        assert_same_bits(np.asarray(out, dtype=np.float64), np.asarray(before, dtype=np.float64))


@pytest.mark.parametrize("degrees", [0.0, 90.0, 180.0, 270.0, -45.0, 123.456, 720.5, -90.0, 359.999, -1e300, 5e-324])
def test_phase_from_degrees_gives_the_formulas_phase(degrees):
    expected = (math.fmod(degrees, 360.0) / 360.0) * TWO_PI
    assert_same_bits([synth.phase_from_degrees(degrees)], [expected])


def test_phase_from_degrees_exact_quarters_and_nan():
    # fmod is exact and 90/360 = 2^-2, so these are 2π scaled by powers of 2.
    assert synth.phase_from_degrees(90.0) == TWO_PI / 4
    assert synth.phase_from_degrees(-90.0) == -TWO_PI / 4
    assert synth.phase_from_degrees(450.0) == TWO_PI / 4
    assert math.copysign(1.0, synth.phase_from_degrees(-0.0)) == -1.0
    for value in [math.inf, -math.inf, math.nan]:
        assert math.isnan(synth.phase_from_degrees(value))


def fnv1a(samples):
    """The table's hash: FNV-1a over each sample's bytes (8 of a double, 4 of a float), least significant first."""
    hash_ = 0xCBF29CE484222325
    for byte in np.ascontiguousarray(samples, dtype=samples.dtype.newbyteorder("<")).tobytes():
        hash_ = ((hash_ ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return hash_


def check_against_table(stream, samples):
    bits = samples.view(np.uint32 if stream["floats"] else np.uint64)
    for index, expected in stream["samples"]:
        assert int(bits[index]) == expected, f"sample {index}"
    assert fnv1a(samples) == stream["hash"]


STREAMS = {s["name"]: s for s in ALL_STREAMS}
SWEEP_STREAMS = sorted(n for n, s in STREAMS.items() if s["kind"] in ("kLinearSweep", "kExponentialSweep"))
PHASE_STREAMS = sorted(n for n, s in STREAMS.items() if s["kind"] == "kStartPhase")


def test_the_table_has_the_sweeps_and_phases():
    # test_samples.read_table must keep finding them: a table whose format
    # changed would otherwise leave the tests below with nothing to check.
    assert {"LinearUp", "ExponentialUpFloat", "Phase90"} <= set(STREAMS)


@pytest.mark.parametrize("name", SWEEP_STREAMS)
def test_a_sweep_rendered_in_blocks_gives_the_tables_stream(name):
    stream = STREAMS[name]
    function = synth.linear_sweep if stream["kind"] == "kLinearSweep" else synth.exponential_sweep
    start, end, frames = stream["a"], stream["b"], stream["count"]
    tone = synth.ExactSynth(0.0, stream["amplitude"], stream["rate"])
    dtype = np.float32 if stream["floats"] else np.float64
    blocks = []
    first = 0
    while first < stream["length"]:
        length = min(4801, stream["length"] - first)
        blocks.append(tone.continue_buffer(frequency=function(start, end, frames, first, length), dtype=dtype))
        first += length
    check_against_table(stream, np.concatenate(blocks))


@pytest.mark.parametrize("name", PHASE_STREAMS)
def test_a_start_phase_gives_the_tables_stream(name):
    stream = STREAMS[name]
    tone = synth.ExactSynth(stream["frequency"], stream["amplitude"], stream["rate"])
    tone.phase = synth.phase_from_degrees(stream["a"])
    check_against_table(stream, tone.continue_buffer(stream["length"]))
