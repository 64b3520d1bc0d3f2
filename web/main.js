// SPDX-License-Identifier: MIT
// The page: plays the tone through the 'synth-tone' AudioWorklet and draws it
// with an AnalyserNode; with ?offline=SECONDS it renders that many seconds in
// an OfflineAudioContext instead and shows the frame count and the SHA-256
// of the float32 samples (little-endian, in order).
import { fadeFrames } from './tone-stream.js';

const FADE_MS = 10;
const $ = (id) => document.getElementById(id);

// synth.wasm, compiled once; every processor instantiates it for itself.
const wasmModule = fetch('synth.wasm').then(async (response) => {
  if (!response.ok) {
    throw new Error(`cannot load synth.wasm: HTTP ${response.status}`);
  }
  return WebAssembly.compile(await response.arrayBuffer());
});

function toneNode(context, { frequency, amplitude, fade, totalFrames }) {
  return wasmModule.then((module) => new AudioWorkletNode(context, 'synth-tone', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [1],
    processorOptions: {
      module,
      frequency,
      amplitude,
      fadeFrames: fadeFrames(fade, context.sampleRate),
      totalFrames,
    },
  }));
}

// Live ------------------------------------------------------------------------

let context = null;
let analyser = null;
let playing = null;

async function play() {
  $('play').disabled = true;
  if (!context) {
    context = new AudioContext();
    await context.audioWorklet.addModule('synth-processor.js');
    analyser = new AnalyserNode(context, { fftSize: 4096, smoothingTimeConstant: 0.6 });
    analyser.connect(context.destination);
  }
  await context.resume();
  const node = await toneNode(context, {
    frequency: frequencyValue() ?? 440,
    amplitude: $('amplitude').valueAsNumber,
    fade: FADE_MS,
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
}

// The frequency field's number, or null while it holds none.
function frequencyValue() {
  const value = $('frequency').valueAsNumber;
  return Number.isFinite(value) ? value : null;
}

function send(type, value) {
  if (playing && value !== null) {
    playing.port.postMessage({ type, value });
  }
}

// Drawing ---------------------------------------------------------------------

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
  drawWaveform($('waveform'), timeData);
  drawSpectrum($('spectrum'), frequencyData, context.sampleRate / analyser.fftSize);
  requestAnimationFrame(draw);
}

// White, with grey grid lines at the given heights (labelled on the right)
// and widths (labelled at the bottom).
function clear(canvas, rows, columns = []) {
  const g = canvas.getContext('2d');
  const { width, height } = canvas;
  g.fillStyle = '#ffffff';
  g.fillRect(0, 0, width, height);
  g.strokeStyle = '#e4e7ec';
  g.fillStyle = '#8a909c';
  g.lineWidth = 1;
  g.font = '12px system-ui, sans-serif';
  for (const [y, label] of rows) {
    g.beginPath();
    g.moveTo(0, y);
    g.lineTo(width, y);
    g.stroke();
    g.textAlign = 'right';
    g.fillText(label, width - 4, y - 3);
  }
  for (const [x, label] of columns) {
    g.beginPath();
    g.moveTo(x, 0);
    g.lineTo(x, height);
    g.stroke();
    g.textAlign = 'left';
    g.fillText(label, x + 4, height - 4);
  }
  return g;
}

// One sample per pixel from the first rising zero crossing, so that a steady
// tone stands still; full scale (-1 to 1) is the canvas's height.
function drawWaveform(canvas, data) {
  const { width, height } = canvas;
  const g = clear(canvas, [[height / 4, '0.5'], [height / 2, '0'], [(3 * height) / 4, '-0.5']]);
  let start = 1;
  while (start < data.length - width && !(data[start - 1] < 0 && data[start] >= 0)) {
    ++start;
  }
  g.strokeStyle = '#1f5fd6';
  g.lineWidth = 2;
  g.beginPath();
  for (let x = 0; x < width && start + x < data.length; ++x) {
    const y = height / 2 - (data[start + x] * height) / 2;
    if (x === 0) {
      g.moveTo(x, y);
    } else {
      g.lineTo(x, y);
    }
  }
  g.stroke();
}

// Decibels from -140 to 0 over frequencies from 0 to 12 kHz, the loudest
// bin of each pixel's column.
function drawSpectrum(canvas, data, binHz) {
  const { width, height } = canvas;
  const rows = [-40, -80, -120].map((dB) => [(height * -dB) / 140, `${dB} dB`]);
  const columns = [2, 4, 6, 8, 10].map((kHz) => [(width * kHz) / 12, `${kHz} kHz`]);
  const g = clear(canvas, rows, columns);
  const bins = Math.min(data.length, Math.floor(12000 / binHz));
  g.fillStyle = '#1f5fd6';
  for (let x = 0; x < width; ++x) {
    let peak = -Infinity;
    const first = Math.floor((x * bins) / width);
    const last = Math.max(first + 1, Math.floor(((x + 1) * bins) / width));
    for (let k = first; k < last; ++k) {
      peak = Math.max(peak, data[k]);
    }
    const level = Math.min(1, Math.max(0, (peak + 140) / 140));
    g.fillRect(x, height * (1 - level), 1, height * level);
  }
}

// Offline ---------------------------------------------------------------------

// A query parameter as a number within [low, high], or the default.
function parameter(params, name, fallback, low, high, whole = false) {
  if (!params.has(name)) {
    return fallback;
  }
  const value = Number(params.get(name));
  if (!(value >= low && value <= high) || (whole && !Number.isInteger(value))) {
    throw new RangeError(`${name}=${params.get(name)} is not a ${whole ? 'whole ' : ''}number from ${low} to ${high}`);
  }
  return value;
}

async function renderOffline(params) {
  const seconds = parameter(params, 'offline', 1, Number.MIN_VALUE, 3600);
  const frequency = parameter(params, 'frequency', 440, 0, Infinity);
  const amplitude = parameter(params, 'amplitude', 0.5, 0, Infinity);
  // The rates that every Web Audio implementation has to accept.
  const rate = parameter(params, 'rate', 48000, 8000, 96000, true);
  const fade = parameter(params, 'fade', FADE_MS, 0, 60000);
  const frames = Math.max(1, Math.round(seconds * rate));

  $('status').textContent = `Rendering ${frames} frames offline...`;
  const offline = new OfflineAudioContext({ numberOfChannels: 1, length: frames, sampleRate: rate });
  await offline.audioWorklet.addModule('synth-processor.js');
  const node = await toneNode(offline, { frequency, amplitude, fade, totalFrames: frames });
  node.connect(offline.destination);
  const started = performance.now();
  const rendered = await offline.startRendering();
  const milliseconds = performance.now() - started;

  const samples = rendered.getChannelData(0);
  const bytes = new DataView(new ArrayBuffer(samples.length * 4));
  samples.forEach((sample, k) => bytes.setFloat32(4 * k, sample, true));
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes.buffer));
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
$('frequency').addEventListener('input', () => send('frequency', frequencyValue()));
$('amplitude').addEventListener('input', () => {
  const value = $('amplitude').valueAsNumber;
  $('amplitude-value').textContent = value.toFixed(2);
  send('amplitude', value);
});

wasmModule.catch(fail);

const params = new URLSearchParams(location.search);
if (params.has('offline')) {
  renderOffline(params).catch(fail);
}
