// SPDX-License-Identifier: MIT
// The page in headless Chromium, driven through the DevTools protocol
// (puppeteer-core, with the Chromium found on PATH or in SYNTH_CHROMIUM):
//
// 1. ?offline=2 renders through the AudioWorklet in an OfflineAudioContext;
//    its frame count and SHA-256 must be those in synth_table.json, which
//    mpfr_table.cpp computed from the oscillator's stream with MPFR's
//    correctly rounded sine, rounded to float: the native correct build's.
// 2. The normal page: Play draws the waveform and the spectrum, a new
//    amplitude reaches the worklet, Stop stops, Play plays again, and the
//    console shows no error. The screenshot goes to SYNTH_SCREENSHOT.
//
// The site (SYNTH_SITE, build/wasm/web/site by default) is served on
// 127.0.0.1 only, and the server and the browser are stopped at the end,
// also on failure. Exit status 77 (skipped) where puppeteer-core or
// Chromium is missing, unless CI=true: then that is a failure.
import assert from 'node:assert/strict';

import { launchChromium, renderOffline, Unavailable } from './browser.mjs';
import { serve } from './static-server.mjs';
import { table } from './table.mjs';

const SKIP = 77;
const site = process.env.SYNTH_SITE ?? 'build/wasm/web/site';
const screenshot = process.env.SYNTH_SCREENSHOT ?? 'build/wasm/web/screenshot.png';
const WAIT = { timeout: 60000 };
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// The waveform trace's pixels: how many columns hold one, and the rows they
// span, read from the canvas (the trace is blue on white and grey grid lines).
function traceExtent(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('waveform');
    const { data, width, height } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let columns = 0;
    let top = height;
    let bottom = -1;
    for (let x = 0; x < width; ++x) {
      let found = false;
      for (let y = 0; y < height; ++y) {
        const i = 4 * (y * width + x);
        if (data[i + 2] > 150 && data[i] < 120) {
          found = true;
          top = Math.min(top, y);
          bottom = Math.max(bottom, y);
        }
      }
      columns += found ? 1 : 0;
    }
    return { columns, span: bottom - top, width, height };
  });
}

async function livePage(page, base, problems) {
  await page.goto(`${base}index.html`);
  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Playing'), WAIT);
  // Let the analyser fill and a few frames be drawn.
  await sleep(800);
  const loud = await traceExtent(page);
  console.log(`waveform at amplitude 0.5: trace in ${loud.columns} of ${loud.width} columns, spanning ${loud.span} px`);
  assert.ok(loud.columns > 0.9 * loud.width, 'the waveform is drawn across the canvas');
  // Full scale is the canvas's height: 0.5 spans about half of it.
  assert.ok(loud.span > 0.4 * loud.height && loud.span < 0.6 * loud.height, 'the waveform has the amplitude 0.5');
  await page.screenshot({ path: screenshot });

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
  await page.setViewport({ width: 1000, height: 700 });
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

  // Bad parameters: an error on the page and in the console, no render.
  const refused = await renderOffline(page, server.url, 'offline=2&rate=5');
  assert.equal(refused.status, 'Error: rate=5 is not a whole number from 8000 to 96000');
  assert.equal(refused.sha256, '');
  assert.equal(problems.length, 1, 'the error is logged once');
  problems.length = 0;

  await livePage(page, server.url, problems);
  console.log(`chromium.test: all passed; screenshot in ${screenshot}`);
} finally {
  await chromium.close();
  await server.close();
}
