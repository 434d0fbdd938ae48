// Speaking with the built-in neural voice: the back end synthesizes the
// sentence into WAV bytes, the page turns them into an audio buffer and plays
// it through one audio context. A 44-byte answer is a header without samples:
// the sentence is skipped silently. Playback counts as finished at the
// audio's length plus a margin on the audio clock even when the platform
// never reports the end, so reading cannot hang on one sentence; should the
// audio clock itself stand still, the page's clock ends it a little later.
import { setStatus } from "../reader/status";
import { errorMessage } from "../reader/error_text";
import { ttsSynthesize } from "../shell/commands";
import { parsePcmWav, WAV_HEADER_BYTES } from "./wav";

export const SYNTHESIS_FAILED = "내장 엔진 합성 실패: ";
export const UNREADABLE_AUDIO = "내장 엔진이 만든 소리를 읽지 못했습니다";
/** How long past its length a buffer may play before it counts as finished anyway. */
export const END_MARGIN_MS = 500;
/**
 * Extra time on the page's clock for an audio clock that has not started:
 * a new audio output can take seconds to open on a busy machine.
 */
export const START_ALLOWANCE_MS = 5000;
const END_CHECK_MS = 100;

let generation = 0;
let rate = 1;
let paused = false;
let context: AudioContext | null = null;
let playing: { source: AudioBufferSourceNode; finish: (ok: boolean) => void } | null = null;

/** Timings of the last sentence, for the benchmark: milliseconds of the page's clock. */
export const lastTimings = { requested: 0, answered: 0, decoded: 0, started: 0, bytes: 0 };

function audioContext(): AudioContext {
  if (!context) {
    context = new AudioContext();
    if (paused) void context.suspend().catch(() => {});
    else if (context.state === "suspended") void context.resume().catch(() => {});
  }
  return context;
}

/** The context the built-in voice plays through, once it has been made. */
export function nativeAudioContext(): AudioContext | null {
  return context;
}

async function decode(ctx: AudioContext, bytes: ArrayBuffer): Promise<AudioBuffer> {
  const pcm = parsePcmWav(bytes);
  if (pcm && pcm.samples[0].length > 0) {
    try {
      const buffer = ctx.createBuffer(pcm.channels, pcm.samples[0].length, pcm.sampleRate);
      pcm.samples.forEach((s, c) => buffer.copyToChannel(s, c));
      return buffer;
    } catch {
      // A sample rate the context cannot hold directly: let the platform resample.
    }
  }
  return ctx.decodeAudioData(bytes.slice(0));
}

function play(ctx: AudioContext, buffer: AudioBuffer): Promise<boolean> {
  return new Promise<boolean>((resolve) => {
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    const lengthMs = buffer.duration * 1000;
    const audioEnd = ctx.currentTime + (lengthMs + END_MARGIN_MS) / 1000;
    // On the page's clock only time the player is not paused counts.
    let elapsed = 0;
    let last = performance.now();
    let done = false;
    const guard = setInterval(() => {
      const now = performance.now();
      if (!paused) elapsed += now - last;
      last = now;
      if (ctx.currentTime >= audioEnd || elapsed >= lengthMs + END_MARGIN_MS + START_ALLOWANCE_MS) finish(true);
    }, END_CHECK_MS);
    const finish = (ok: boolean) => {
      if (done) return;
      done = true;
      clearInterval(guard);
      source.onended = null;
      if (playing?.source === source) playing = null;
      resolve(ok);
    };
    source.onended = () => finish(true);
    playing = { source, finish };
    source.start();
    lastTimings.started = performance.now();
  });
}

export async function speakWithNative(text: string, lang: string, voiceId: string): Promise<boolean> {
  const gen = generation;
  if (!voiceId) return false;
  // Made before the synthesis, so that opening the audio output overlaps it.
  const ctx = audioContext();
  lastTimings.requested = performance.now();
  let bytes: ArrayBuffer;
  try {
    bytes = await ttsSynthesize(voiceId, text, rate, lang);
  } catch (e) {
    if (gen === generation) setStatus(SYNTHESIS_FAILED + errorMessage(e));
    return false;
  }
  lastTimings.answered = performance.now();
  if (gen !== generation) return false;
  const size = bytes instanceof ArrayBuffer ? bytes.byteLength : -1;
  lastTimings.bytes = size;
  if (size >= 0 && size <= WAV_HEADER_BYTES) return true;
  let buffer: AudioBuffer;
  try {
    if (size < 0) throw new Error("not bytes");
    buffer = await decode(ctx, bytes);
  } catch {
    if (gen === generation) setStatus(UNREADABLE_AUDIO);
    return false;
  }
  lastTimings.decoded = performance.now();
  if (gen !== generation) return false;
  return play(ctx, buffer);
}

export function stopNative(): void {
  generation++;
  const p = playing;
  playing = null;
  if (p) {
    p.finish(false);
    try {
      p.source.stop();
    } catch {
      // It had not started or has already ended.
    }
  }
  const wasPaused = paused;
  paused = false;
  if (context && (wasPaused || context.state === "suspended")) void context.resume().catch(() => {});
}

export function pauseNative(): void {
  paused = true;
  if (context) void context.suspend().catch(() => {});
}

export function resumeNative(): void {
  paused = false;
  if (context) void context.resume().catch(() => {});
}

export function setNativeRate(value: number): void {
  rate = value;
}
