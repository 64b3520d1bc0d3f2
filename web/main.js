// SPDX-License-Identifier: MIT
// The page: plays the tone through the 'synth-tone' AudioWorklet and draws it
// with an AnalyserNode; with ?offline=SECONDS it renders that many seconds in
// an OfflineAudioContext instead, draws the render, shows the frame count
// and the SHA-256 of the float32 samples (little-endian, in order) and offers
// them as a 32-bit float WAV file.
import { checkFrequency, offlineSettings } from './settings.js';
import { loadSynth } from './synth.js';
import { fadeFrames } from './tone-stream.js';

const FADE_MS = 10;
const $ = (id) => document.getElementById(id);

// synth.wasm, compiled once; every processor instantiates it for itself, and
// the page keeps one instance for the setters' clamps (see settings.js).
const wasmModule = fetch('synth.wasm').then(async (response) => {
  if (!response.ok) {
    throw new Error(`cannot load synth.wasm: HTTP ${response.status}`);
  }
  return WebAssembly.compile(await response.arrayBuffer());
});
const synthModule = wasmModule.then((module) => loadSynth(module));

function toneNode(context, { frequency, amplitude, fadeFrames, totalFrames }) {
  return wasmModule.then((module) => new AudioWorkletNode(context, 'synth-tone', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [1],
    processorOptions: {
      module,
      frequency,
      amplitude,
      fadeFrames,
      totalFrames,
    },
  }));
}

// Live ------------------------------------------------------------------------

let context = null;
let analyser = null;
let playing = null;
// The frequency the tone has, or will have at Play: the field's last
// accepted value.
let frequency = 440;

async function play() {
  $('play').disabled = true;
  if (!context) {
    context = new AudioContext();
    await context.audioWorklet.addModule('synth-processor.js');
    analyser = new AnalyserNode(context, { fftSize: 4096, smoothingTimeConstant: 0.6 });
    analyser.connect(context.destination);
  }
  await context.resume();
  // Now that the rate is known, the field's value is checked against it.
  await frequencyTyped();
  const node = await toneNode(context, {
    frequency,
    amplitude: $('amplitude').valueAsNumber,
    // The live tone has no end: its fade is never cut.
    fadeFrames: fadeFrames(FADE_MS, context.sampleRate),
    totalFrames: null,
  });
  node.connect(analyser);
  playing = node;
  $('stop').disabled = false;
  $('status').textContent = `Playing at ${context.sampleRate} Hz.`;
  requestAnimationFrame(draw);
}

function stop() {
  const node = playing;
  playing = null;
  node.port.postMessage({ type: 'stop' });
  // The processor fades out and then renders silence; let it finish first.
  setTimeout(() => node.disconnect(), FADE_MS + 100);
  $('play').disabled = false;
  $('stop').disabled = true;
  $('status').textContent = 'Stopped.';
  drawEmpty();
}

// The field's value, checked as the setter takes it: the tone keeps its
// frequency for a value that is not a positive number, and the note says
// so, or which value is used if it is clamped.
async function frequencyTyped() {
  const { ExactSynth } = await synthModule;
  const checked = checkFrequency($('frequency').valueAsNumber, {
    Oscillator: ExactSynth,
    rate: context?.sampleRate ?? null,
    current: frequency,
  });
  $('frequency-note').textContent = checked.note;
  if (checked.value !== null) {
    frequency = checked.value;
    if (playing) {
      playing.port.postMessage({ type: 'frequency', value: frequency });
    }
  }
}

function amplitudeMoved() {
  const value = $('amplitude').valueAsNumber;
  $('amplitude-value').textContent = value.toFixed(2);
  if (playing) {
    playing.port.postMessage({ type: 'amplitude', value });
  }
}

// Drawing ---------------------------------------------------------------------

// Each canvas has a plot area inside margins that hold the labels, so that
// no label lies on a trace. The canvas's data-plot attribute gives the area
// as "left top right bottom" in canvas pixels (right and bottom exclusive).
const MARGIN = { left: 56, right: 14, top: 10, bottom: 24 };
const COLOURS = { grid: '#e4e7ec', axis: '#8a909c', label: '#5a6272', trace: '#1f5fd6' };
// The rate that the axes show before the context exists: the usual one.
const DEFAULT_RATE = 48000;

function plotArea(canvas) {
  return { x0: MARGIN.left, y0: MARGIN.top, x1: canvas.width - MARGIN.right, y1: canvas.height - MARGIN.bottom };
}

// White, grid lines at `rows` (y, label) and `columns` (x, label) with the
// labels in the margins, the plot area framed, and a hint in the middle.
function axes(canvas, rows, columns, hint = '') {
  const g = canvas.getContext('2d');
  const { x0, y0, x1, y1 } = plotArea(canvas);
  canvas.dataset.plot = `${x0} ${y0} ${x1} ${y1}`;
  g.fillStyle = '#ffffff';
  g.fillRect(0, 0, canvas.width, canvas.height);
  g.lineWidth = 1;
  g.font = '12px system-ui, sans-serif';
  g.strokeStyle = COLOURS.grid;
  g.fillStyle = COLOURS.label;
  g.textAlign = 'right';
  g.textBaseline = 'middle';
  for (const [y, label] of rows) {
    g.beginPath();
    g.moveTo(x0, Math.round(y) + 0.5);
    g.lineTo(x1, Math.round(y) + 0.5);
    g.stroke();
    g.fillText(label, x0 - 6, Math.min(Math.max(y, y0 + 6), y1 - 6));
  }
  g.textAlign = 'center';
  g.textBaseline = 'top';
  for (const [x, label] of columns) {
    g.beginPath();
    g.moveTo(Math.round(x) + 0.5, y0);
    g.lineTo(Math.round(x) + 0.5, y1);
    g.stroke();
    g.fillText(label, x, y1 + 6);
  }
  g.strokeStyle = COLOURS.axis;
  g.strokeRect(x0 - 0.5, y0 - 0.5, x1 - x0 + 1, y1 - y0 + 1);
  if (hint) {
    g.font = '15px system-ui, sans-serif';
    g.textBaseline = 'middle';
    g.fillText(hint, (x0 + x1) / 2, (y0 + y1) / 2);
  }
  return g;
}

// The waveform's axes: full scale (-1 to 1) is the plot's height, one
// sample per pixel, time in milliseconds from the first sample shown.
function waveformAxes(canvas, rate, hint) {
  const { x0, y0, x1, y1 } = plotArea(canvas);
  const y = (value) => y0 + ((1 - value) * (y1 - y0)) / 2;
  const rows = [1, 0.5, 0, -0.5, -1].map((value) => [y(value), String(value)]);
  // Ticks at least 70 pixels apart, at 1, 2 or 5 times a power of ten.
  const pixelsPerMs = rate / 1000;
  const step = [0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000].find((ms) => ms * pixelsPerMs >= 70) ?? 1000;
  const columns = [];
  for (let ms = 0; x0 + ms * pixelsPerMs < x1 - 20; ms += step) {
    columns.push([x0 + ms * pixelsPerMs, `${Number(ms.toFixed(1))} ms`]);
  }
  axes(canvas, rows, columns, hint);
  return y;
}

function drawWaveform(canvas, data, start, rate) {
  const y = waveformAxes(canvas, rate, '');
  const { x0, y0, x1, y1 } = plotArea(canvas);
  const g = canvas.getContext('2d');
  g.save();
  g.beginPath();
  g.rect(x0, y0, x1 - x0, y1 - y0);
  g.clip();
  g.strokeStyle = COLOURS.trace;
  g.lineWidth = 2;
  g.beginPath();
  for (let x = 0; x0 + x < x1 && start + x < data.length; ++x) {
    const v = Math.min(1, Math.max(-1, data[start + x]));
    if (x === 0) {
      g.moveTo(x0 + x, y(v));
    } else {
      g.lineTo(x0 + x, y(v));
    }
  }
  g.stroke();
  g.restore();
}

// The spectrum's axes: decibels from -140 to 0 up the plot, frequency on a
// logarithmic axis from 10 Hz to half the rate (the bins below 10 Hz, down
// to 0, in the first column).
const SPECTRUM_LOW = 10;
const DECIBELS = 140;

function spectrumAxes(canvas, rate, hint) {
  const { x0, y0, x1, y1 } = plotArea(canvas);
  const high = rate / 2;
  const x = (hz) => x0 + ((x1 - x0) * Math.log(hz / SPECTRUM_LOW)) / Math.log(high / SPECTRUM_LOW);
  const y = (dB) => y0 + ((y1 - y0) * Math.min(DECIBELS, Math.max(0, -dB))) / DECIBELS;
  const rows = [0, -40, -80, -120].map((dB) => [y(dB), `${dB} dB`]);
  const columns = [];
  for (const hz of [10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000]) {
    if (hz < high && x1 - x(hz) > 24) {
      columns.push([x(hz), hz < 1000 ? `${hz} Hz` : `${hz / 1000} kHz`]);
    }
  }
  axes(canvas, rows, columns, hint);
  $('spectrum-range').textContent = `0 to ${high} Hz, logarithmic`;
  return { x, y };
}

// `data` holds decibels for bins of `binHz` from 0 Hz; each column of the
// plot shows the loudest bin of its band of frequencies.
function drawSpectrum(canvas, data, binHz, rate) {
  const { y } = spectrumAxes(canvas, rate, '');
  const { x0, x1, y1 } = plotArea(canvas);
  const g = canvas.getContext('2d');
  const ratio = Math.log(rate / 2 / SPECTRUM_LOW);
  const edge = (column) => (column === 0 ? 0 : SPECTRUM_LOW * Math.exp((ratio * column) / (x1 - x0)));
  g.fillStyle = COLOURS.trace;
  for (let column = 0; x0 + column < x1; ++column) {
    const first = Math.min(data.length - 1, Math.round(edge(column) / binHz));
    const last = Math.min(data.length - 1, Math.max(first, Math.round(edge(column + 1) / binHz) - 1));
    let peak = -Infinity;
    for (let k = first; k <= last; ++k) {
      peak = Math.max(peak, data[k]);
    }
    const top = y(peak);
    if (top < y1) {
      g.fillRect(x0 + column, top, 1, y1 - top);
    }
  }
}

// The canvases before anything plays: their axes and what will show there.
function drawEmpty() {
  const rate = context?.sampleRate ?? DEFAULT_RATE;
  waveformAxes($('waveform'), rate, 'Press Play: the waveform shows here.');
  spectrumAxes($('spectrum'), rate, 'Press Play: the spectrum shows here.');
}

let timeData = null;
let frequencyData = null;

function draw() {
  if (!playing) {
    return;
  }
  timeData ??= new Float32Array(analyser.fftSize);
  frequencyData ??= new Float32Array(analyser.frequencyBinCount);
  analyser.getFloatTimeDomainData(timeData);
  analyser.getFloatFrequencyData(frequencyData);
  // From the first rising zero crossing, so that a steady tone stands still.
  const canvas = $('waveform');
  const shown = plotArea(canvas).x1 - plotArea(canvas).x0;
  let start = 1;
  while (start < timeData.length - shown && !(timeData[start - 1] < 0 && timeData[start] >= 0)) {
    ++start;
  }
  drawWaveform(canvas, timeData, start, context.sampleRate);
  drawSpectrum($('spectrum'), frequencyData, context.sampleRate / analyser.fftSize, context.sampleRate);
  requestAnimationFrame(draw);
}

// The spectrum of a render, on the analyser's scale: the decibels of an
// 8192-point FFT of the samples from the middle of the render (past the
// fade in), with the analyser's Blackman window, divided by the length.
function spectrumOf(samples) {
  const size = 8192;
  const re = new Float64Array(size);
  const im = new Float64Array(size);
  const start = Math.max(0, Math.floor((samples.length - size) / 2));
  for (let k = 0; k < size && start + k < samples.length; ++k) {
    const turn = (2 * Math.PI * k) / size;
    re[k] = samples[start + k] * (0.42 - 0.5 * Math.cos(turn) + 0.08 * Math.cos(2 * turn));
  }
  fft(re, im);
  return Float32Array.from({ length: size / 2 }, (_, k) => 20 * Math.log10(Math.hypot(re[k], im[k]) / size));
}

// An in-place radix-2 FFT of a power-of-two length.
function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; ++i) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) {
      j ^= bit;
    }
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let length = 2; length <= n; length <<= 1) {
    const angle = (-2 * Math.PI) / length;
    for (let i = 0; i < n; i += length) {
      for (let k = 0; k < length / 2; ++k) {
        const wr = Math.cos(angle * k);
        const wi = Math.sin(angle * k);
        const a = i + k;
        const b = a + length / 2;
        const tr = re[b] * wr - im[b] * wi;
        const ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
}

// Offline ---------------------------------------------------------------------

// A mono 32-bit float WAV file (WAVE_FORMAT_IEEE_FLOAT, with the fact chunk
// that non-PCM formats carry) around the little-endian samples in `data`.
function floatWav(data, frames, rate) {
  const header = new DataView(new ArrayBuffer(58));
  const text = (offset, value) => [...value].forEach((c, k) => header.setUint8(offset + k, c.charCodeAt(0)));
  text(0, 'RIFF');
  header.setUint32(4, 50 + data.byteLength, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  header.setUint32(16, 18, true);
  header.setUint16(20, 3, true);  // IEEE float
  header.setUint16(22, 1, true);  // channels
  header.setUint32(24, rate, true);
  header.setUint32(28, rate * 4, true);  // bytes per second
  header.setUint16(32, 4, true);  // bytes per frame
  header.setUint16(34, 32, true);  // bits per sample
  header.setUint16(36, 0, true);  // no extension
  text(38, 'fact');
  header.setUint32(42, 4, true);
  header.setUint32(46, frames, true);
  text(50, 'data');
  header.setUint32(54, data.byteLength, true);
  return new Blob([header.buffer, data], { type: 'audio/wav' });
}

async function renderOffline(params) {
  const { ExactSynth } = await synthModule;
  const settings = offlineSettings(params, ExactSynth);
  const { seconds, frames, frequency: hz, amplitude, rate, fade } = settings;

  // The controls show what is rendered, and the notes what was clamped;
  // Play plays the same.
  frequency = hz;
  $('frequency').value = String(hz);
  $('frequency-note').textContent = settings.notes.frequency;
  $('amplitude').value = String(amplitude);
  $('amplitude-value').textContent = amplitude.toFixed(2);
  $('amplitude-note').textContent = settings.notes.amplitude;
  $('fade-note').textContent = settings.notes.fade;
  $('offline-settings').textContent = `${hz} Hz, amplitude ${amplitude}, ${seconds} s at ${rate} Hz, fade ${fade} ms`;

  $('status').textContent = `Rendering ${frames} frames offline...`;
  const offline = new OfflineAudioContext({ numberOfChannels: 1, length: frames, sampleRate: rate });
  await offline.audioWorklet.addModule('synth-processor.js');
  const node = await toneNode(offline, { frequency: hz, amplitude, fadeFrames: settings.fadeFrames, totalFrames: frames });
  node.connect(offline.destination);
  const started = performance.now();
  const rendered = await offline.startRendering();
  const milliseconds = performance.now() - started;

  const samples = rendered.getChannelData(0);
  const bytes = new DataView(new ArrayBuffer(samples.length * 4));
  samples.forEach((sample, k) => bytes.setFloat32(4 * k, sample, true));
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes.buffer));

  drawWaveform($('waveform'), samples, 0, rate);
  const spectrum = spectrumOf(samples);
  drawSpectrum($('spectrum'), spectrum, rate / (2 * spectrum.length), rate);
  const wav = URL.createObjectURL(floatWav(bytes.buffer, samples.length, rate));
  $('download').onclick = () => {
    const link = document.createElement('a');
    link.href = wav;
    link.download = `synth-${hz}Hz-${seconds}s-${rate}.wav`;
    link.click();
  };

  $('offline-frames').textContent = String(samples.length);
  $('offline-ms').textContent = milliseconds.toFixed(1);
  $('offline-sha256').textContent = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
  $('offline').hidden = false;
  $('status').textContent = 'Rendered offline.';
}

// Wiring ----------------------------------------------------------------------

function fail(error) {
  console.error(error);
  $('status').textContent = `Error: ${error.message}`;
}

$('play').addEventListener('click', () => play().catch((error) => {
  $('play').disabled = false;
  fail(error);
}));
$('stop').addEventListener('click', stop);
$('frequency').addEventListener('input', () => frequencyTyped().catch(fail));
$('amplitude').addEventListener('input', amplitudeMoved);

wasmModule.catch(fail);
drawEmpty();

const params = new URLSearchParams(location.search);
if (params.has('offline')) {
  renderOffline(params).catch(fail);
}
