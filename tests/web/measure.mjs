// SPDX-License-Identifier: MIT
// Measures, by hand, the cost of one 128-frame quantum, whose real-time
// budget at 48000 Hz is 128 / 48000 s = 2.67 ms:
// - in Chromium: a 60 s offline render of the page through the AudioWorklet
//   (with Web Audio's own work per quantum), the median of 5;
// - in Node: ToneStream.render alone (continueBuffer, the fade's loop and
//   the float32 rounding), over 10^5 quanta, the median of 5; and the same
//   with the amplitude gliding in every quantum (a new one every 3).
//
//   node tests/web/measure.mjs   (after cmake --build --preset wasm)
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';

import { loadSynth } from '../../web/synth.js';
import { ToneStream } from '../../web/tone-stream.js';
import { launchChromium, renderOffline } from './browser.mjs';
import { serve } from './static-server.mjs';

const site = process.env.SYNTH_SITE ?? 'build/wasm/web/site';
const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];
const RUNS = 5;

const { ExactSynth } = await loadSynth(readFileSync(`${site}/synth.wasm`));
const quanta = 100000;
for (const gliding of [false, true]) {
  const times = [];
  for (let run = 0; run < RUNS; ++run) {
    const synth = new ExactSynth(440, 0.5, 48000);
    const stream = new ToneStream(synth, { fadeFrames: 480 });
    const output = new Float32Array(128);
    const started = performance.now();
    for (let k = 0; k < quanta; ++k) {
      if (gliding && k % 3 === 0) {
        stream.setAmplitude(k % 2 === 0 ? 0.25 : 0.5);
      }
      stream.render(output);
    }
    times.push(((performance.now() - started) * 1000) / quanta);
    synth.free();
  }
  console.log(`Node ${process.version}, ToneStream.render${gliding ? ', gliding' : ''}: ` +
    `${median(times).toFixed(2)} µs per quantum (runs: ${times.map((t) => t.toFixed(2)).join(', ')})`);
}

const server = await serve(site);
const chromium = await launchChromium();
try {
  const page = await chromium.browser.newPage();
  const seconds = 60;
  const offlineQuanta = Math.ceil((seconds * 48000) / 128);
  const perQuantum = [];
  for (let run = 0; run < RUNS; ++run) {
    const result = await renderOffline(page, server.url, `offline=${seconds}&rate=48000&fade=10`);
    perQuantum.push((result.milliseconds * 1000) / offlineQuanta);
  }
  console.log(`Chromium ${await chromium.browser.version()}, offline render of ${seconds} s: ` +
    `${median(perQuantum).toFixed(2)} µs per quantum (runs: ${perQuantum.map((t) => t.toFixed(2)).join(', ')})`);
} finally {
  await chromium.close();
  await server.close();
}
