// SPDX-License-Identifier: MIT
// What the page accepts as settings, and the one-line notes it shows about
// them: the frequency and amplitude as the oscillator's setters take them
// (clamped, and the note names the value used), the fade of a tone with an
// end (at most half the tone, as docs/tone-stream.md#frames-and-lengths
// says), and the offline render's query parameters, refused in plain words
// when out of range.
//
// `Oscillator` is a class of synth.js (the page passes ExactSynth): the
// clamps are its setters', so the page and the tone never disagree.
import { fadeFrames, fittedFade } from './tone-stream.js';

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

// The fade for `ms` milliseconds at `rate` over a tone of `totalFrames`
// frames (Infinity for a tone without an end): its frames, F, cut to half
// the tone where it is longer, with a note naming the fade used in
// milliseconds, F * 1000 / rate; `ms` is the fade used, as given when it
// fits.
export function checkFade(ms, { rate, totalFrames = Infinity }) {
  const requested = fadeFrames(ms, rate);
  const frames = fittedFade(requested, totalFrames);
  if (frames === requested) {
    return { ms, frames, note: '' };
  }
  const used = (frames * 1000) / rate;
  return { ms: used, frames, note: `Fade ${ms} ms is longer than half the tone: using ${used} ms.` };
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
// &amplitude=&rate=&fade=: { seconds, frames, frequency, amplitude, rate,
// fade, fadeFrames, notes: { frequency, amplitude, fade } }, where frames is
// the tone's length, round(seconds * rate) and at least 1, and fade the
// fade used in milliseconds, fadeFrames in frames. The rate, duration and
// fade are refused (a RangeError in plain words) outside their ranges; the
// frequency and amplitude are clamped as on the live page, with its notes,
// and a frequency that is not a positive number is refused; a fade longer
// than half the tone is cut to half, with a note.
export function offlineSettings(params, Oscillator) {
  const rate = limited(params, 'rate', 48000);
  const seconds = limited(params, 'offline', 1);
  const frames = Math.max(1, Math.round(seconds * rate));
  const fade = checkFade(limited(params, 'fade', 10), { rate, totalFrames: frames });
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
    frames,
    frequency: frequency.value,
    amplitude: amplitude.value,
    rate,
    fade: fade.ms,
    fadeFrames: fade.frames,
    notes: { frequency: frequency.note, amplitude: amplitude.note, fade: fade.note },
  };
}
