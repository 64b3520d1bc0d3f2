// SPDX-License-Identifier: MIT
// The native library's rendering of the page's offline cases with ExactSynth
// (the command given as arguments, tests/web/native_offline.cpp, behind an
// emulator in a cross build) against the MPFR table's frame counts and
// SHA-256 sums, which the Chromium test checks the browser against: the
// three agree.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { test } from 'node:test';

import { table } from './table.mjs';

const [program, ...before] = process.argv.slice(2);

for (const { query, frames, sha256 } of table.offline) {
  test(`native: ${query}`, () => {
    const params = new URLSearchParams(query);
    const args = ['offline', 'frequency', 'amplitude', 'rate', 'fade'].map((name) => params.get(name));
    const run = spawnSync(program, [...before, ...args], { maxBuffer: 64 * 1024 * 1024 });
    assert.equal(run.status, 0, `${program} ${args.join(' ')}: ${run.stderr}`);
    assert.equal(run.stdout.length, 4 * frames, 'frame count');
    assert.equal(createHash('sha256').update(run.stdout).digest('hex'), sha256, 'SHA-256 of the float32 samples');
  });
}
