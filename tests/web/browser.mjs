// SPDX-License-Identifier: MIT
// Headless Chromium for the page's tests and measurements, through
// puppeteer-core (no browser download): the Chromium on PATH or in
// SYNTH_CHROMIUM, a new empty profile folder, and no background traffic.
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';

// What the machine lacks to run the browser tests.
export class Unavailable extends Error {}

function findChromium() {
  if (process.env.SYNTH_CHROMIUM) {
    return process.env.SYNTH_CHROMIUM;
  }
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      try {
        accessSync(join(folder, name), constants.X_OK);
        return join(folder, name);
      } catch {
        // not in this folder
      }
    }
  }
  throw new Unavailable('chromium is not on PATH (Debian: chromium), nor named in SYNTH_CHROMIUM');
}

// Resolves to { browser, close() }; close() ends the browser and removes its
// profile folder.
export async function launchChromium() {
  let puppeteer;
  try {
    puppeteer = (await import('puppeteer-core')).default;
  } catch {
    throw new Unavailable('puppeteer-core is not installed (run npm ci in tests/web)');
  }
  const executablePath = findChromium();
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  // Chromium refuses to start as root with its sandbox; only then is it off.
  if (process.getuid?.() === 0) {
    args.push('--no-sandbox');
  }
  const userDataDir = mkdtempSync(join(tmpdir(), 'synth-chromium-'));
  let browser;
  try {
    browser = await puppeteer.launch({ executablePath, headless: true, userDataDir, args });
  } catch (error) {
    rmSync(userDataDir, { recursive: true, force: true });
    throw error;
  }
  return {
    browser,
    close: async () => {
      await browser.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

// Loads the page with `query` and waits for the offline render's result, or
// for the error the page shows instead.
export async function renderOffline(page, base, query) {
  await page.goto(`${base}index.html?${query}`);
  await page.waitForFunction(
    () => document.getElementById('offline-sha256').textContent !== '' ||
      document.getElementById('status').textContent.startsWith('Error'),
    { timeout: 120000 });
  return page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    frames: Number(document.getElementById('offline-frames').textContent),
    sha256: document.getElementById('offline-sha256').textContent,
    milliseconds: Number(document.getElementById('offline-ms').textContent),
  }));
}
