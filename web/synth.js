// SPDX-License-Identifier: MIT
// synth.js: the oscillators of synth.wasm as JavaScript classes, ExactSynth
// and Synth, as in C++.
//
//   const { ExactSynth } = await loadSynth(fetch('synth.wasm'));
//   const synth = new ExactSynth(440, 0.5, 48000);
//   const block = new Float64Array(128);
//   synth.continueBuffer(block);  // the stream, carried on block after block
//   synth.free();
//
// Every call runs the C++ library's own code in synth.wasm, so the samples,
// phases and clamps are those of the C++ records, bit for bit: ExactSynth's
// sine is the library's correctly rounded one, the same bits everywhere;
// Synth's is the C library's std::sin, here Emscripten's libm, which may
// differ from another C library's by an ulp. Both have the same fields and
// calls. Each oscillator owns a record in the module's memory until free()
// releases it.

// The record's fields as indexes of doubles (and, for the rate, of uint32s)
// from its address; synth_wasm.cpp asserts the same byte offsets.
const FREQUENCY = 0;
const AMPLITUDE = 1;
const SAMPLE_RATE = 4;
const PHASE = 3;

// The type tags of synth_wasm.cpp's calls.
const SYNTH = 0;
const EXACT_SYNTH = 1;

// The module's one import: Emscripten's notice that the memory has grown,
// which synth.js needs no telling of (see views()). It makes no system calls.
const imports = { env: { emscripten_notify_memory_growth() {} } };

// Loads synth.wasm from its bytes (an ArrayBuffer or a typed array), a
// Response or a promise of one, a URL, or a compiled WebAssembly.Module, and
// resolves to { ExactSynth, Synth, memory, linearSweep, exponentialSweep,
// phaseFromDegrees }: the two classes, the module's WebAssembly.Memory,
// which their records live in, and the library's sweep and phase helpers.
export async function loadSynth(source) {
  let wasm = await source;
  if (typeof wasm === 'string' || wasm instanceof URL) {
    wasm = await fetch(wasm);
  }
  if (typeof Response !== 'undefined' && wasm instanceof Response) {
    if (!wasm.ok) {
      throw new Error(`synth.js: cannot load ${wasm.url}: HTTP ${wasm.status}`);
    }
    wasm = await wasm.arrayBuffer();
  }
  const module = wasm instanceof WebAssembly.Module ? wasm : await WebAssembly.compile(wasm);
  return bind(await WebAssembly.instantiate(module, imports));
}

// The same without waiting, for a place that cannot wait, such as an
// AudioWorkletProcessor's constructor: from a WebAssembly.Module (or bytes).
export function loadSynthSync(wasm) {
  const module = wasm instanceof WebAssembly.Module ? wasm : new WebAssembly.Module(wasm);
  return bind(new WebAssembly.Instance(module, imports));
}

function bind(instance) {
  const wasm = instance.exports;
  wasm._initialize?.();
  const memory = wasm.memory;
  const scratchAddress = wasm.synth_scratch() >>> 0;
  const scratch = scratchAddress / 8;
  const floatsAddress = wasm.synth_scratch_floats() >>> 0;
  const floats = floatsAddress / 4;
  const frequenciesAddress = wasm.synth_scratch_frequencies() >>> 0;
  const frequencies = frequenciesAddress / 8;
  const scratchLength = wasm.synth_scratch_length();
  let f64;
  let f32;
  let u32;
  // Views over the memory, made again only after it has grown (which
  // detaches the old buffer), so that a render allocates nothing.
  const views = () => {
    if (f64?.buffer !== memory.buffer) {
      f64 = new Float64Array(memory.buffer);
      f32 = new Float32Array(memory.buffer);
      u32 = new Uint32Array(memory.buffer);
    }
  };

  // The calls that render one piece, by the block's type: a Float64Array
  // takes the double samples, a Float32Array the float calls' (each double
  // rounded to the nearest float).
  const calls = {
    double: {
      generate: wasm.synth_generate_buffer,
      continue: wasm.synth_continue_buffer,
      frequency: wasm.synth_continue_buffer_frequency,
      address: scratchAddress,
    },
    float: {
      generate: wasm.synth_generate_buffer_float,
      continue: wasm.synth_continue_buffer_float,
      frequency: wasm.synth_continue_buffer_frequency_float,
      address: floatsAddress,
    },
  };

  // Renders out.length samples through the scratch block, restarting the
  // phase first if asked, or with frequency[k] set before sample k; the
  // pieces join bit for bit.
  const render = (type, address, out, restart, frequency) => {
    const isFloat = out instanceof Float32Array;
    if (!isFloat && !(out instanceof Float64Array)) {
      throw new TypeError('synth.js: a block must be a Float64Array or a Float32Array');
    }
    if (frequency !== undefined) {
      if (!(frequency instanceof Float64Array)) {
        throw new TypeError('synth.js: the frequencies must be a Float64Array');
      }
      if (frequency.length !== out.length) {
        throw new RangeError(
          `synth.js: ${frequency.length} frequencies for a block of ${out.length} samples: give one per sample`);
      }
      // A block over the same memory would overwrite frequencies of later
      // pieces before they are read: those are read from a copy.
      if (frequency.buffer === out.buffer && out.length > scratchLength) {
        frequency = frequency.slice();
      }
    }
    const call = isFloat ? calls.float : calls.double;
    views();
    let done = 0;
    do {
      const length = Math.min(out.length - done, scratchLength);
      if (frequency !== undefined) {
        for (let k = 0; k < length; ++k) {
          f64[frequencies + k] = frequency[done + k];
        }
        call.frequency(type, address, call.address, length, frequenciesAddress);
      } else if (restart) {
        call.generate(type, address, call.address, length);
        restart = false;
      } else {
        call.continue(type, address, call.address, length);
      }
      if (isFloat) {
        for (let k = 0; k < length; ++k) {
          out[done + k] = f32[floats + k];
        }
      } else {
        for (let k = 0; k < length; ++k) {
          out[done + k] = f64[scratch + k];
        }
      }
      done += length;
    } while (done < out.length);
  };

  // The class of one C++ type, by its tag; the two differ in nothing else.
  const oscillator = (type, name) => {
    const Class = class {
      #address;

      // As the C++ record {frequency, amplitude, sampleRate}: the values stored
      // unclamped, the phase at 0. sampleRate must be a whole number from 1 to
      // 4294967295 (a RangeError otherwise).
      constructor(frequency, amplitude, sampleRate) {
        const rate = checkedRate(sampleRate);
        const address = wasm.synth_new(type, +frequency, +amplitude, rate) >>> 0;
        if (address === 0) {
          throw new RangeError('synth.js: out of WebAssembly memory');
        }
        this.#address = address;
      }

      // Releases the oscillator's memory; any use afterwards throws.
      free() {
        wasm.synth_free(this.#live());
        this.#address = 0;
      }

      // Clamps to [0, sampleRate / 2] (the half rounded down); NaN and -0 are
      // stored as they are. The phase is not touched.
      setFrequency(hz) {
        wasm.synth_set_frequency(type, this.#live(), +hz);
      }

      // Clamps to [0, 1]; NaN and -0 are stored as they are.
      setAmplitude(amplitude) {
        wasm.synth_set_amplitude(type, this.#live(), +amplitude);
      }

      // The next sample: amplitude * sin(phase wrapped into one turn); then the
      // phase advances by frequency * 2π / sampleRate.
      generate() {
        return wasm.synth_generate(type, this.#live());
      }

      // Restarts the phase at 0 and fills the whole Float64Array, or
      // Float32Array with each sample rounded to the nearest float (as
      // Math.fround rounds it); the phase ends the same either way.
      generateBuffer(out) {
        render(type, this.#live(), out, true);
      }

      // Fills the whole Float64Array (or Float32Array) from the current
      // phase: the samples of out.length generate() calls, without
      // allocating anything. With `frequency`, a Float64Array of the same
      // length, sample k is what setFrequency(frequency[k]) then generate()
      // gives, and the frequency is left at the last one, clamped.
      continueBuffer(out, frequency) {
        render(type, this.#live(), out, false, frequency);
      }

      get frequency() {
        return this.#get(FREQUENCY);
      }
      set frequency(hz) {
        this.#set(FREQUENCY, +hz);
      }
      get amplitude() {
        return this.#get(AMPLITUDE);
      }
      set amplitude(amplitude) {
        this.#set(AMPLITUDE, +amplitude);
      }
      get phase() {
        return this.#get(PHASE);
      }
      set phase(radians) {
        this.#set(PHASE, +radians);
      }
      get sampleRate() {
        const address = this.#live();
        views();
        return u32[address / 4 + SAMPLE_RATE];
      }
      set sampleRate(rate) {
        const value = checkedRate(rate);
        const address = this.#live();
        views();
        u32[address / 4 + SAMPLE_RATE] = value;
      }

      #live() {
        if (this.#address === 0) {
          throw new Error(`synth.js: this ${name} was released with free() and cannot be used`);
        }
        return this.#address;
      }

      // A double field, read and written through views made current first.
      #get(field) {
        const address = this.#live();
        views();
        return f64[address / 8 + field];
      }

      #set(field, value) {
        const address = this.#live();
        views();
        f64[address / 8 + field] = value;
      }
    };
    Object.defineProperty(Class, 'name', { value: name });
    return Class;
  };

  // A sweep's frequencies: frames first .. first + length - 1 of a sweep from
  // `start` Hz (frame 0) to `end` Hz (frame `frames`, one past the last),
  // computed by the library's linear_sweep or exponential_sweep in pieces of
  // the scratch block's length, which join bit for bit.
  const sweep = (call, name, start, end, frames, first, length) => {
    const n = checkedWhole(frames, 'frames', 1);
    const from = checkedWhole(first, 'first', 0);
    const count = length === undefined ? Math.max(n - from, 0) : checkedWhole(length, 'length', 0);
    if (count > 2 ** 53 - from) {
      throw new RangeError(`synth.js: ${name}: first + length must be at most 2 ** 53`);
    }
    const out = new Float64Array(count);
    views();
    for (let done = 0; done < count; ) {
      const piece = Math.min(count - done, scratchLength);
      call(frequenciesAddress, piece, +start, +end, from + done, n);
      if (f64.buffer !== memory.buffer) {
        views();
      }
      out.set(f64.subarray(frequencies, frequencies + piece), done);
      done += piece;
    }
    return out;
  };

  return {
    ExactSynth: oscillator(EXACT_SYNTH, 'ExactSynth'),
    Synth: oscillator(SYNTH, 'Synth'),
    memory,
    // linearSweep(start, end, frames, first = 0, length = frames - first):
    // a Float64Array of frequencies f(first + i), t = k / frames, f = start
    // + (end - start) * t, each operation rounded once: the values to pass
    // to continueBuffer(out, frequency), where frequency k is that of sample
    // k, the frequency of the step that follows it. frames must be a whole
    // number from 1 to 2 ** 53 - 1, first and length whole numbers from 0
    // (a RangeError otherwise).
    linearSweep: (start, end, frames, first = 0, length = undefined) =>
      sweep(wasm.synth_linear_sweep, 'linearSweep', start, end, frames, first, length),
    // The same with f = start * exp2(log2(end / start) * t), exp2 and log2
    // correctly rounded: the same bits everywhere.
    exponentialSweep: (start, end, frames, first = 0, length = undefined) =>
      sweep(wasm.synth_exponential_sweep, 'exponentialSweep', start, end, frames, first, length),
    // The phase in radians that `degrees` names, for an oscillator's phase:
    // (fmod(degrees, 360) / 360) * 2π with the oscillators' own 2π; NaN and
    // infinities give NaN.
    phaseFromDegrees: (degrees) => wasm.synth_phase_from_degrees(+degrees),
  };
}

function checkedWhole(value, name, least) {
  const number = +value;
  if (!Number.isInteger(number) || number < least || number >= 2 ** 53) {
    throw new RangeError(
      `synth.js: ${name} must be a whole number from ${least} to 2 ** 53 - 1, not ${value}`);
  }
  return number;
}

function checkedRate(rate) {
  const value = +rate;
  if (!Number.isInteger(value) || value < 1 || value > 0xffffffff) {
    throw new RangeError(`synth.js: a sample rate must be a whole number from 1 to 4294967295, not ${rate}`);
  }
  return value;
}
