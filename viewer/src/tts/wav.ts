// Reads the back end's WAV answers (mono or multi-channel 16-bit PCM) into
// float samples without the platform's general decoder, which is much slower
// for what is a plain copy. Anything else is left to the platform.

export const WAV_HEADER_BYTES = 44;

export interface PcmWav {
  sampleRate: number;
  channels: number;
  /** One array per channel, samples in −1 … 1. */
  samples: Float32Array<ArrayBuffer>[];
}

const tag = (v: DataView, at: number) =>
  String.fromCharCode(v.getUint8(at), v.getUint8(at + 1), v.getUint8(at + 2), v.getUint8(at + 3));

/** The PCM content of a RIFF/WAVE file, or null when it is not 16-bit PCM. */
export function parsePcmWav(bytes: ArrayBuffer): PcmWav | null {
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
      const frames = Math.floor(available / (2 * format.channels));
      const samples = Array.from({ length: format.channels }, () => new Float32Array(frames));
      // Int16Array needs an aligned start; the usual 44-byte header gives one.
      const ints = body % 2 === 0 ? new Int16Array(bytes, body, frames * format.channels) : null;
      for (let f = 0, k = 0; f < frames; f++) {
        for (let c = 0; c < format.channels; c++, k++) {
          const s = ints ? ints[k] : v.getInt16(body + 2 * k, true);
          samples[c][f] = s / 32768;
        }
      }
      return { ...format, samples };
    }
    at = body + size + (size % 2);
  }
  return null;
}
