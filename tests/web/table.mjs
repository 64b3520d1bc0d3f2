// SPDX-License-Identifier: MIT
// Reading tests/web/synth_table.json (made with MPFR by mpfr_table.cpp) and
// comparing results with it bit for bit.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';

export const table = JSON.parse(readFileSync(new URL('synth_table.json', import.meta.url), 'utf8'));

const view = new DataView(new ArrayBuffer(8));

// A double from its 16 hex digits.
export function double(hex) {
  view.setBigUint64(0, BigInt(`0x${hex}`));
  return view.getFloat64(0);
}

// The doubles or floats of a string of concatenated hex patterns.
export function doubles(hex) {
  return Float64Array.from(hex.match(/.{16}/g) ?? [], double);
}

export function floatBits(hex) {
  return Uint32Array.from(hex.match(/.{8}/g) ?? [], (word) => parseInt(word, 16));
}

function bitsOf(x) {
  view.setFloat64(0, x);
  return view.getBigUint64(0).toString(16).padStart(16, '0');
}

// Equal bit for bit, except that any NaN matches a NaN: a NaN's sign and
// payload are not the same on every machine.
export function assertSameDouble(actual, expected, what) {
  if (Number.isNaN(expected)) {
    assert.ok(Number.isNaN(actual), `${what}: ${actual} where NaN was expected`);
  } else {
    assert.equal(bitsOf(actual), bitsOf(expected), `${what}: ${actual} where ${expected} was expected`);
  }
}

// The first sample that differs, so that a failure names it.
export function assertSameDoubles(actual, expected, what) {
  assert.equal(actual.length, expected.length, `${what}: length`);
  for (let k = 0; k < expected.length; ++k) {
    assertSameDouble(actual[k], expected[k], `${what}, sample ${k}`);
  }
}

// SHA-256 of doubles as little-endian bytes, NaNs written as 0x7ff8000000000000
// as the table does.
export function sha256OfDoubles(samples) {
  const bytes = new DataView(new ArrayBuffer(samples.length * 8));
  samples.forEach((x, k) => bytes.setFloat64(8 * k, Number.isNaN(x) ? NaN : x, true));
  return createHash('sha256').update(new Uint8Array(bytes.buffer)).digest('hex');
}

// SHA-256 of floats as little-endian bytes.
export function sha256OfFloats(samples) {
  const bytes = new DataView(new ArrayBuffer(samples.length * 4));
  samples.forEach((x, k) => bytes.setFloat32(4 * k, x, true));
  return createHash('sha256').update(new Uint8Array(bytes.buffer)).digest('hex');
}

// Values against the table's `name` (hex patterns) or `name`Sha256, as the
// table gives them; floats (a Float32Array) are compared by their bits.
export function assertTableValues(actual, stream, name, what) {
  const isFloat = actual instanceof Float32Array;
  if (stream[`${name}Sha256`] !== undefined) {
    const sum = isFloat ? sha256OfFloats(actual) : sha256OfDoubles(actual);
    assert.equal(sum, stream[`${name}Sha256`], `${what}: SHA-256 of the ${actual.length} ${name}`);
  } else if (isFloat) {
    assert.deepEqual(new Uint32Array(actual.buffer, actual.byteOffset, actual.length), floatBits(stream[name]), what);
  } else {
    assertSameDoubles(actual, doubles(stream[name]), what);
  }
}
