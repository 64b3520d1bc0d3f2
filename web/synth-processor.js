// SPDX-License-Identifier: MIT
// The AudioWorkletProcessor 'synth-tone': one ExactSynth of synth.wasm,
// rendered with continueBuffer in every render quantum, rounded to float32,
// faded in and out and its amplitude changes glided by a ToneStream.
//
// processorOptions: module (synth.wasm as a WebAssembly.Module), frequency,
// amplitude, fadeFrames, and totalFrames for a tone of fixed length. Messages
// on the port, taken between quanta: { type: 'frequency', value },
// { type: 'amplitude', value } (clamped as the setters do; the amplitude
// glides to it over the fade's length) and { type: 'stop' }, which fades out
// and ends the tone.
import { loadSynthSync } from './synth.js';
import { ToneStream } from './tone-stream.js';

class SynthProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { module, frequency, amplitude, fadeFrames, totalFrames } = options.processorOptions;
    const { ExactSynth } = loadSynthSync(module);
    // sampleRate is the context's, a global of the worklet's scope.
    this.synth = new ExactSynth(frequency, amplitude, sampleRate);
    this.synth.setFrequency(frequency);
    this.synth.setAmplitude(amplitude);
    this.stream = new ToneStream(this.synth, { fadeFrames, totalFrames: totalFrames ?? Infinity });
    this.port.onmessage = ({ data }) => {
      if (data.type === 'frequency') {
        this.synth.setFrequency(data.value);
      } else if (data.type === 'amplitude') {
        this.stream.setAmplitude(data.value);
      } else if (data.type === 'stop') {
        this.stream.stop();
      }
    };
  }

  // Nothing here allocates: the stream renders into its own block and then
  // into the output array that the engine provides.
  process(inputs, outputs) {
    const channel = outputs[0][0];
    if (this.stream.done) {
      return false;
    }
    this.stream.render(channel);
    return true;
  }
}

registerProcessor('synth-tone', SynthProcessor);
