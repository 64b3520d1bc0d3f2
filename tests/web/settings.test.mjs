// SPDX-License-Identifier: MIT
// The page's checks of its settings (web/settings.js): the frequency field
// and the offline query, with the notes and messages the page shows. The
// clamps' limits are worked out by hand from the setters' definition: the
// frequency at most half the rate, rounded down to whole hertz (48000 gives
// 24000, 44100 gives 22050, 11 gives 5), the amplitude within [0, 1].
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { loadSynth } from '../../web/synth.js';
import { checkAmplitude, checkFade, checkFrequency, offlineSettings } from '../../web/settings.js';

const { ExactSynth: Oscillator } = await loadSynth(readFileSync(process.env.SYNTH_WASM ?? 'build/wasm/web/site/synth.wasm'));

test('the frequency field: positive numbers pass, above half the rate they are clamped, others keep the tone', () => {
  const keep = 'Not a positive number: keeping 440 Hz.';
  const cases = [
    // [typed, rate, used, note]
    [440, 48000, 440, ''],
    [0.001, 48000, 0.001, ''],
    [24000, 48000, 24000, ''],
    [24000.5, 48000, 24000, '24000.5 Hz is above half the sample rate (48000 Hz): using 24000 Hz.'],
    [30000, 44100, 22050, '30000 Hz is above half the sample rate (44100 Hz): using 22050 Hz.'],
    [6, 11, 5, '6 Hz is above half the sample rate (11 Hz): using 5 Hz.'],
    [Infinity, 48000, 24000, 'Infinity Hz is above half the sample rate (48000 Hz): using 24000 Hz.'],
    // Before Play the rate is not known yet: only the sign is checked.
    [30000, null, 30000, ''],
    // 0 would freeze the phase (a constant output); negatives clamp to 0.
    [0, 48000, null, keep],
    [-0, 48000, null, keep],
    [-5, 48000, null, keep],
    [NaN, 48000, null, keep],  // an empty or unreadable field
    [-Infinity, null, null, keep],
  ];
  for (const [typed, rate, used, note] of cases) {
    assert.deepEqual(checkFrequency(typed, { Oscillator, rate, current: 440 }), { value: used, note }, `${typed} at ${rate}`);
  }
});

test('the amplitude: clamped to 0 to 1 with a note naming the value used, NaN refused', () => {
  const cases = [
    [0.5, 0.5, ''],
    [0, 0, ''],
    [1, 1, ''],
    [1.5, 1, '1.5 is above the amplitude\'s range of 0 to 1: using 1.'],
    [-0.25, 0, '-0.25 is below the amplitude\'s range of 0 to 1: using 0.'],
    [NaN, null, 'Not a number: the amplitude goes from 0 to 1.'],
  ];
  for (const [typed, used, note] of cases) {
    assert.deepEqual(checkAmplitude(typed, { Oscillator, rate: 48000 }), { value: used, note }, `${typed}`);
  }
});

test('the offline query: defaults, clamps with the live notes, refusals in plain words', () => {
  const settings = (query) => offlineSettings(new URLSearchParams(query), Oscillator);
  // 2 s at 48000 Hz are 96000 frames, 10 ms 480; 0.5 s at 44100 Hz 22050.
  assert.deepEqual(settings('offline=2'), {
    seconds: 2,
    frames: 96000,
    frequency: 440,
    amplitude: 0.5,
    rate: 48000,
    fade: 10,
    fadeFrames: 480,
    notes: { frequency: '', amplitude: '', fade: '' },
  });
  assert.deepEqual(settings('offline=0.5&frequency=30000&amplitude=1.5&rate=44100&fade=0'), {
    seconds: 0.5,
    frames: 22050,
    frequency: 22050,
    amplitude: 1,
    rate: 44100,
    fade: 0,
    fadeFrames: 0,
    notes: {
      frequency: '30000 Hz is above half the sample rate (44100 Hz): using 22050 Hz.',
      amplitude: '1.5 is above the amplitude\'s range of 0 to 1: using 1.',
      fade: '',
    },
  });
  assert.equal(settings('offline=3600&rate=8000&fade=60000').seconds, 3600);
  const duration = 'duration must be a number of seconds, more than 0 and at most 3600';
  const rate = 'rate must be a whole number of hertz from 8000 to 96000';
  const fade = 'fade must be a number of milliseconds from 0 to 60000';
  const refused = [
    ['offline=0', duration],
    ['offline=-1', duration],
    ['offline=3600.5', duration],
    ['offline=', duration],
    ['offline=two', duration],
    ['offline=2&rate=5', rate],
    ['offline=2&rate=96001', rate],
    ['offline=2&rate=44100.5', rate],
    ['offline=2&fade=-1', fade],
    ['offline=2&fade=60001', fade],
    ['offline=2&frequency=0', 'frequency must be a positive number of hertz'],
    ['offline=2&frequency=-440', 'frequency must be a positive number of hertz'],
    ['offline=2&amplitude=loud', 'amplitude must be a number from 0 to 1'],
  ];
  for (const [query, message] of refused) {
    assert.throws(() => settings(query), { name: 'RangeError', message }, query);
  }
});

test('the offline query: a setting given empty (a form\'s blank field) is not given, its default', () => {
  const settings = (query) => offlineSettings(new URLSearchParams(query), Oscillator);
  // The defaults of the page's offline render, as with no setting at all
  // (the first case of the test above).
  const defaults = {
    seconds: 2,
    frames: 96000,
    frequency: 440,
    amplitude: 0.5,
    rate: 48000,
    fade: 10,
    fadeFrames: 480,
    notes: { frequency: '', amplitude: '', fade: '' },
  };
  // Read as 0, an empty frequency or rate would be refused and an empty
  // amplitude or fade would silence the tone or cut its fade.
  for (const query of ['frequency=', 'amplitude=', 'rate=', 'fade=', 'frequency=&amplitude=&rate=&fade=']) {
    assert.deepEqual(settings(`offline=2&${query}`), defaults, query);
  }
  // The others still apply beside an empty one.
  assert.deepEqual(settings('offline=2&frequency=&rate=44100&fade=0'),
    { ...defaults, frames: 88200, rate: 44100, fade: 0, fadeFrames: 0 });
});

test('the offline query: a fade longer than half the tone is cut to half, with a note', () => {
  const settings = (query) => offlineSettings(new URLSearchParams(query), Oscillator);
  // E = max(1, round(seconds * rate)) frames, F = round(ms * rate / 1000),
  // cut to floor(E / 2); the note gives F * 1000 / rate. Worked out with
  // Python from these formulas (repr gives the shortest digits, as String).
  const cases = [
    // [query, E, F used, ms used, note]
    ['offline=1&fade=2000', 48000, 24000, 500, 'Fade 2000 ms is longer than half the tone: using 500 ms.'],
    ['offline=1&fade=500', 48000, 24000, 500, ''],
    // E = 88 and 89 (odd) at 8000 Hz: 5.5 ms are 44 frames, 5.5625 ms 45.
    ['offline=0.011&rate=8000&fade=5.5', 88, 44, 5.5, ''],
    ['offline=0.011&rate=8000&fade=5.5625', 88, 44, 5.5, 'Fade 5.5625 ms is longer than half the tone: using 5.5 ms.'],
    ['offline=0.011125&rate=8000&fade=5.5', 89, 44, 5.5, ''],
    ['offline=0.011125&rate=8000&fade=5.5625', 89, 44, 5.5, 'Fade 5.5625 ms is longer than half the tone: using 5.5 ms.'],
    ['offline=0.001&rate=44100&fade=1', 44, 22, 0.4988662131519274,
      'Fade 1 ms is longer than half the tone: using 0.4988662131519274 ms.'],
    // The shortest render, one frame, has no room for a fade.
    ['offline=0.0001&rate=8000&fade=10', 1, 0, 0, 'Fade 10 ms is longer than half the tone: using 0 ms.'],
  ];
  for (const [query, frames, fadeFrames, fade, note] of cases) {
    const got = settings(query);
    assert.deepEqual({ frames: got.frames, fadeFrames: got.fadeFrames, fade: got.fade, note: got.notes.fade },
      { frames, fadeFrames, fade, note }, query);
  }
});

test('the fade of a tone without an end is never cut', () => {
  // The live page's tone: 60 s, the longest fade the page takes, is
  // 2880000 frames at 48000 Hz.
  assert.deepEqual(checkFade(60000, { rate: 48000 }), { ms: 60000, frames: 2880000, note: '' });
});
