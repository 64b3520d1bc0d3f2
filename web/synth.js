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
// resolves to { ExactSynth, Synth, memory }: the two classes, and the
// module's WebAssembly.Memory, which their records live in.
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
  const scratchLength = wasm.synth_scratch_length();
  let f64;
  let u32;
  // Views over the memory, made again only after it has grown (which
  // detaches the old buffer), so that a render allocates nothing.
  const views = () => {
    if (f64?.buffer !== memory.buffer) {
      f64 = new Float64Array(memory.buffer);
      u32 = new Uint32Array(memory.buffer);
    }
  };

  // Renders out.length samples through the scratch block, restarting the
  // phase first if asked; the pieces join bit for bit.
  const render = (type, address, out, restart) => {
    if (!(out instanceof Float64Array)) {
      throw new TypeError('synth.js: a block must be a Float64Array');
    }
    views();
    let done = 0;
    do {
      const length = Math.min(out.length - done, scratchLength);
      if (restart) {
        wasm.synth_generate_buffer(type, address, scratchAddress, length);
        restart = false;
      } else {
        wasm.synth_continue_buffer(type, address, scratchAddress, length);
      }
      for (let k = 0; k < length; ++k) {
        out[done + k] = f64[scratch + k];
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

      // Restarts the phase at 0 and fills the whole Float64Array.
      generateBuffer(out) {
        render(type, this.#live(), out, true);
      }

      // Fills the whole Float64Array from the current phase: the samples of
      // out.length generate() calls, without allocating anything.
      continueBuffer(out) {
        render(type, this.#live(), out, false);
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

  return { ExactSynth: oscillator(EXACT_SYNTH, 'ExactSynth'), Synth: oscillator(SYNTH, 'Synth'), memory };
}

function checkedRate(rate) {
  const value = +rate;
  if (!Number.isInteger(value) || value < 1 || value > 0xffffffff) {
    throw new RangeError(`synth.js: a sample rate must be a whole number from 1 to 4294967295, not ${rate}`);
  }
  return value;
}
