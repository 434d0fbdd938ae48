// Reads the back end's WAV answers (16-bit PCM) straight into the audio
// buffer's channels, without the platform's general decoder, which is many
// times slower for what is a plain copy. Anything else is left to the
// platform.

export const WAV_HEADER_BYTES = 44;

export interface PcmLayout {
  sampleRate: number;
  channels: number;
  /** Sample frames present in the file (a data size past its end counts what is there). */
  frames: number;
  /** Offset of the first sample. */
  dataOffset: number;
}

// A power of two: multiplying by it is exact.
const SCALE = 1 / 32768;

const tag = (v: DataView, at: number) =>
  String.fromCharCode(v.getUint8(at), v.getUint8(at + 1), v.getUint8(at + 2), v.getUint8(at + 3));

/** Where the samples of a RIFF/WAVE file of 16-bit PCM lie, or null for anything else. */
export function pcmLayout(bytes: ArrayBuffer): PcmLayout | null {
  if (bytes.byteLength < 12) return null;
  const v = new DataView(bytes);
  if (tag(v, 0) !== "RIFF" || tag(v, 8) !== "WAVE") return null;
  let format: { channels: number; sampleRate: number } | null = null;
  let at = 12;
  while (at + 8 <= bytes.byteLength) {
    const id = tag(v, at);
    const size = v.getUint32(at + 4, true);
    const body = at + 8;
    if (id === "fmt ") {
      if (size < 16 || body + 16 > bytes.byteLength) return null;
      const pcm = v.getUint16(body, true) === 1;
      const channels = v.getUint16(body + 2, true);
      const sampleRate = v.getUint32(body + 4, true);
      const bits = v.getUint16(body + 14, true);
      if (!pcm || bits !== 16 || channels < 1 || sampleRate < 1) return null;
      format = { channels, sampleRate };
    } else if (id === "data") {
      if (!format) return null;
      const available = Math.min(size, bytes.byteLength - body);
      return { ...format, frames: Math.floor(available / (2 * format.channels)), dataOffset: body };
    }
    at = body + size + (size % 2);
  }
  return null;
}

/**
 * Writes the samples into one array per channel of at least `frames` length
 * and answers the gain that brings them into −1 … 1. A mono file is copied
 * as it is, in one native conversion (a script loop over half a million
 * samples is slow until the engine has optimised it), and played through a
 * gain of 1/32768; other files are scaled here.
 */
export function readPcm(bytes: ArrayBuffer, layout: PcmLayout, out: Float32Array[]): number {
  const { channels, frames, dataOffset } = layout;
  if (dataOffset % 2 === 0) {
    // Int16Array needs an aligned start; the usual 44-byte header gives one.
    const ints = new Int16Array(bytes, dataOffset, frames * channels);
    if (channels === 1) {
      out[0].set(ints);
      return SCALE;
    }
    for (let c = 0; c < channels; c++) {
      const o = out[c];
      for (let f = 0, k = c; f < frames; f++, k += channels) o[f] = ints[k] * SCALE;
    }
    return 1;
  }
  const v = new DataView(bytes);
  for (let f = 0, k = 0; f < frames; f++) {
    for (let c = 0; c < channels; c++, k++) out[c][f] = v.getInt16(dataOffset + 2 * k, true) * SCALE;
  }
  return 1;
}
