// SPDX-License-Identifier: MIT
// synth.js over synth.wasm (the path in SYNTH_WASM), against the MPFR table:
// clamps, blocks, streams and the fields, bit for bit, and the JavaScript
// side's own contract (several oscillators, free(), bad arguments).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { loadSynth, loadSynthSync } from '../../web/synth.js';
import { assertSameDouble, assertSameDoubles, double, doubles, sha256OfDoubles, table } from './table.mjs';

const bytes = readFileSync(process.env.SYNTH_WASM ?? 'build/wasm/web/site/synth.wasm');
const { Synth } = await loadSynth(bytes);

function assertState(synth, [frequency, amplitude, rate, phase], what) {
  assertSameDouble(synth.frequency, double(frequency), `${what}: frequency`);
  assertSameDouble(synth.amplitude, double(amplitude), `${what}: amplitude`);
  assert.equal(synth.sampleRate, rate, `${what}: sampleRate`);
  assertSameDouble(synth.phase, double(phase), `${what}: phase`);
}

// Runs one step of a script on `synth` and checks its samples and the state
// after it.
function runStep(synth, step, what) {
  let samples = null;
  switch (step.op) {
    case 'generate':
      samples = Float64Array.from({ length: step.count }, () => synth.generate());
      break;
    case 'generateBuffer':
    case 'continueBuffer':
      samples = new Float64Array(step.count);
      synth[step.op](samples);
      break;
    case 'setFrequency':
    case 'setAmplitude':
      synth[step.op](double(step.value));
      break;
    case 'phase':
      synth.phase = double(step.value);
      break;
    case 'sampleRate':
      synth.sampleRate = step.count;
      break;
    default:
      throw new Error(`unknown step ${step.op}`);
  }
  if (step.samples !== undefined) {
    assertSameDoubles(samples, doubles(step.samples), what);
  } else if (step.sha256 !== undefined) {
    assert.equal(sha256OfDoubles(samples), step.sha256, `${what}: SHA-256 of the ${step.count} samples`);
  }
  assertState(synth, step.state, what);
}

function create(script) {
  return new Synth(double(script.frequency), double(script.amplitude), script.rate);
}

test('setters clamp as the table says, NaN and -0 stored as they are', () => {
  for (const { rate, frequency, amplitude } of table.setters) {
    const synth = new Synth(0, 0, rate);
    for (const [requested, stored] of frequency) {
      synth.setFrequency(double(requested));
      assertSameDouble(synth.frequency, double(stored), `rate ${rate}: setFrequency(${double(requested)})`);
    }
    for (const [requested, stored] of amplitude) {
      synth.setAmplitude(double(requested));
      assertSameDouble(synth.amplitude, double(stored), `rate ${rate}: setAmplitude(${double(requested)})`);
    }
    synth.free();
  }
});

for (const script of table.scripts) {
  test(`script: ${script.name}`, () => {
    const synth = create(script);
    assertState(synth, [script.frequency, script.amplitude, script.rate, '0000000000000000'], 'created');
    script.steps.forEach((step, k) => runStep(synth, step, `step ${k} (${step.op})`));
    synth.free();
  });
}

// Oscillators side by side, stepped in turns, with thousands created and
// released in between: enough to grow the module's memory, which detaches
// the views that synth.js reads through.
test('several oscillators at once keep their own state, also across memory growth', () => {
  const running = table.scripts.map((script) => ({ script, synth: create(script), next: 0 }));
  let crowd = [];
  for (let round = 0; running.some(({ script, next }) => next < script.steps.length); ++round) {
    for (const entry of running) {
      const { script, synth } = entry;
      if (entry.next < script.steps.length) {
        runStep(synth, script.steps[entry.next], `${script.name}, step ${entry.next}`);
        ++entry.next;
      }
    }
    if (round % 2 === 0) {
      crowd.push(...Array.from({ length: 4000 }, () => new Synth(1, 1, 1)));
    } else {
      crowd.forEach((synth) => synth.free());
      crowd = [];
    }
  }
  running.forEach(({ synth }) => synth.free());
});

test('every way of loading gives the same oscillator', async () => {
  const module = new WebAssembly.Module(bytes);
  const copy = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  const loaded = [
    await loadSynth(copy),
    await loadSynth(new Response(bytes)),
    await loadSynth(Promise.resolve(new Response(bytes))),
    await loadSynth(module),
    loadSynthSync(module),
    loadSynthSync(bytes),
  ];
  const [script] = table.scripts;
  const expected = doubles(script.steps[0].samples);
  for (const { Synth: Loaded } of loaded) {
    const synth = new Loaded(double(script.frequency), double(script.amplitude), script.rate);
    const block = new Float64Array(expected.length);
    synth.generateBuffer(block);
    assertSameDoubles(block, expected, 'first block');
    synth.free();
  }
  await assert.rejects(loadSynth(new Response('', { status: 404 })), /HTTP 404/);
});

test('a released oscillator throws on every use', () => {
  const synth = new Synth(440, 0.5, 48000);
  const other = new Synth(440, 0.5, 48000);
  synth.free();
  const released = /released with free\(\)/;
  const uses = [
    () => synth.generate(),
    () => synth.generateBuffer(new Float64Array(4)),
    () => synth.continueBuffer(new Float64Array(4)),
    () => synth.setFrequency(1),
    () => synth.setAmplitude(1),
    () => synth.frequency,
    () => synth.amplitude,
    () => synth.sampleRate,
    () => synth.phase,
    () => { synth.frequency = 1; },
    () => { synth.amplitude = 1; },
    () => { synth.sampleRate = 1; },
    () => { synth.phase = 1; },
    () => synth.free(),
  ];
  for (const use of uses) {
    assert.throws(use, released, use.toString());
  }
  // The other one, and one made after the release, still work.
  const fresh = new Synth(440, 0.5, 48000);
  assert.equal(other.generate(), 0);
  assert.equal(fresh.generate(), 0);
  assert.equal(fresh.phase, other.phase);
  other.free();
  fresh.free();
});

test('bad arguments are refused', () => {
  for (const rate of [0, -1, 0.5, 48000.5, 2 ** 32, NaN, Infinity, 'fast']) {
    assert.throws(() => new Synth(440, 0.5, rate), RangeError, `rate ${rate}`);
  }
  const synth = new Synth(440, 0.5, 4294967295);
  assert.equal(synth.sampleRate, 4294967295);
  assert.throws(() => { synth.sampleRate = 0; }, RangeError);
  assert.equal(synth.sampleRate, 4294967295);
  for (const block of [[0, 0], new Float32Array(4), null, 4]) {
    assert.throws(() => synth.continueBuffer(block), TypeError);
    assert.throws(() => synth.generateBuffer(block), TypeError);
  }
  synth.free();
});
