// The one serial queue through which every navigator preference passes. A
// relayout moves the text, so the queue stops read-aloud and keeps the
// reader's place: it remembers the locator when a batch of changes begins
// and goes back to it when the batch is done, then measures the page
// numbers again.
import { goLoop } from "../reader/go_to";
import { continuousActiveOrPending, currentLocator, readerState } from "../reader/state";
import { readingPlace } from "./reading_place";
import { rawErrorText } from "../reader/error_text";
import { setStatus } from "../reader/status";
import type { LocatorLike } from "../startup/anchors";
import { refreshPageDisplay } from "../pages/display";
import { measureCurrentItem, startBookMeasuring } from "../pages/measure";
import { playerState, stop as stopReadAloud } from "../tts/player";
import { refreshViewButtons, refreshViewButtonsOverFrames } from "./view_buttons";

export const READ_ALOUD_STOPPED = "조판이 바뀌어 읽어주기를 멈췄습니다";

export const REMEASURE_AFTER_MS = 900;
const RESTORE_ATTEMPTS = 4;

let tail: Promise<void> = Promise.resolve();
let pending = 0;
let remembered: LocatorLike | null = null;

function batchDone(): void {
  const locator = remembered;
  remembered = null;
  refreshViewButtonsOverFrames();
  // The continuous view keeps its own place.
  if (continuousActiveOrPending()) return;
  const restore = locator ? goLoop(locator, RESTORE_ATTEMPTS) : Promise.resolve(false);
  void restore.then(() =>
    setTimeout(() => {
      if (pending > 0 || !readerState.navigator) return;
      measureCurrentItem(currentLocator()?.href ?? "");
      refreshPageDisplay();
      refreshViewButtons();
      void startBookMeasuring();
    }, REMEASURE_AFTER_MS),
  );
}

/** Runs the task after every task queued before it; a failure shows in the status line. */
export function queueRelayout(task: () => unknown): Promise<void> {
  // The sentence being read would no longer be where it is painted.
  if (playerState() !== "idle") stopReadAloud(READ_ALOUD_STOPPED);
  else stopReadAloud();
  if (pending === 0) remembered = readingPlace();
  pending++;
  readerState.relayoutPending = true;
  const run = tail.then(async () => {
    try {
      await task();
    } catch (e) {
      setStatus("error: " + rawErrorText(e));
    } finally {
      pending--;
      readerState.relayoutPending = pending > 0;
      if (pending === 0) batchDone();
    }
  });
  tail = run;
  return run;
}

/** Settles once every task queued so far has run (its place restore may still follow). */
export function relayoutIdle(): Promise<void> {
  return tail;
}

/** Queues a preference change for the navigator; nothing happens without one. */
export function submitPreferences(preferences: Record<string, unknown>): Promise<void> {
  return queueRelayout(async () => {
    const nav = readerState.navigator;
    // The navigator merges the given keys into its preferences.
    if (nav) await nav.submitPreferences(preferences as never);
  });
}
