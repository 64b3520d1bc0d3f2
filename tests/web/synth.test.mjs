// SPDX-License-Identifier: MIT
// synth.js over synth.wasm (the path in SYNTH_WASM): ExactSynth against the
// MPFR table (clamps, blocks, streams and the fields, bit for bit); Synth,
// whose sine is Emscripten's libm, against the same clamps and phases and
// within a few ulps of Math.sin; the newer calls' streams against the same
// table (float blocks through Float32Array, a frequency per sample, the
// sweeps of linearSweep and exponentialSweep, start phases from
// phaseFromDegrees); and the JavaScript side's own contract (several
// oscillators, free() and the memory, bad arguments).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { loadSynth, loadSynthSync } from '../../web/synth.js';
import {
  assertSameDouble,
  assertSameDoubles,
  assertTableValues,
  double,
  doubles,
  sha256OfDoubles,
  table,
} from './table.mjs';

const bytes = readFileSync(process.env.SYNTH_WASM ?? 'build/wasm/web/site/synth.wasm');
const { ExactSynth, Synth, memory, linearSweep, exponentialSweep, phaseFromDegrees } = await loadSynth(bytes);
const types = [ExactSynth, Synth];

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

function create(script, Type = ExactSynth) {
  return new Type(double(script.frequency), double(script.amplitude), script.rate);
}

test('setters clamp as the table says, NaN and -0 stored as they are, in both types', () => {
  for (const [Type, { rate, frequency, amplitude }] of types.flatMap((T) => table.setters.map((s) => [T, s]))) {
    const synth = new Type(0, 0, rate);
    for (const [requested, stored] of frequency) {
      synth.setFrequency(double(requested));
      assertSameDouble(synth.frequency, double(stored), `${Type.name}, rate ${rate}: setFrequency(${double(requested)})`);
    }
    for (const [requested, stored] of amplitude) {
      synth.setAmplitude(double(requested));
      assertSameDouble(synth.amplitude, double(stored), `${Type.name}, rate ${rate}: setAmplitude(${double(requested)})`);
    }
    synth.free();
  }
});

for (const script of table.scripts) {
  test(`ExactSynth script: ${script.name}`, () => {
    const synth = create(script);
    assertState(synth, [script.frequency, script.amplitude, script.rate, '0000000000000000'], 'created');
    script.steps.forEach((step, k) => runStep(synth, step, `step ${k} (${step.op})`));
    synth.free();
  });
}

// Synth through the same scripts. Its sine is not required to be the
// correctly rounded one, so each sample is compared with amplitude *
// Math.sin(wrapped phase), the phase followed in plain double arithmetic
// from the state before the step (fmod is JavaScript's %, which is exact),
// within 4 ulps. The phases, which take no sine, and the clamps must be the
// table's bit for bit.
const TWO_PI = 6.283185307179586;
const ulps = (() => {
  const f = new Float64Array(2);
  const b = new BigInt64Array(f.buffer);
  const ordered = (x) => (x < 0n ? -(x & 0x7fffffffffffffffn) : x);
  return (x, y) => {
    f[0] = x;
    f[1] = y;
    const d = ordered(b[0]) - ordered(b[1]);
    return Number(d < 0n ? -d : d);
  };
})();

function mathSinSamples(synth, count, restart) {
  const { frequency, amplitude, sampleRate } = synth;
  let phase = restart ? 0 : synth.phase;
  return Float64Array.from({ length: count }, () => {
    const wrapped = phase % TWO_PI;
    phase = wrapped + (frequency * TWO_PI) / sampleRate;
    return Math.sin(wrapped) * amplitude;
  });
}

for (const script of table.scripts) {
  test(`Synth script, within 4 ulps of Math.sin: ${script.name}`, () => {
    const synth = create(script, Synth);
    script.steps.forEach((step, k) => {
      const what = `step ${k} (${step.op})`;
      let samples = null;
      let expected = null;
      if (step.op === 'generate') {
        expected = mathSinSamples(synth, step.count, false);
        samples = Float64Array.from({ length: step.count }, () => synth.generate());
      } else if (step.op === 'generateBuffer' || step.op === 'continueBuffer') {
        expected = mathSinSamples(synth, step.count, step.op === 'generateBuffer');
        samples = new Float64Array(step.count);
        synth[step.op](samples);
      } else {
        runStep(synth, { ...step, samples: undefined, sha256: undefined }, what);
        return;
      }
      for (let n = 0; n < samples.length; ++n) {
        if (Number.isNaN(expected[n])) {
          assert.ok(Number.isNaN(samples[n]), `${what}, sample ${n}: ${samples[n]} where NaN was expected`);
        } else {
          assert.ok(ulps(samples[n], expected[n]) <= 4,
            `${what}, sample ${n}: ${samples[n]} is ${ulps(samples[n], expected[n])} ulps from ${expected[n]}`);
        }
      }
      assertState(synth, step.state, what);
    });
    synth.free();
  });
}

test('Synth is not ExactSynth: the two sines differ somewhere in a long stream', () => {
  // Emscripten's libm sine is not correctly rounded everywhere, so a second
  // of a tone shows at least one sample that differs (by an ulp or so) from
  // ExactSynth's; were both classes the same type, none would.
  const exact = new ExactSynth(1000.5, 1, 48000);
  const libm = new Synth(1000.5, 1, 48000);
  const a = new Float64Array(48000);
  const b = new Float64Array(48000);
  exact.generateBuffer(a);
  libm.generateBuffer(b);
  const differing = a.filter((x, n) => x !== b[n]).length;
  assert.ok(differing > 0, 'Synth and ExactSynth give the same 48000 samples');
  assert.equal(exact.phase, libm.phase, 'the phases take no sine and agree');
  exact.free();
  libm.free();
});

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
      crowd.push(...Array.from({ length: 4000 }, (_, k) => new types[k % 2](1, 1, 1)));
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
  for (const { ExactSynth: Loaded } of loaded) {
    const synth = new Loaded(double(script.frequency), double(script.amplitude), script.rate);
    const block = new Float64Array(expected.length);
    synth.generateBuffer(block);
    assertSameDoubles(block, expected, 'first block');
    synth.free();
  }
  await assert.rejects(loadSynth(new Response('', { status: 404 })), /HTTP 404/);
});

// free() gives the record back: making and releasing far more oscillators
// than the memory holds, a few at a time, must not grow it. (32 bytes each:
// 200000 of them would take 6.4 MB more if free() kept them.)
test('free() returns the memory: many oscillators made and freed do not grow it', () => {
  const warm = Array.from({ length: 16 }, (_, k) => new types[k % 2](440, 0.5, 48000));
  warm.forEach((synth) => synth.free());
  const before = memory.buffer.byteLength;
  for (let round = 0; round < 25000; ++round) {
    const batch = Array.from({ length: 8 }, (_, k) => new types[k % 2](440, 0.5, 48000));
    batch.forEach((synth) => synth.free());
  }
  assert.equal(memory.buffer.byteLength, before, 'the memory grew');
});

for (const Type of types) test(`a released ${Type.name} throws on every use`, () => {
  const synth = new Type(440, 0.5, 48000);
  const other = new Type(440, 0.5, 48000);
  synth.free();
  const released = new RegExp(`this ${Type.name} was released with free\\(\\)`);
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
  const fresh = new Type(440, 0.5, 48000);
  assert.equal(other.generate(), 0);
  assert.equal(fresh.generate(), 0);
  assert.equal(fresh.phase, other.phase);
  other.free();
  fresh.free();
});

for (const Type of types) test(`bad arguments are refused by ${Type.name}`, () => {
  for (const rate of [0, -1, 0.5, 48000.5, 2 ** 32, NaN, Infinity, 'fast']) {
    assert.throws(() => new Type(440, 0.5, rate), RangeError, `rate ${rate}`);
  }
  const synth = new Type(440, 0.5, 4294967295);
  assert.equal(synth.sampleRate, 4294967295);
  assert.throws(() => { synth.sampleRate = 0; }, RangeError);
  assert.equal(synth.sampleRate, 4294967295);
  // (A Float32Array is taken: see the float blocks' tests below.)
  for (const block of [[0, 0], new Int16Array(4), new Uint8Array(32), new Float64Array(4).buffer, null, 4]) {
    assert.throws(() => synth.continueBuffer(block), TypeError);
    assert.throws(() => synth.generateBuffer(block), TypeError);
  }
  synth.free();
});

// Float32Array blocks: each sample is the double block's, rounded by
// Math.fround (round to nearest, ties to even), which converts on its own,
// independently of the library's float calls. The lengths cross the scratch
// block's 4096 samples; an amplitude of 1e-40 gives float subnormals.
const FLOAT_SETTINGS = [
  [440, 0.5, 48000, 0],
  [23999.9, 0.7, 48000, 1.5],
  [5, 0.9, 11, 100],
  [1000, 1e-40, 44100, 0.25],
];

function prepared(Type, [frequency, amplitude, rate, phase]) {
  const synth = new Type(frequency, amplitude, rate);
  synth.phase = phase;
  return synth;
}

function assertSameFloats(actual, expected, what) {
  assert.ok(actual instanceof Float32Array, `${what}: a Float32Array`);
  assert.equal(actual.length, expected.length, `${what}: length`);
  for (let k = 0; k < expected.length; ++k) {
    assertSameDouble(actual[k], expected[k], `${what}, float ${k}`);
  }
}

for (const Type of types) test(`${Type.name}: a Float32Array block is the Float64Array block through Math.fround`, () => {
  let subnormals = 0;
  for (const setting of FLOAT_SETTINGS) {
    for (const method of ['generateBuffer', 'continueBuffer']) {
      const what = `${method}, ${setting}`;
      const doubles = prepared(Type, setting);
      const expected = new Float64Array(10000);
      doubles[method](expected);
      const floats = prepared(Type, setting);
      const block = new Float32Array(10000).fill(7);
      floats[method](block);
      assertSameFloats(block, expected.map(Math.fround), what);
      assertSameDouble(floats.phase, doubles.phase, `${what}: phase`);
      subnormals += block.filter((x) => x !== 0 && Math.abs(x) < 2 ** -126).length;
      // The stream carries on as the double one does.
      const next = new Float64Array(100);
      const nextExpected = new Float64Array(100);
      floats.continueBuffer(next);
      doubles.continueBuffer(nextExpected);
      assertSameDoubles(next, nextExpected, `${what}: after it`);
      floats.free();
      doubles.free();
    }
  }
  assert.ok(subnormals > 0, 'no float subnormal among the samples: the case of 1e-40 checks nothing');
});

// continueBuffer(out, frequency): against the public scalar calls,
// setFrequency(frequency[k]) then generate(), on a second oscillator.
function scalarLoop(Type, frequencies) {
  const synth = new Type(440, 0.8, 48000);
  synth.phase = 0.75;
  const samples = Float64Array.from(frequencies, (f) => {
    synth.setFrequency(f);
    return synth.generate();
  });
  return { samples, synth };
}

// Sweeps and steps through values that the setter clamps (above half the
// rate, negative, infinite) or keeps (-0, NaN at the end), over more than
// one scratch block.
const FREQUENCY_CASES = {
  sweep: Float64Array.from({ length: 9000 }, (_, k) => 20 + k * 2.2),
  steps: Float64Array.from({ length: 4800 }, (_, k) => [440, 1000, 30000, -1, 0, -0, 24000, Infinity][Math.floor(k / 600)]),
  'ends in NaN': Float64Array.from({ length: 103 }, (_, k) => (k === 100 || k === 102 ? NaN : 440)),
  empty: new Float64Array(0),
};

for (const Type of types) test(`${Type.name}: continueBuffer with a frequency per sample is the scalar loop`, () => {
  for (const [name, frequencies] of Object.entries(FREQUENCY_CASES)) {
    const { samples: expected, synth: oracle } = scalarLoop(Type, frequencies);
    for (const Block of [Float64Array, Float32Array]) {
      const what = `${name}, into a ${Block.name}`;
      const synth = new Type(440, 0.8, 48000);
      synth.phase = 0.75;
      const given = frequencies.slice();
      const out = new Block(frequencies.length).fill(7);
      synth.continueBuffer(out, given);
      assertSameDoubles(out, Block === Float32Array ? expected.map(Math.fround) : expected, what);
      assertSameDoubles(given, frequencies, `${what}: the frequencies are only read`);
      assertSameDouble(synth.frequency, oracle.frequency, `${what}: frequency`);
      assertSameDouble(synth.phase, oracle.phase, `${what}: phase`);
      synth.free();
    }
    oracle.free();
  }
});

for (const Type of types) test(`${Type.name}: a block over the frequencies' own memory reads each one first`, () => {
  // Sample k lands where frequency k + 1 was, over several scratch blocks.
  const frequencies = FREQUENCY_CASES.sweep;
  const { samples: expected, synth: oracle } = scalarLoop(Type, frequencies);
  const shared = new Float64Array(frequencies.length + 1);
  shared.set(frequencies);
  const synth = new Type(440, 0.8, 48000);
  synth.phase = 0.75;
  synth.continueBuffer(shared.subarray(1), shared.subarray(0, frequencies.length));
  assertSameDoubles(shared.subarray(1), expected, 'shifted by one');
  assertSameDouble(synth.phase, oracle.phase, 'phase');
  synth.free();
  oracle.free();
});

for (const Type of types) test(`${Type.name}: bad frequencies are refused, with nothing changed`, () => {
  const synth = new Type(1000, 0.5, 48000);
  synth.phase = 1.25;
  const bad = [
    [new Float64Array(8), new Float32Array(8).fill(440), TypeError],
    [new Float64Array(8), Array(8).fill(440), TypeError],
    [new Float64Array(8), new Float64Array(7).fill(440), RangeError],
    [new Float32Array(8), new Float64Array(9).fill(440), RangeError],
    [new Int16Array(8), new Float64Array(8).fill(440), TypeError],
  ];
  for (const [out, frequency, error] of bad) {
    out.fill(7);
    assert.throws(() => synth.continueBuffer(out, frequency), error, `${out.constructor.name}, ${frequency.constructor.name}(${frequency.length})`);
    assert.ok(out.every((x) => x === 7), 'the block was written');
  }
  assert.equal(synth.frequency, 1000);
  assert.equal(synth.phase, 1.25);
  synth.free();
});

// The table's streams of the newer calls. The sweeps' frequencies come from
// linearSweep/exponentialSweep, so the table (made by their formulas, with
// MPFR's exp2 and log2) checks those bit for bit too.
const blockLengths = [1, 37, 480, 127, 4096, 999, 2, 2048];

// Renders `count` samples in blocks of several lengths into the array type
// given; with `frequencies`, a frequency per sample.
function inBlocks(synth, Type, count, frequencies, restart = false) {
  const out = new Type(count);
  for (let done = 0, i = 0; done < count; ++i) {
    const length = Math.min(blockLengths[i % blockLengths.length], count - done);
    const block = out.subarray(done, done + length);
    if (frequencies !== undefined) {
      synth.continueBuffer(block, frequencies.subarray(done, done + length));
    } else if (restart && done === 0) {
      synth.generateBuffer(block);
    } else {
      synth.continueBuffer(block);
    }
    done += length;
  }
  return out;
}

const sweeps = { linearSweep, exponentialSweep };

for (const stream of table.streams) {
  test(`ExactSynth stream (${stream.kind}): ${stream.name}`, () => {
    const amplitude = double(stream.amplitude);
    switch (stream.kind) {
      case 'floats': {
        const synth = new ExactSynth(double(stream.frequency), amplitude, stream.rate);
        synth.phase = 2.5; // discarded by generateBuffer
        assertTableValues(inBlocks(synth, Float32Array, stream.count, undefined, true), stream, 'floats', stream.name);
        synth.free();
        break;
      }
      case 'frequencies':
      case 'linearSweep':
      case 'exponentialSweep': {
        let frequencies;
        if (stream.kind === 'frequencies') {
          frequencies = stream.frequencies !== undefined ? doubles(stream.frequencies) : null;
          assert.ok(frequencies, `${stream.name}: the table lists its frequencies`);
        } else {
          const call = sweeps[stream.kind];
          const [start, end] = [double(stream.start), double(stream.end)];
          frequencies = call(start, end, stream.frames, stream.first, stream.length);
          assertTableValues(frequencies, stream, 'sweep', `${stream.name}: ${stream.kind}`);
          // The same values in two calls, split at an odd frame.
          const split = Math.floor(stream.length / 3) | 1;
          const joined = new Float64Array(stream.length);
          joined.set(call(start, end, stream.frames, stream.first, split));
          joined.set(call(start, end, stream.frames, stream.first + split, stream.length - split), split);
          assertSameDoubles(joined, frequencies, `${stream.name}: in two calls`);
        }
        for (const [Type, name] of [[Float64Array, 'doubles'], [Float32Array, 'floats']]) {
          const synth = new ExactSynth(0, amplitude, stream.rate);
          assertTableValues(inBlocks(synth, Type, frequencies.length, frequencies), stream, name, `${stream.name}: ${name}`);
          synth.free();
        }
        break;
      }
      case 'phase': {
        const phase = phaseFromDegrees(double(stream.degrees));
        assertSameDouble(phase, double(stream.phase), `${stream.name}: phaseFromDegrees`);
        const synth = new ExactSynth(double(stream.frequency), amplitude, stream.rate);
        synth.phase = phase;
        assertTableValues(inBlocks(synth, Float64Array, doubles(stream.doubles).length), stream, 'doubles', stream.name);
        synth.free();
        break;
      }
      default:
        throw new Error(`unknown stream kind ${stream.kind}`);
    }
  });
}

test('the sweeps default to the rest of the sweep and refuse bad frames', () => {
  for (const call of [linearSweep, exponentialSweep]) {
    const whole = call(20, 20000, 5000);
    assert.equal(whole.length, 5000);
    assert.equal(whole[0], 20);
    assertSameDoubles(call(20, 20000, 5000, 4000), whole.subarray(4000), `${call.name}: from frame 4000`);
    assert.equal(call(20, 20000, 5000, 6000).length, 0);
    for (const args of [
      [20, 200, 0],
      [20, 200, 1.5],
      [20, 200, 2 ** 53],
      [20, 200, 100, -1],
      [20, 200, 100, 0.5],
      [20, 200, 100, 0, -1],
      [20, 200, 100, 2 ** 53 - 1, 2],
      [20, 200, NaN],
    ]) {
      assert.throws(() => call(...args), RangeError, `(${args.join(', ')})`);
    }
  }
});

test('phaseFromDegrees: quarter turns exactly, and NaN for what names no angle', () => {
  const twoPi = 6.283185307179586; // the double nearest 2π, the oscillators' own
  assert.equal(phaseFromDegrees(90), twoPi / 4);
  assert.equal(phaseFromDegrees(-90), -twoPi / 4);
  assert.equal(phaseFromDegrees(450), twoPi / 4);
  assert.ok(Object.is(phaseFromDegrees(-0), -0));
  for (const value of [Infinity, -Infinity, NaN]) {
    assert.ok(Number.isNaN(phaseFromDegrees(value)), `${value}`);
  }
});
