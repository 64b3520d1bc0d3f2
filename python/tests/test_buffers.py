# SPDX-License-Identifier: MIT
"""Blocks into new arrays and into the caller's buffers, without copies."""

import array
import threading

import numpy as np
import pytest

import synth
from synth import _synth
from conftest import assert_same_bits


def test_new_blocks_are_float64_arrays(oscillator_type):
    block = oscillator_type(440.0, 0.5, 48000).generate_buffer(480)
    assert isinstance(block, np.ndarray)
    assert block.dtype == np.float64 and block.shape == (480,)
    assert block.flags.c_contiguous and block.flags.writeable
    assert isinstance(oscillator_type(440.0, 0.5, 48000).generate(), float)


@pytest.mark.parametrize(
    "make",
    [
        lambda n: np.full(n, 7.0),
        lambda n: np.full((n // 4, 4), 7.0),  # C-contiguous 2-D: filled in order
        lambda n: array.array("d", [7.0] * n),
        lambda n: memoryview(bytearray(np.full(n, 7.0).tobytes())).cast("d"),
        lambda n: np.full(n, 7.0, dtype="=f8"),
    ],
    ids=["ndarray", "ndarray-2d", "array.array", "memoryview", "native-order-dtype"],
)
@pytest.mark.parametrize("method", ["generate_buffer", "continue_buffer"])
def test_out_is_filled_in_place_and_returned(oscillator_type, method, make):
    n = 1000
    expected = getattr(oscillator_type(440.0, 0.5, 48000), method)(n)
    out = make(n)
    if isinstance(out, np.ndarray):
        before = out.__array_interface__["data"][0]
    returned = getattr(oscillator_type(440.0, 0.5, 48000), method)(out=out)
    assert returned is out
    if isinstance(out, np.ndarray):
        assert np.shares_memory(returned, out)
        assert out.__array_interface__["data"][0] == before
    assert_same_bits(np.frombuffer(memoryview(out).cast("B"), dtype=np.float64), expected)


def test_out_into_a_view_writes_the_underlying_array(oscillator_type):
    whole = np.full(300, 7.0)
    tone = oscillator_type(1000.0, 0.8, 44100)
    tone.generate_buffer(out=whole[100:200])
    assert np.all(whole[:100] == 7.0) and np.all(whole[200:] == 7.0)
    assert_same_bits(whole[100:200], oscillator_type(1000.0, 0.8, 44100).generate_buffer(100))


def test_a_long_render_equals_short_ones_concatenated(oscillator_type):
    n = 50000
    long = oscillator_type(1234.5, 0.9, 48000).continue_buffer(out=np.empty(n))
    tone = oscillator_type(1234.5, 0.9, 48000)
    pieces = np.empty(n)
    lengths = [1, 37, 480, 4096, 999, 2, 0, 2048]
    done, k = 0, 0
    while done < n:
        m = min(lengths[k % len(lengths)], n - done)
        tone.continue_buffer(out=pieces[done:done + m])
        done, k = done + m, k + 1
    assert_same_bits(pieces, long)


@pytest.mark.parametrize("max_call", [1, 7, 1000, 2**31 - 1])
@pytest.mark.parametrize("restart", [True, False])
def test_blocks_longer_than_one_call_are_rendered_in_several(oscillator_type, restart, max_call):
    # The bindings split a block into calls of at most 2**31 - 1 samples,
    # the most that one C++ call takes; the same loop with shorter calls
    # must give the bits of one call, and leave the same phase.
    one = oscillator_type(440.0, 0.5, 48000)
    one.phase = 1.5
    expected = one.generate_buffer(5000) if restart else one.continue_buffer(5000)
    split = oscillator_type(440.0, 0.5, 48000)
    split.phase = 1.5
    render = getattr(_synth, "_render_in_calls_" + oscillator_type.__name__)
    out = render(split, np.empty(5000), restart, max_call)
    assert_same_bits(out, expected)
    assert split.phase == one.phase


def test_empty_blocks(oscillator_type):
    tone = oscillator_type(440.0, 0.5, 48000)
    tone.phase = 1.0
    assert tone.continue_buffer(0).shape == (0,)
    assert tone.phase == 1.0
    tone.generate_buffer(out=np.empty(0))
    assert tone.phase == 0.0


def test_two_threads_render_two_oscillators_with_the_same_bits(oscillator_type):
    # Each thread renders while the other may (the GIL is released during a
    # block); both streams must be what one thread alone renders. Speed is
    # measured in python/benchmark.py, not here.
    settings = [(440.0, 0.5, 48000), (1000.0, 0.8, 44100)]
    expected = [oscillator_type(*s).continue_buffer(200000) for s in settings]
    results = [None, None]

    def work(i):
        tone = oscillator_type(*settings[i])
        blocks = [tone.continue_buffer(out=np.empty(10000)) for _ in range(20)]
        results[i] = np.concatenate(blocks)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for result, wanted in zip(results, expected):
        assert_same_bits(result, wanted)
