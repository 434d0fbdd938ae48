// Speaking with the built-in neural voice: the back end synthesizes the
// sentence into WAV bytes, the page turns them into an audio buffer and plays
// it through one audio context. A 44-byte answer is a header without samples:
// the sentence is skipped silently. Playback counts as finished at the
// audio's length plus a margin on the audio clock even when the platform
// never reports the end, so reading cannot hang on one sentence; should the
// audio clock itself stand still, the page's clock ends it a little later.
import { setStatus } from "../chrome/status";
import { errorMessage } from "../chrome/error_text";
import { ttsSynthesize } from "../shell/commands";
import { pcmLayout, readPcm, WAV_HEADER_BYTES } from "./wav";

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

/**
 * User-timing marks of the last sentence, for measuring the way to the first
 * sound: "tts:request", "tts:answer", "tts:decoded" and "tts:play". Only the
 * latest of each is kept.
 */
function mark(name: string, detail?: unknown): void {
  try {
    performance.clearMarks(name);
    performance.mark(name, detail === undefined ? undefined : { detail });
  } catch {
    // Timing is only ever informative.
  }
}

function audioContext(): AudioContext {
  if (!context) {
    context = new AudioContext();
    if (paused) void context.suspend().catch(() => {});
    else if (context.state === "suspended") void context.resume().catch(() => {});
  }
  return context;
}

/**
 * Opens the audio output ahead of the first sentence. The first opening
 * holds the page for a while (a quarter of a second, seconds on a busy
 * machine) and slows a synthesis running beside it; done when the panel
 * with the play button comes on screen, it passes while the pointer
 * travels to the button.
 */
export function openNativeOutput(): void {
  audioContext();
}

/** The context the built-in voice plays through, once it has been made. */
export function nativeAudioContext(): AudioContext | null {
  return context;
}

interface Decoded {
  buffer: AudioBuffer;
  /** Seconds of the buffer that belong to this sentence (a reused buffer can be longer). */
  duration: number;
  /** Applied on the way to the output: the samples may be held unscaled. */
  gain: number;
}

/**
 * The buffer of the previous sentence, written over for the next one: a new
 * buffer of a sentence's length costs more in fresh memory than the copy
 * itself. Only one sentence plays at a time, and it has ended or been
 * stopped before the next is decoded.
 */
let reusable: AudioBuffer | null = null;
/** The first buffer holds this many seconds, so most later sentences fit. */
const BUFFER_SECONDS = 12;

function bufferFor(ctx: AudioContext, channels: number, frames: number, sampleRate: number): AudioBuffer {
  const r = reusable;
  if (r && r.numberOfChannels === channels && r.sampleRate === sampleRate && r.length >= frames) return r;
  const buffer = ctx.createBuffer(channels, Math.max(frames, Math.round(sampleRate * BUFFER_SECONDS)), sampleRate);
  reusable = buffer;
  return buffer;
}

async function decode(ctx: AudioContext, bytes: ArrayBuffer): Promise<Decoded> {
  const pcm = pcmLayout(bytes);
  if (pcm && pcm.frames > 0) {
    let buffer: AudioBuffer | null = null;
    try {
      buffer = bufferFor(ctx, pcm.channels, pcm.frames, pcm.sampleRate);
    } catch {
      // A sample rate the context cannot hold directly: let the platform resample.
    }
    if (buffer) {
      const target = buffer;
      const gain = readPcm(bytes, pcm, Array.from({ length: pcm.channels }, (_, c) => target.getChannelData(c)));
      return { buffer, duration: pcm.frames / pcm.sampleRate, gain };
    }
  }
  const buffer = await ctx.decodeAudioData(bytes.slice(0));
  return { buffer, duration: buffer.duration, gain: 1 };
}

function play(ctx: AudioContext, { buffer, duration, gain }: Decoded): Promise<boolean> {
  return new Promise<boolean>((resolve) => {
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    if (gain === 1) source.connect(ctx.destination);
    else {
      const level = ctx.createGain();
      level.gain.value = gain;
      source.connect(level).connect(ctx.destination);
    }
    const lengthMs = duration * 1000;
    const audioEnd = ctx.currentTime + (lengthMs + END_MARGIN_MS) / 1000;
    // On the page's clock only time the player is not paused counts.
    let elapsed = 0;
    let last = performance.now();
    let done = false;
    const guard = setInterval(() => {
      const now = performance.now();
      if (!paused) elapsed += now - last;
      last = now;
      if (ctx.currentTime >= audioEnd || elapsed >= lengthMs + END_MARGIN_MS + START_ALLOWANCE_MS) {
        // Nothing may still be playing from the buffer the next sentence writes into.
        try {
          source.stop();
        } catch {
          // It has ended already.
        }
        finish(true);
      }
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
    source.start(0, 0, duration);
    mark("tts:play", { at: ctx.currentTime, duration });
  });
}

/** One sentence as the back end synthesises it. */
export interface NativeRequest {
  text: string;
  lang: string;
  voiceId: string;
}

/**
 * The next sentence, synthesised while the current one plays so that it can
 * follow without waiting for its synthesis. Only the bytes are held: the
 * audio buffer is reused and still playing. A stop, a restart (rate or voice
 * changed) or a different next sentence drops it.
 */
let ahead: { key: string; gen: number; bytes: Promise<ArrayBuffer> } | null = null;

const requestKey = (r: NativeRequest, speed: number) => JSON.stringify([r.voiceId, r.lang, speed, r.text]);

function synthesize(r: NativeRequest): Promise<ArrayBuffer> {
  return ttsSynthesize(r.voiceId, r.text, rate, r.lang);
}

/** The bytes of the sentence: those synthesised ahead when they are for it, else a new synthesis. */
function bytesFor(r: NativeRequest): Promise<ArrayBuffer> {
  const held = ahead;
  ahead = null;
  if (held && held.gen === generation && held.key === requestKey(r, rate)) return held.bytes;
  return synthesize(r);
}

function synthesizeAhead(r: NativeRequest): void {
  const bytes = synthesize(r);
  // Its failure is reported when its sentence comes, or never when it is dropped.
  bytes.catch(() => {});
  ahead = { key: requestKey(r, rate), gen: generation, bytes };
}

/**
 * Speaks one sentence; `next`, when given, is synthesised once this one's
 * bytes are in, while it plays.
 */
export async function speakWithNative(text: string, lang: string, voiceId: string, next?: NativeRequest): Promise<boolean> {
  const gen = generation;
  if (!voiceId) return false;
  mark("tts:request");
  const pending = bytesFor({ text, lang, voiceId });
  // Opening the audio output holds the page for a while the first time:
  // only once the request is on its way, so that the two overlap.
  const ctx = audioContext();
  let bytes: ArrayBuffer;
  try {
    bytes = await pending;
  } catch (e) {
    if (gen === generation) setStatus(SYNTHESIS_FAILED + errorMessage(e));
    return false;
  }
  const size = bytes instanceof ArrayBuffer ? bytes.byteLength : -1;
  mark("tts:answer", { bytes: size });
  if (gen !== generation) return false;
  if (next?.voiceId) synthesizeAhead(next);
  if (size >= 0 && size <= WAV_HEADER_BYTES) return true;
  let decoded: Decoded;
  try {
    if (size < 0) throw new Error("not bytes");
    decoded = await decode(ctx, bytes);
  } catch {
    if (gen === generation) setStatus(UNREADABLE_AUDIO);
    return false;
  }
  mark("tts:decoded");
  if (gen !== generation) return false;
  return play(ctx, decoded);
}

export function stopNative(): void {
  generation++;
  ahead = null;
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
