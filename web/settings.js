// SPDX-License-Identifier: MIT
// What the page accepts as settings, and the one-line notes it shows about
// them: the frequency and amplitude as the oscillator's setters take them
// (clamped, and the note names the value used), and the offline render's
// query parameters, refused in plain words when out of range.
//
// `Oscillator` is a class of synth.js (the page passes ExactSynth): the
// clamps are its setters', so the page and the tone never disagree.

// The frequency to use for `value` at `rate` (null if not known yet): null
// with a note if it is not a positive number (the tone keeps `current`),
// clamped to what the setter stores (at most half the rate) with a note
// naming the value used, or the value itself without a note. A frequency of
// 0 (or below, which the setter makes 0) would freeze the phase and hold the
// output at a constant value, so the page never sends one.
export function checkFrequency(value, { Oscillator, rate = null, current }) {
  if (!(value > 0)) {
    return { value: null, note: `Not a positive number: keeping ${current} Hz.` };
  }
  if (rate === null) {
    return { value, note: '' };
  }
  const used = clamped(Oscillator, rate, 'setFrequency', 'frequency', value);
  if (used === value) {
    return { value, note: '' };
  }
  return { value: used, note: `${value} Hz is above half the sample rate (${rate} Hz): using ${used} Hz.` };
}

// The amplitude to use for `value`: clamped to [0, 1] as the setter does,
// with a note naming the value used; null with a note if it is not a number.
export function checkAmplitude(value, { Oscillator, rate }) {
  if (Number.isNaN(value)) {
    return { value: null, note: 'Not a number: the amplitude goes from 0 to 1.' };
  }
  const used = clamped(Oscillator, rate, 'setAmplitude', 'amplitude', value);
  if (Object.is(used, value)) {
    return { value, note: '' };
  }
  return { value: used, note: `${value} is ${value > used ? 'above' : 'below'} the amplitude's range of 0 to 1: using ${used}.` };
}

// What the setter stores for `value`, from a scratch oscillator.
function clamped(Oscillator, rate, setter, field, value) {
  const probe = new Oscillator(0, 0, rate);
  try {
    probe[setter](value);
    return probe[field];
  } finally {
    probe.free();
  }
}

// The query parameters' limits, and the words for each.
const LIMITS = {
  // The rates that every Web Audio implementation has to accept.
  rate: { low: 8000, high: 96000, whole: true, words: 'rate must be a whole number of hertz from 8000 to 96000' },
  offline: { low: 0, high: 3600, above: true, words: 'duration must be a number of seconds, more than 0 and at most 3600' },
  fade: { low: 0, high: 60000, words: 'fade must be a number of milliseconds from 0 to 60000' },
};

// A number from the query, or `fallback` where it is absent or, for a
// setting, empty: `?frequency=` (what a form sends for a field left blank)
// leaves the frequency at its default. The duration is what asks for the
// render, so an empty `offline=` is refused, as are blanks and words.
function number(params, name, fallback) {
  const text = params.get(name);
  if (text === null || (text === '' && name !== 'offline')) {
    return fallback;
  }
  return Number(text.trim() === '' ? NaN : text);
}

function limited(params, name, fallback) {
  const value = number(params, name, fallback);
  const { low, high, whole = false, above = false } = LIMITS[name];
  const inRange = (above ? value > low : value >= low) && value <= high;
  if (!inRange || (whole && !Number.isInteger(value))) {
    throw new RangeError(LIMITS[name].words);
  }
  return value;
}

// The offline render's settings from index.html?offline=SECONDS&frequency=
// &amplitude=&rate=&fade=: { seconds, frequency, amplitude, rate, fade,
// notes: { frequency, amplitude } }. The rate, duration and fade are refused
// (a RangeError in plain words) outside their ranges; the frequency and
// amplitude are clamped as on the live page, with its notes, and a
// frequency that is not a positive number is refused.
export function offlineSettings(params, Oscillator) {
  const rate = limited(params, 'rate', 48000);
  const seconds = limited(params, 'offline', 1);
  const fade = limited(params, 'fade', 10);
  const frequency = checkFrequency(number(params, 'frequency', 440), { Oscillator, rate, current: 440 });
  if (frequency.value === null) {
    throw new RangeError('frequency must be a positive number of hertz');
  }
  const amplitude = checkAmplitude(number(params, 'amplitude', 0.5), { Oscillator, rate });
  if (amplitude.value === null) {
    throw new RangeError('amplitude must be a number from 0 to 1');
  }
  return {
    seconds,
    frequency: frequency.value,
    amplitude: amplitude.value,
    rate,
    fade,
    notes: { frequency: frequency.note, amplitude: amplitude.note },
  };
}
