// How long the platform's synthesis may take over one utterance before the
// player gives up on it: it can start an utterance and never finish it while
// claiming to speak all along.

/** Time an utterance may take to start speaking. */
export const UTTERANCE_START_MS = 3000;
/** Per character at rate 1: twice the pace of a slow speaker (about 14 characters a second). */
export const UTTERANCE_MS_PER_CHAR = 140;

/** The limit for an utterance of `length` characters at `rate` (anything but a positive number counts as 1). */
export function utteranceLimitMs(length: number, rate: number): number {
  const r = Number.isFinite(rate) && rate > 0 ? rate : 1;
  return UTTERANCE_START_MS + (Math.max(0, length) * UTTERANCE_MS_PER_CHAR) / r;
}
