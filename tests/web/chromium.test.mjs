// SPDX-License-Identifier: MIT
// The page in headless Chromium, driven through the DevTools protocol
// (puppeteer-core, with the Chromium found on PATH or in SYNTH_CHROMIUM):
//
// 1. ?offline=2 renders through the AudioWorklet in an OfflineAudioContext;
//    its frame count and SHA-256 must be those in synth_table.json, which
//    mpfr_table.cpp computed from the oscillator's stream with MPFR's
//    correctly rounded sine, rounded to float: the native ExactSynth's. The
//    controls show the settings rendered, the render is drawn, and the
//    downloaded WAV file holds the same samples (the same SHA-256).
//    Parameters out of range are clamped with a note or refused in words;
//    with three notes shown the controls keep their row (a second
//    screenshot, SYNTH_SCREENSHOT with -notes before .png).
// 2. The normal page: before Play the canvases show their axes and a hint;
//    Play draws the waveform and the spectrum within the axes, clear of the
//    labels; the frequency field keeps the tone for a value that is not a
//    positive number and names the clamped value above half the rate, with
//    a note; a new amplitude reaches the worklet, Stop stops, Play plays
//    again, and the console shows no error. The screenshot goes to
//    SYNTH_SCREENSHOT.
//
// The site (SYNTH_SITE, build/wasm/web/site by default) is served on
// 127.0.0.1 only, and the server and the browser are stopped at the end,
// also on failure. Exit status 77 (skipped) where puppeteer-core or
// Chromium is missing, unless CI=true: then that is a failure.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchChromium, renderOffline, Unavailable } from './browser.mjs';
import { serve } from './static-server.mjs';
import { table } from './table.mjs';

const SKIP = 77;
const site = process.env.SYNTH_SITE ?? 'build/wasm/web/site';
const screenshot = process.env.SYNTH_SCREENSHOT ?? 'build/wasm/web/screenshot.png';
const WAIT = { timeout: 60000 };
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// The waveform trace's pixels: how many columns of the plot hold one, and
// the rows they span, read from the canvas (the trace is blue on white and
// grey grid lines), with the plot's width and height.
function traceExtent(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('waveform');
    const [x0, y0, x1, y1] = canvas.dataset.plot.split(' ').map(Number);
    const { data, width } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let columns = 0;
    let top = y1;
    let bottom = -1;
    for (let x = x0; x < x1; ++x) {
      let found = false;
      for (let y = y0; y < y1; ++y) {
        const i = 4 * (y * width + x);
        if (data[i + 2] > 150 && data[i] < 120) {
          found = true;
          top = Math.min(top, y);
          bottom = Math.max(bottom, y);
        }
      }
      columns += found ? 1 : 0;
    }
    return { columns, span: bottom - top, width: x1 - x0, height: y1 - y0 };
  });
}

// Where a canvas's pixels lie against its plot area (its data-plot
// attribute): trace pixels (blue) outside it, and label pixels (grey text,
// also the frame around the plot) inside and outside it.
function layout(page, id) {
  return page.evaluate((id) => {
    const canvas = document.getElementById(id);
    if (!canvas.dataset.plot) {
      return null;
    }
    const [x0, y0, x1, y1] = canvas.dataset.plot.split(' ').map(Number);
    const { data, width, height } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    const counts = { traceOutside: 0, traceInside: 0, labelInside: 0, labelOutside: 0 };
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const [r, g, b] = data.slice(4 * (y * width + x), 4 * (y * width + x) + 3);
        const inside = x >= x0 && x < x1 && y >= y0 && y < y1;
        if (b > 150 && r < 120) {
          counts[inside ? 'traceInside' : 'traceOutside'] += 1;
        } else if (r < 170 && Math.abs(r - b) < 40 && Math.abs(r - g) < 40) {
          counts[inside ? 'labelInside' : 'labelOutside'] += 1;
        }
      }
    }
    return counts;
  }, id);
}

// Drawn within the axes: the trace inside the plot, the labels outside it.
async function assertClearOfLabels(page, what) {
  for (const id of ['waveform', 'spectrum']) {
    const counts = await layout(page, id);
    assert.ok(counts.traceInside > 500, `${what}: the ${id} is drawn (${JSON.stringify(counts)})`);
    assert.equal(counts.traceOutside, 0, `${what}: the ${id}'s trace stays inside the plot`);
    assert.equal(counts.labelInside, 0, `${what}: no label of the ${id} lies on the plot`);
    assert.ok(counts.labelOutside > 200, `${what}: the ${id} has its labels`);
  }
}

const text = (page, id) => page.$eval(`#${id}`, (element) => element.textContent);

// The boxes of the controls (the two labels and the two buttons) and of the
// notes shown, as the page lays them out: { controls: [{ name, top, bottom }],
// notes: [...] }, in CSS pixels.
function boxes(page) {
  return page.evaluate(() => {
    const box = (element, name) => {
      const { top, bottom } = element.getBoundingClientRect();
      return { name, top, bottom };
    };
    const controls = [...document.querySelectorAll('.controls > label, .controls > button')]
      .map((element) => box(element, element.id || element.textContent.trim().split(/\s/)[0]));
    const notes = [...document.querySelectorAll('.note')]
      .filter((element) => element.textContent !== '')
      .map((element) => box(element, element.id));
    return { controls, notes };
  });
}

async function typeFrequency(page, value) {
  await page.$eval('#frequency', (input, value) => {
    input.value = value;
    input.dispatchEvent(new Event('input'));
  }, value);
  await sleep(300);
}

async function livePage(page, base, problems) {
  await page.goto(`${base}index.html`);
  // Before Play: the axes and a hint, no trace.
  await page.waitForFunction(() => document.getElementById('spectrum').dataset.plot !== undefined, WAIT);
  for (const id of ['waveform', 'spectrum']) {
    const counts = await layout(page, id);
    assert.equal(counts.traceInside + counts.traceOutside, 0, `before Play the ${id} has no trace`);
    assert.ok(counts.labelOutside > 200, `before Play the ${id} has its axes' labels and frame`);
    assert.ok(counts.labelInside > 100, `before Play the ${id} shows a hint`);
  }
  assert.equal(await text(page, 'spectrum-range'), '0 to 24000 Hz, logarithmic');

  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Playing'), WAIT);
  // Let the analyser fill and a few frames be drawn.
  await sleep(800);
  const loud = await traceExtent(page);
  console.log(`waveform at amplitude 0.5: trace in ${loud.columns} of ${loud.width} columns, spanning ${loud.span} px`);
  assert.ok(loud.columns > 0.9 * loud.width, 'the waveform is drawn across the canvas');
  // Full scale is the plot's height: 0.5 spans about half of it.
  assert.ok(loud.span > 0.4 * loud.height && loud.span < 0.6 * loud.height, 'the waveform has the amplitude 0.5');
  await assertClearOfLabels(page, 'playing');
  const rate = Number((await text(page, 'status')).match(/at (\d+) Hz/)[1]);
  assert.equal(await text(page, 'spectrum-range'), `0 to ${rate / 2} Hz, logarithmic`);
  await page.screenshot({ path: screenshot });

  // The frequency field: a value that is not a positive number keeps the
  // tone (0 would hold the output at a constant value), with a note.
  for (const typed of ['0', '-5', '']) {
    await typeFrequency(page, typed);
    assert.equal(await text(page, 'frequency-note'), 'Not a positive number: keeping 440 Hz.', `typed '${typed}'`);
    const kept = await traceExtent(page);
    assert.ok(kept.span > 0.4 * kept.height, `typed '${typed}': the tone plays on (span ${kept.span} px)`);
  }
  // Above half the rate: clamped as the setter does, the note says to what.
  await typeFrequency(page, '100000');
  assert.equal(await text(page, 'frequency-note'),
    `100000 Hz is above half the sample rate (${rate} Hz): using ${Math.floor(rate / 2)} Hz.`);
  await typeFrequency(page, '880');
  assert.equal(await text(page, 'frequency-note'), '', 'a good value clears the note');
  await typeFrequency(page, 'x');
  assert.equal(await text(page, 'frequency-note'), 'Not a positive number: keeping 880 Hz.');
  await typeFrequency(page, '440');
  await sleep(300);

  // A new amplitude goes to the worklet and shows in the drawing.
  await page.$eval('#amplitude', (input) => {
    input.value = '0.1';
    input.dispatchEvent(new Event('input'));
  });
  await sleep(500);
  const quiet = await traceExtent(page);
  console.log(`waveform at amplitude 0.1: spanning ${quiet.span} px`);
  assert.ok(quiet.span < 0.2 * quiet.height && quiet.span > 0.05 * quiet.height, 'the waveform has the amplitude 0.1');

  const spectrum = await page.evaluate(() => {
    const canvas = document.getElementById('spectrum');
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let blue = 0;
    for (let i = 0; i < data.length; i += 4) {
      blue += data[i + 2] > 150 && data[i] < 120 ? 1 : 0;
    }
    return blue;
  });
  assert.ok(spectrum > 1000, 'the spectrum is drawn');

  await page.click('#stop');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Stopped.', WAIT);
  await sleep(300);

  // Playing again starts a new tone in the same context.
  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Playing'), WAIT);
  await sleep(500);
  assert.ok((await traceExtent(page)).span > 0.05 * quiet.height, 'the waveform is drawn when played again');
  await page.click('#stop');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Stopped.', WAIT);
  await sleep(300);
  assert.deepEqual(problems, [], 'the console shows no error');
}

let chromium;
try {
  chromium = await launchChromium();
} catch (error) {
  if (!(error instanceof Unavailable)) {
    throw error;
  }
  if (process.env.CI === 'true') {
    console.error(`chromium.test: ${error.message}`);
    process.exit(1);
  }
  console.log(`chromium.test: skipped: ${error.message}`);
  process.exit(SKIP);
}
const server = await serve(site).catch(async (error) => {
  await chromium.close();
  throw error;
});
try {
  const page = await chromium.browser.newPage();
  await page.setViewport({ width: 1000, height: 780 });
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') {
      problems.push(`console: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => problems.push(`page: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) {
      problems.push(`HTTP ${response.status()}: ${response.url()}`);
    }
  });

  for (const { query, frames, sha256 } of table.offline) {
    const result = await renderOffline(page, server.url, query);
    assert.equal(result.status, 'Rendered offline.', `${query}: ${result.status}`);
    assert.equal(result.frames, frames, `${query}: frame count`);
    assert.equal(result.sha256, sha256, `${query}: SHA-256 of the float32 samples`);
    const quanta = Math.ceil(frames / 128);
    console.log(`${query}: ${frames} frames, SHA-256 as computed with MPFR; rendered in ` +
      `${result.milliseconds} ms, ${((1000 * result.milliseconds) / quanta).toFixed(1)} µs per 128-frame quantum`);
  }
  assert.deepEqual(problems, [], 'the offline renders show no error');

  // The last render (1000 Hz at 44100, no fade): the controls show its
  // settings, and its waveform and spectrum are drawn within the axes.
  assert.equal(await page.$eval('#frequency', (input) => input.value), '1000');
  assert.equal(await page.$eval('#amplitude', (input) => input.value), '0.25');
  assert.equal(await text(page, 'offline-settings'), '1000 Hz, amplitude 0.25, 2 s at 44100 Hz, fade 0 ms');
  assert.equal(await text(page, 'spectrum-range'), '0 to 22050 Hz, logarithmic');
  await assertClearOfLabels(page, 'rendered offline');
  assert.ok((await traceExtent(page)).columns > 0.8 * (await traceExtent(page)).width, 'the render\'s waveform is drawn');

  // Download WAV saves the render: a 32-bit float WAV file whose samples
  // are the rendered ones, which the page's SHA-256 covers.
  const downloads = mkdtempSync(join(tmpdir(), 'synth-downloads-'));
  try {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    const { query, frames, sha256 } = table.offline[1];
    await renderOffline(page, server.url, query);
    await page.click('#download');
    let files = [];
    for (let tries = 0; tries < 100 && !(files.length === 1 && files[0].endsWith('.wav')); ++tries) {
      await sleep(100);
      files = readdirSync(downloads);
    }
    assert.deepEqual(files, ['synth-440Hz-2s-48000.wav'], 'one WAV file is downloaded');
    const wav = readFileSync(join(downloads, files[0]));
    // RIFF chunks, read from the file as the WAV format lays them out.
    assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
    assert.equal(wav.readUInt32LE(4), wav.length - 8, 'RIFF size');
    assert.equal(wav.toString('latin1', 8, 12), 'WAVE');
    const chunks = {};
    for (let at = 12; at + 8 <= wav.length; at += 8 + wav.readUInt32LE(at + 4) + (wav.readUInt32LE(at + 4) % 2)) {
      chunks[wav.toString('latin1', at, at + 4)] = wav.subarray(at + 8, at + 8 + wav.readUInt32LE(at + 4));
    }
    const format = chunks['fmt '];
    assert.equal(format.readUInt16LE(0), 3, 'WAVE_FORMAT_IEEE_FLOAT');
    assert.equal(format.readUInt16LE(2), 1, 'one channel');
    assert.equal(format.readUInt32LE(4), 48000, 'sample rate');
    assert.equal(format.readUInt16LE(14), 32, 'bits per sample');
    assert.equal(chunks.fact.readUInt32LE(0), frames, 'fact: frame count');
    assert.equal(chunks.data.length, 4 * frames, 'data: frame count');
    const hash = createHash('sha256').update(chunks.data).digest('hex');
    assert.equal(hash, sha256, 'the WAV file\'s samples are the render\'s');
    assert.equal(hash, await text(page, 'offline-sha256'), 'the WAV file\'s samples hash to #offline-sha256');
    await cdp.detach();
  } finally {
    rmSync(downloads, { recursive: true, force: true });
  }

  // Clamped settings: the notes of the live page, the values used shown.
  const clamped = await renderOffline(page, server.url, 'offline=0.5&frequency=30000&amplitude=1.5&rate=44100');
  assert.equal(clamped.status, 'Rendered offline.');
  assert.equal(await text(page, 'frequency-note'), '30000 Hz is above half the sample rate (44100 Hz): using 22050 Hz.');
  assert.equal(await text(page, 'amplitude-note'), '1.5 is above the amplitude\'s range of 0 to 1: using 1.');
  assert.equal(await page.$eval('#frequency', (input) => input.value), '22050');
  assert.equal(await text(page, 'offline-settings'), '22050 Hz, amplitude 1, 0.5 s at 44100 Hz, fade 10 ms');
  assert.deepEqual(problems, [], 'clamping shows no error');

  // A fade longer than half the tone: 5000 ms at 44100 Hz is 220500 frames,
  // cut to half of the 22050 frames of 0.5 s, 11025, which is 250 ms. With
  // the three notes shown, at the viewport's width of 1000 px (the page's
  // column, 52rem, is then 832 px wide), the controls keep their one row:
  // some line crosses all four boxes, Play and Stop with the fields, and
  // the notes lie below it.
  const three = await renderOffline(page, server.url, 'offline=0.5&frequency=30000&amplitude=1.5&rate=44100&fade=5000');
  assert.equal(three.status, 'Rendered offline.');
  assert.equal(three.frames, 22050);
  assert.equal(await text(page, 'fade-note'), 'Fade 5000 ms is longer than half the tone: using 250 ms.');
  assert.equal(await text(page, 'offline-settings'), '22050 Hz, amplitude 1, 0.5 s at 44100 Hz, fade 250 ms');
  const laidOut = await boxes(page);
  assert.deepEqual(laidOut.controls.map(({ name }) => name), ['Frequency', 'Amplitude', 'play', 'stop']);
  assert.deepEqual(laidOut.notes.map(({ name }) => name), ['frequency-note', 'amplitude-note', 'fade-note']);
  const rowTop = Math.max(...laidOut.controls.map(({ top }) => top));
  const rowBottom = Math.min(...laidOut.controls.map(({ bottom }) => bottom));
  assert.ok(rowTop < rowBottom, `the controls share one row: ${JSON.stringify(laidOut.controls)}`);
  for (const note of laidOut.notes) {
    assert.ok(note.top >= Math.max(...laidOut.controls.map(({ bottom }) => bottom)),
      `${note.name} is below the controls: ${JSON.stringify(laidOut)}`);
  }
  await page.screenshot({ path: screenshot.replace(/\.png$/, '-notes.png') });
  assert.deepEqual(problems, [], 'the three notes show no error');

  // Refused settings: a message in plain words on the page (and the error
  // in the console), no render.
  const refusals = [
    ['offline=2&rate=5', 'rate must be a whole number of hertz from 8000 to 96000'],
    ['offline=0', 'duration must be a number of seconds, more than 0 and at most 3600'],
    ['offline=2&frequency=-1', 'frequency must be a positive number of hertz'],
  ];
  for (const [query, message] of refusals) {
    const refused = await renderOffline(page, server.url, query);
    assert.equal(refused.status, `Error: ${message}`, query);
    assert.equal(refused.sha256, '', `${query}: nothing rendered`);
  }
  assert.equal(problems.length, refusals.length, 'each refusal is logged once');
  problems.length = 0;

  await livePage(page, server.url, problems);
  console.log(`chromium.test: all passed; screenshot in ${screenshot}`);
} finally {
  await chromium.close();
  await server.close();
}
