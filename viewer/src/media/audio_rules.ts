// Pure rules of the audiobook player: how a track is listed, how the
// remembered position is read and written, and what a track that cannot be
// played says.

export const AUDIO_KEY_PREFIX = "audiobook:";
/** The position is written at most this often while a track plays. */
export const AUDIO_SAVE_EVERY_MS = 2000;

export interface AudioPosition {
  /** Track index from 0. */
  i: number;
  /** Playback time in seconds. */
  t: number;
}

/** Whole minutes, ":" and two-digit whole seconds: 75.5 → "1:15", 3599.9 → "59:59". */
export function formatDuration(seconds: number): string {
  const whole = Math.floor(Math.max(seconds, 0));
  const minutes = Math.floor(whole / 60);
  return `${minutes}:${String(whole % 60).padStart(2, "0")}`;
}

/** The track row's text: title (or href), then the duration in brackets when known. */
export function trackLabel(item: { href: string; title: string | null; duration: number | null }): string {
  const name = item.title ?? item.href;
  return item.duration === null ? name : `${name} (${formatDuration(item.duration)})`;
}

/** The stored position; anything missing or malformed is the start of the first track. */
export function parseAudioPosition(text: string | null): AudioPosition {
  const start = { i: 0, t: 0 };
  if (text === null) return start;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return start;
  }
  const v = (value ?? {}) as { i?: unknown; t?: unknown };
  if (typeof v !== "object") return start;
  const i = typeof v.i === "number" && Number.isFinite(v.i) && v.i >= 0 ? Math.trunc(v.i) : 0;
  const t = typeof v.t === "number" && Number.isFinite(v.t) && v.t > 0 ? v.t : 0;
  return { i, t };
}

export function audioPositionText(p: AudioPosition): string {
  return JSON.stringify({ i: p.i, t: p.t });
}

/** A place this close to the end of the last track is a finished book. */
export const FINISHED_WITHIN_S = 1;

/**
 * Where a remembered place reopens: a finished book (the last track, within
 * a second of its end) at its very start, so that play plays; anything else
 * where it was. `lastDuration` is the last track's length in seconds, when known.
 */
export function reopenPlace(p: AudioPosition, trackCount: number, lastDuration: number | null): AudioPosition {
  const finished =
    trackCount > 0 &&
    p.i >= trackCount - 1 &&
    lastDuration !== null &&
    Number.isFinite(lastDuration) &&
    lastDuration > 0 &&
    p.t >= lastDuration - FINISHED_WITHIN_S;
  return finished ? { i: 0, t: 0 } : p;
}

/** The message for tracks skipped in a row, each named, in the order they were met. */
export function trackFailedText(names: string[]): string {
  return `트랙을 재생하지 못했습니다: ${names.join(", ")}`;
}

/**
 * A track that plays with the bytes for what follows already at hand, but
 * whose time has not moved for this long, has stuck in the media stack: on a
 * busy machine the element may report playing, or waiting for data, with the
 * whole track buffered, and stay at its first hundredths of a second without
 * asking for anything more. A short stream of bytes is waited for instead.
 */
export const STUCK_AFTER_MS = 5000;
/** Seconds buffered past the playing time that count as the bytes at hand (or the rest of the track, when shorter). */
export const STUCK_AHEAD_S = 5;
/** How often one choice of track is reopened for sticking before the player leaves it be. */
export const STUCK_REOPENS = 2;

/** What the player reads off the audio element at a look. */
export interface PlayLook {
  paused: boolean;
  ended: boolean;
  seeking: boolean;
  time: number;
  duration: number;
  /** The buffered ranges as [start, end] pairs in seconds. */
  buffered: Array<[number, number]>;
}

/** The time last seen to move while the bytes were at hand, and since when it stands. */
export interface MoveWatch {
  time: number;
  since: number;
}

function bytesAtHand(look: PlayLook): boolean {
  const range = look.buffered.find(([start, end]) => start <= look.time + 0.001 && look.time <= end);
  if (!range) return false;
  const rest = Number.isFinite(look.duration) && look.duration > 0 ? look.duration - look.time : Infinity;
  return range[1] - look.time >= Math.min(STUCK_AHEAD_S, rest);
}

/**
 * The watch after a look at `now`: nothing while the element is not meant to
 * move (paused, ended, seeking, or short of bytes); a new start whenever the
 * time moved.
 */
export function watchMoves(watch: MoveWatch | null, look: PlayLook, now: number): MoveWatch | null {
  if (look.paused || look.ended || look.seeking || !bytesAtHand(look)) return null;
  if (watch === null || look.time !== watch.time) return { time: look.time, since: now };
  return watch;
}

export function hasStuck(watch: MoveWatch | null, now: number): boolean {
  return watch !== null && now - watch.since >= STUCK_AFTER_MS;
}
