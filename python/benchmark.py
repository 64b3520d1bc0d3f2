# SPDX-License-Identifier: MIT
"""The Python module's speed, against the C++ call and against np.sin.

For one block of a million samples (440 Hz, amplitude 0.5, 48000 Hz, the
settings of synth-bench), in one run:

- continue_buffer(out=a) from Python against the same C++ call, as
  synth-bench measures it (BM_ContinueBuffer/1000000 and
  BM_ExactContinueBuffer/1000000): the cost of the bindings;
- ExactSynth's block against np.sin over the same wrapped phases, with
  NumPy's SIMD loops on, and with them switched off
  (NPY_DISABLE_CPU_FEATURES, in a child process), the setting in which
  np.sin gives the same bits on every machine; and how many of np.sin's
  samples differ between the two;
- two oscillators rendered one after the other and in two threads (ten
  million samples each), which overlap since the GIL is released while a
  block renders.

    python3 python/benchmark.py [--synth-bench build/release/bench/synth-bench]

Run it with the interpreter that has the module (a virtual environment it
was installed into, or PYTHONPATH=build/release/python). Figures are read
by people; nothing here passes or fails.
"""

import argparse
import json
import math
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np

import synth

N = 1_000_000
FREQUENCY, AMPLITUDE, RATE = 440.0, 0.5, 48000
TWO_PI = 6.283185307179586  # the double nearest 2π
REPETITIONS, CALLS = 10, 10


def best_seconds(work, repetitions=REPETITIONS, calls=CALLS, clock=time.thread_time):
    """The time of one call of `work`, as synth-bench gives it: the mean of
    `calls` calls in each repetition, the best repetition. By default in CPU
    time of this thread, which synth-bench's cpu_time counts too, and which
    other work on a busy machine disturbs less than the wall clock."""
    work()  # warm caches and pages
    means = []
    for _ in range(repetitions):
        start = clock()
        for _ in range(calls):
            work()
        means.append((clock() - start) / calls)
    return min(means)


def wrapped_phases(n):
    """The phases whose sines the oscillator takes, wrapped as it wraps them."""
    phases = np.empty(n)
    phase, advance = 0.0, (FREQUENCY * TWO_PI) / RATE
    for k in range(n):
        phase = math.fmod(phase, TWO_PI)
        phases[k] = phase
        phase += advance
    return phases


def np_sin_child(phases, disable):
    """np.sin's time over the phases, and its samples, in a fresh interpreter."""
    env = dict(os.environ)
    env.pop("NPY_DISABLE_CPU_FEATURES", None)
    if disable:
        env["NPY_DISABLE_CPU_FEATURES"] = " ".join(disable)
    out = Path(os.environ.get("TMPDIR", "/tmp")) / f"synth-bench-np-sin-{os.getpid()}-{len(disable)}.npy"
    code = f"""
import time, numpy as np
phases = np.load({str(out)!r})
result = np.empty_like(phases)
np.sin(phases, out=result)
means = []
for _ in range({REPETITIONS}):
    start = time.thread_time()
    for _ in range({CALLS}):
        np.sin(phases, out=result)
    means.append((time.thread_time() - start) / {CALLS})
np.save({str(out)!r}, result)
print(min(means))
"""
    np.save(out, phases)
    seconds = float(subprocess.run([sys.executable, "-c", code], env=env, check=True,
                                   capture_output=True, text=True).stdout)
    samples = np.load(out)
    out.unlink()
    return seconds, samples


def simd_features():
    """NumPy's dispatched CPU features that this machine has: what to switch off."""
    umath = np.core._multiarray_umath
    return [f for f in umath.__cpu_dispatch__ if umath.__cpu_features__.get(f)]


def cpp_seconds(synth_bench):
    """synth-bench's CPU time for one call of a million samples, the best of
    its repetitions."""
    result = subprocess.run(
        [str(synth_bench), "--benchmark_filter=ContinueBuffer/1000000$",
         f"--benchmark_repetitions={REPETITIONS}", "--benchmark_format=json"],
        check=True, capture_output=True, text=True)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    times = {}
    for b in json.loads(result.stdout)["benchmarks"]:
        if b.get("run_type") == "iteration":
            seconds = b["cpu_time"] * scale[b["time_unit"]]
            times[b["run_name"]] = min(seconds, times.get(b["run_name"], seconds))
    return times["BM_ContinueBuffer/1000000"], times["BM_ExactContinueBuffer/1000000"]


def block_seconds(oscillator_type):
    tone = oscillator_type(FREQUENCY, AMPLITUDE, RATE)
    block = np.empty(N)
    return best_seconds(lambda: tone.continue_buffer(out=block))


def two_oscillators_seconds(threaded):
    tones = [synth.ExactSynth(FREQUENCY, AMPLITUDE, RATE), synth.ExactSynth(1000.0, 0.8, 44100)]
    # Ten million samples each: long enough for the threads' start and a
    # busy machine's scheduling not to decide the figure.
    blocks = [np.empty(10 * N), np.empty(10 * N)]

    def render(i):
        tones[i].continue_buffer(out=blocks[i])

    def both():
        if threaded:
            threads = [threading.Thread(target=render, args=(i,)) for i in range(2)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        else:
            render(0)
            render(1)

    # The wall clock here: the point is that the two threads overlap.
    return best_seconds(both, repetitions=5, calls=1, clock=time.perf_counter)


def ms(seconds):
    return f"{seconds * 1e3:8.2f} ms"


def main():
    root = Path(__file__).resolve().parents[1]
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--synth-bench", type=Path, default=root / "build/release/bench/synth-bench",
                        help="the synth-bench program to time the C++ calls with")
    args = parser.parse_args()

    phases = wrapped_phases(N)
    print(f"synth {synth.__version__} from {synth.__file__}")
    print(f"NumPy {np.__version__}; one block of {N} samples, best of {REPETITIONS} repetitions (CPU time)")
    print(f"load average {' '.join(f'{x:.1f}' for x in os.getloadavg())} on {os.cpu_count()} CPUs\n")

    py_synth, py_exact = block_seconds(synth.Synth), block_seconds(synth.ExactSynth)
    if args.synth_bench.exists():
        cpp_synth, cpp_exact = cpp_seconds(args.synth_bench)
        print("continue_buffer(out=a)      Python       C++     ratio")
        print(f"  Synth                {ms(py_synth)} {ms(cpp_synth)}  {py_synth / cpp_synth:6.3f}")
        print(f"  ExactSynth           {ms(py_exact)} {ms(cpp_exact)}  {py_exact / cpp_exact:6.3f}\n")
    else:
        print(f"({args.synth_bench} not found: no C++ figures)")
        print(f"  Synth {ms(py_synth)}, ExactSynth {ms(py_exact)}\n")

    disable = simd_features()
    simd, simd_samples = np_sin_child(phases, [])
    plain, plain_samples = np_sin_child(phases, disable)
    differ = int(np.count_nonzero(simd_samples.view(np.uint64) != plain_samples.view(np.uint64)))
    print("np.sin over the same phases          time   ExactSynth's block is")
    print(f"  SIMD loops on               {ms(simd)}   {simd / py_exact:5.2f} x as fast")
    print(f"  SIMD loops off (consistent) {ms(plain)}   {plain / py_exact:5.2f} x as fast")
    print(f"  (switched off: {' '.join(disable) or 'none'}; "
          f"{differ} of {N} np.sin samples differ between the two)\n")

    one_after_other = two_oscillators_seconds(threaded=False)
    threaded = two_oscillators_seconds(threaded=True)
    print("two ExactSynth blocks of 10^7  one after the other   in two threads   speed-up")
    print(f"  (wall clock)                {ms(one_after_other)}           {ms(threaded)}      "
          f"{one_after_other / threaded:5.2f}")


if __name__ == "__main__":
    main()
