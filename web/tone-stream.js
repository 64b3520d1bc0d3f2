// SPDX-License-Identifier: MIT
// ToneStream: the oscillator's continuous stream as float32 blocks, with a
// linear fade in at the start and out at the end, which is what the
// AudioWorkletProcessor plays. Nothing here allocates once it is made.
//
// Frame n of a tone that ends at frame `end` (exclusive) has the gain
// min(n, end - 1 - n) / fadeFrames where that is below 1, and 1 elsewhere:
// the first and the last frame are silent, and the ramps are mirror images.
// The sample is the oscillator's double times that gain (one rounding), then
// rounded to the nearest float32; without a fade it is the double rounded to
// float32 alone. Frames from `end` on are 0.

// The fade's length in frames for a fade of `ms` milliseconds at `rate`.
export function fadeFrames(ms, rate) {
  return Math.round((ms * rate) / 1000);
}

export class ToneStream {
  // `synth` is a Synth of synth.js. `totalFrames` ends the tone after that
  // many frames (with the fade out before it); without it the tone plays
  // until stop().
  constructor(synth, { fadeFrames = 0, totalFrames = Infinity } = {}) {
    this.synth = synth;
    this.fade = fadeFrames;
    this.end = totalFrames;
    this.frame = 0;
    this.block = new Float64Array(128);
  }

  // Ends the tone as synth-play does: the next block's first frame still
  // has the gain it would have had, and the fade's length after it is the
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
    const block = this.block;
    this.synth.continueBuffer(block);
    const { fade, end } = this;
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
