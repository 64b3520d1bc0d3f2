// SPDX-License-Identifier: MIT
// ToneStream: the oscillator's continuous stream as float32 blocks, with a
// linear fade in at the start and out at the end, a stop that fades out, and
// amplitude changes that glide instead of jumping: what the
// AudioWorkletProcessor plays. docs/tone-stream.md defines each frame's
// value (#fade-in, #fade-out, #stop, #glide); this follows it step by step.
// Nothing here allocates once it is made.

// The fade's length in frames for a fade of `ms` milliseconds at `rate`.
export function fadeFrames(ms, rate) {
  return Math.round((ms * rate) / 1000);
}

// The fade that a tone of `totalFrames` frames gets for a requested `fade`
// frames: at most half the tone, rounded down, so that the fade in and the
// fade out never overlap (docs/tone-stream.md#frames-and-lengths). A tone
// without an end (Infinity) keeps the fade it asks for.
export function fittedFade(fade, totalFrames) {
  return Math.min(fade, Math.floor(totalFrames / 2));
}

export class ToneStream {
  // `synth` is an oscillator of synth.js. `totalFrames` ends the tone after
  // that many frames (with the fade out before it), and a fade longer than
  // half of them is cut to that (fittedFade); without it the tone plays
  // until stop().
  constructor(synth, { fadeFrames = 0, totalFrames = Infinity } = {}) {
    this.synth = synth;
    this.fade = fittedFade(fadeFrames, totalFrames);
    this.end = totalFrames;
    this.frame = 0;
    this.block = new Float64Array(128);
    // The glide: from `from` at frame `glideStart` to the oscillator's
    // amplitude at frame glideStart + fade.
    this.from = 0;
    this.glideStart = -Infinity;
  }

  // The gain g(n) of docs/tone-stream.md#glide, for n from the current
  // frame on, where `to` is the oscillator's amplitude.
  gainAt(n, to = this.synth.amplitude) {
    const j = n - this.glideStart;
    return j < this.fade ? this.from + (to - this.from) * (j / this.fade) : to;
  }

  // A new amplitude, clamped as the oscillator's setter does, gliding from
  // the next frame's gain to it.
  setAmplitude(requested) {
    const from = this.gainAt(this.frame);
    this.synth.setAmplitude(requested);
    this.from = from;
    this.glideStart = this.frame;
  }

  // Ends the tone as synth-play does (docs/tone-stream.md#stop): the next
  // block's first frame keeps its gain, the fade's length after it is the
  // last frame, at zero. Without a fade the tone ends at once.
  stop() {
    this.end = Math.min(this.end, this.fade > 0 ? this.frame + this.fade + 1 : this.frame);
  }

  // True once every frame of the tone has been rendered.
  get done() {
    return this.frame >= this.end;
  }

  // Fills `output` (a Float32Array) with the next output.length frames.
  render(output) {
    if (this.block.length !== output.length) {
      this.block = new Float64Array(output.length);  // only if the block size changes
    }
    const { block, synth, fade, end } = this;
    const gliding = this.frame - this.glideStart < fade;
    if (gliding) {
      // The sines alone, at amplitude 1, each then times its own gain.
      const amplitude = synth.amplitude;
      synth.amplitude = 1;
      synth.continueBuffer(block);
      synth.amplitude = amplitude;
      for (let k = 0; k < block.length; ++k) {
        block[k] *= this.gainAt(this.frame + k, amplitude);
      }
    } else {
      synth.continueBuffer(block);
    }
    for (let k = 0; k < output.length; ++k) {
      const n = this.frame + k;
      const distance = Math.min(n, end - 1 - n);
      if (distance < 0) {
        output[k] = 0;
      } else if (distance < fade) {
        output[k] = block[k] * (distance / fade);
      } else {
        output[k] = block[k];
      }
    }
    this.frame += output.length;
  }
}
