# SPDX-License-Identifier: MIT
"""The module's samples are the C++ library's, bit for bit.

ExactSynth is compared with the committed table that sample_table.cpp made
with MPFR and plain double arithmetic (tests/sample_table.inc): some samples
in full and an FNV-1a hash of all of them. Synth is compared with the same
steps done here in Python: math.fmod and math.sin call the C library that
the C++ library's std::fmod and std::sin call, and Python's float arithmetic
rounds each operation to double as the C++ code does.
"""

import math
import re
from pathlib import Path

import numpy as np
import pytest

import synth
from conftest import assert_same_bits

TWO_PI = 6.283185307179586  # the double nearest 2π, 0x401921FB54442D18

TABLE = Path(__file__).resolve().parents[2] / "tests" / "sample_table.inc"


def from_bits(text):
    return float(np.array(int(text, 16), dtype=np.uint64).view(np.float64))


def read_table():
    """The streams of the C++ table, parsed from its initialiser syntax.

    The streams after the first ones end with {kind, floats, a, b, count}
    (see the table's head); the first ones leave them out, and are kind
    kFixed into doubles.
    """
    source = TABLE.read_text()
    head = re.compile(
        r'SampleStream\{"(\w+)", (0x[0-9A-F]+), (0x[0-9A-F]+), (\d+), (\d+), '
        r"(0x[0-9A-F]+), (0x[0-9A-F]+), (\d+), (0x[0-9A-F]+),"
    )
    sample = re.compile(r"\{(\d+), (0x[0-9A-F]+)\}")
    tail = re.compile(r"\}, SampleKind::(\w+), (true|false)(?:, (0x[0-9A-F]+), (0x[0-9A-F]+), (-?\d+))?\},")
    starts = [m.start() for m in head.finditer(source)] + [len(source)]
    streams = []
    for begin, end in zip(starts, starts[1:]):
        part = source[begin:end]
        m = head.match(part)
        kind = tail.search(part)
        streams.append(
            {
                "name": m[1],
                "frequency": from_bits(m[2]),
                "amplitude": from_bits(m[3]),
                "rate": int(m[4]),
                "change_at": int(m[5]),
                "frequency2": from_bits(m[6]),
                "amplitude2": from_bits(m[7]),
                "length": int(m[8]),
                "hash": int(m[9], 16),
                "samples": [(int(i), int(b, 16)) for i, b in sample.findall(part[m.end():kind.start() if kind else None])],
                "kind": kind[1] if kind else "kFixed",
                "floats": bool(kind) and kind[2] == "true",
                "a": from_bits(kind[3]) if kind and kind[3] else 0.0,
                "b": from_bits(kind[4]) if kind and kind[4] else 0.0,
                "count": int(kind[5]) if kind and kind[5] else 0,
            }
        )
    return streams


ALL_STREAMS = read_table()
# The streams of fixed settings into doubles; test_sweeps.py checks others.
STREAMS = [s for s in ALL_STREAMS if s["kind"] == "kFixed" and not s["floats"]]


def fnv1a(samples):
    """The table's hash: FNV-1a over each sample's 8 bytes, least significant first."""
    h = 0xCBF29CE484222325
    for byte in np.ascontiguousarray(samples, dtype="<f8").tobytes():
        h = ((h ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def test_table_is_complete():
    assert [s["name"] for s in STREAMS] == [
        "A440", "Tone1k", "NearNyquist", "OddRate", "LowTone", "ChangeAt30000", "ChangeAt50001",
    ]
    assert all(len(s["samples"]) > 64 for s in STREAMS)


def exact_by_blocks(stream):
    tone = synth.ExactSynth(stream["frequency"], stream["amplitude"], stream["rate"])
    tone.phase = 2.75  # left over from earlier use; generate_buffer discards it
    first = stream["change_at"] or stream["length"]
    head = tone.generate_buffer(first)
    tone.set_frequency(stream["frequency2"])
    tone.set_amplitude(stream["amplitude2"])
    return np.concatenate([head, tone.continue_buffer(stream["length"] - first)])


def exact_by_calls(stream):
    tone = synth.ExactSynth(stream["frequency"], stream["amplitude"], stream["rate"])
    samples = []
    for k in range(stream["length"]):
        if stream["change_at"] and k == stream["change_at"]:
            tone.set_frequency(stream["frequency2"])
            tone.set_amplitude(stream["amplitude2"])
        samples.append(tone.generate())
    return np.array(samples)


@pytest.mark.parametrize("stream", STREAMS, ids=[s["name"] for s in STREAMS])
def test_exact_samples_are_the_mpfr_tables(stream):
    blocks = exact_by_blocks(stream)
    bits = blocks.view(np.uint64)
    for index, expected in stream["samples"]:
        assert bits[index] == expected, f"sample {index}"
    assert fnv1a(blocks) == stream["hash"], "a sample between the ones kept in full differs"
    assert_same_bits(exact_by_calls(stream), blocks)


def reference(frequency, amplitude, rate, length, phase=0.0):
    """The oscillator's steps in Python: wrap, sine times amplitude, advance."""
    samples = []
    for _ in range(length):
        phase = math.fmod(phase, TWO_PI)
        samples.append(math.sin(phase) * amplitude)
        phase = phase + (frequency * TWO_PI) / rate
    return samples, phase


# Typical tones, one near the Nyquist limit, an odd rate, a low tone.
SETTINGS = [
    (440.0, 0.5, 48000),
    (1000.0, 0.8, 44100),
    (23999.9, 0.7, 48000),
    (5.0, 0.9, 11),
    (19.5, 1.0, 96000),
]


@pytest.mark.parametrize("frequency, amplitude, rate", SETTINGS)
def test_synth_samples_are_the_c_librarys(frequency, amplitude, rate):
    expected, phase = reference(frequency, amplitude, rate, 20000)
    tone = synth.Synth(frequency, amplitude, rate)
    assert_same_bits(tone.generate_buffer(20000), expected)
    assert tone.phase == phase
    tone = synth.Synth(frequency, amplitude, rate)
    assert_same_bits([tone.generate() for _ in range(3000)], expected[:3000])


def test_synth_frequency_change_takes_effect_from_the_next_advance():
    first, phase = reference(440.0, 0.3, 48000, 3001)
    rest, _ = reference(1234.5, 0.9, 48000, 5000, phase)
    tone = synth.Synth(440.0, 0.3, 48000)
    head = tone.continue_buffer(3001)
    tone.set_frequency(1234.5)
    tone.set_amplitude(0.9)
    assert_same_bits(np.concatenate([head, tone.continue_buffer(5000)]), first + rest)
