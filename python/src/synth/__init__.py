# SPDX-License-Identifier: MIT
"""synth: sine oscillators whose samples are the C++ synth library's, bit for bit.

``Synth`` takes the C library's sine; ``ExactSynth`` the library's own
correctly rounded one, the same bits on every platform. Blocks come out as
float64 NumPy arrays, or go into any writable float64 buffer given as
``out=``, without a copy. ``linear_sweep`` and ``exponential_sweep`` give a
sweep's frequencies for ``continue_buffer(frequency=...)``, and
``phase_from_degrees`` a start phase, in the library's exact arithmetic.
"""

from ._synth import ExactSynth, Synth, __version__, exponential_sweep, linear_sweep, phase_from_degrees

__all__ = ["ExactSynth", "Synth", "__version__", "exponential_sweep", "linear_sweep", "phase_from_degrees"]
