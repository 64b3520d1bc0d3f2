// SPDX-License-Identifier: MIT
// The worklet's stream (web/tone-stream.js), 128 frames at a time as the
// AudioWorkletProcessor renders it: float32 samples with the fades, the
// amplitude's glides and phase-continuous frequency changes, bit for bit
// against the MPFR table.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { loadSynth } from '../../web/synth.js';
import { ToneStream } from '../../web/tone-stream.js';
import { double, floatBits, table } from './table.mjs';

const { ExactSynth } = await loadSynth(readFileSync(process.env.SYNTH_WASM ?? 'build/wasm/web/site/synth.wasm'));

for (const tone of table.tones) {
  const frequency = double(tone.frequency);
  const amplitude = double(tone.amplitude);
  const changes = tone.changes.map(({ frame, amplitude: a, frequency: f }) =>
    (a === undefined ? `${double(f)} Hz` : `amplitude ${double(a)}`) + ` at ${frame}`);
  const name = `${frequency} Hz, ${amplitude}, ${tone.rate}/s, fade ${tone.fadeFrames}, ` +
    `${tone.totalFrames ?? 'endless'}${tone.stopAt === null ? '' : `, stopped at ${tone.stopAt}`}` +
    (changes.length > 0 ? `, ${changes.join(', ')}` : '');
  test(`tone: ${name}`, () => {
    // As the processor does: created with the settings, then given them
    // through the setters, which clamp.
    const synth = new ExactSynth(frequency, amplitude, tone.rate);
    synth.setFrequency(frequency);
    synth.setAmplitude(amplitude);
    const stream = new ToneStream(synth, { fadeFrames: tone.fadeFrames, totalFrames: tone.totalFrames ?? Infinity });
    const expected = floatBits(tone.samples);
    const block = new Float32Array(128);
    for (let frame = 0; frame < tone.frames; frame += block.length) {
      // As the processor takes its messages, between quanta.
      for (const change of tone.changes.filter((c) => c.frame === frame)) {
        if (change.amplitude !== undefined) {
          stream.setAmplitude(double(change.amplitude));
        } else {
          synth.setFrequency(double(change.frequency));
        }
      }
      if (frame === tone.stopAt) {
        stream.stop();
      }
      stream.render(block);
      const bits = new Uint32Array(block.buffer);
      for (let k = 0; k < block.length; ++k) {
        assert.equal(bits[k].toString(16), expected[frame + k].toString(16), `frame ${frame + k}`);
      }
    }
    // The fade that the tone has: at most half of a fixed length, rounded
    // down (docs/tone-stream.md#frames-and-lengths).
    const fade = Math.min(tone.fadeFrames, Math.floor((tone.totalFrames ?? Infinity) / 2));
    const stopEnd = fade > 0 ? tone.stopAt + fade + 1 : tone.stopAt;
    const end = Math.min(tone.totalFrames ?? Infinity, tone.stopAt === null ? Infinity : stopEnd);
    assert.equal(stream.done, tone.frames >= end, 'done once the tone has ended');
    synth.free();
  });
}
