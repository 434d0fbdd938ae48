// The one serial queue through which every navigator preference passes. A
// relayout moves the text, so the queue stops read-aloud (its sentence would
// be lost), remembers the reader's place when a batch of changes begins and
// goes back to it when the batch is done, then measures the page numbers
// again; in the continuous view it measures that view's items again instead.
//
// The page numbers are measured as soon as the place is back: a quick series
// of changes is still counted once, since each change abandons the count the
// one before it started (its layout is no longer the frame's).
import { readAloudHooks } from "../book/feature_hooks";
import { goLoop } from "../book/go_to";
import { continuousActiveOrPending, currentLocator, readerState } from "../book/state";
import { rawErrorText } from "../chrome/error_text";
import { setStatus } from "../chrome/status";
import type { LocatorLike } from "../book/locator_like";
import { refreshPageDisplay } from "../pages/display";
import { measureCurrentItem, startBookMeasuring } from "../pages/measure";
import { readingPlace } from "./reading_place";
import { unveilWhenSettled, veilFrames } from "./relayout_veil";
import { serialQueue } from "./serial_queue";
import { refreshViewButtons, refreshViewButtonsOverFrames } from "./view_buttons";

export const READ_ALOUD_STOPPED = "조판이 바뀌어 읽어주기를 멈췄습니다";

export const REMEASURE_AFTER_MS = 900;
const RESTORE_ATTEMPTS = 4;

export interface RelayoutOptions {
  /** False for a task that lays the continuous view out itself (entering or leaving it). */
  relayout?: boolean;
  /** True for a change of type the reader made: the paginated frames stay hidden until the place is back. */
  veil?: boolean;
}

function measureAgain(): void {
  if (queue.pending() > 0 || !readerState.navigator) return;
  measureCurrentItem(currentLocator()?.href ?? "");
  refreshPageDisplay();
  refreshViewButtons();
  void startBookMeasuring();
}

/**
 * The batch stopped read-aloud; its end says so again, since entering the
 * continuous view writes its own progress into the status line meanwhile.
 * A failed task's text stays.
 */
let readingStopped = false;
let taskFailed = false;

function sayReadingStopped(): void {
  if (readingStopped && !taskFailed) setStatus(READ_ALOUD_STOPPED);
  readingStopped = false;
  taskFailed = false;
}

function batchDone(locator: LocatorLike | null, skip: boolean): void {
  readerState.relayoutPending = false;
  sayReadingStopped();
  refreshViewButtonsOverFrames();
  if (continuousActiveOrPending()) {
    if (skip) return;
    setTimeout(() => {
      if (queue.pending() === 0) void readerState.continuous?.relayout();
    }, REMEASURE_AFTER_MS);
    return;
  }
  const restore = locator ? goLoop(locator, RESTORE_ATTEMPTS) : Promise.resolve(false);
  void restore.then(() => {
    // The frames were hidden while they were laid out again; the reader sees them back at the place.
    void unveilWhenSettled();
    measureAgain();
  });
}

const queue = serialQueue<LocatorLike | null>({
  begin: () => readingPlace(),
  failed: (e) => {
    taskFailed = true;
    setStatus("error: " + rawErrorText(e));
  },
  end: ({ memo, skip }) => {
    try {
      batchDone(memo, skip);
    } catch (e) {
      console.error("relayout end", e);
    }
  },
});

/** Settles once every task queued so far has run (its place restore may still follow). */
export const relayoutIdle = (): Promise<void> => queue.idle();

/** Runs the task after every task queued before it; a failure shows in the status line. */
export function queueRelayout(task: () => unknown, options: RelayoutOptions = {}): Promise<void> {
  // The sentence being read would no longer be where it is painted.
  if (readAloudHooks.active()) {
    readAloudHooks.stop(READ_ALOUD_STOPPED);
    readingStopped = true;
  } else readAloudHooks.stop();
  readerState.relayoutPending = true;
  if (options.veil && readerState.navigator) veilFrames();
  return queue.queue(task, options);
}

/** Queues a preference change for the navigator; nothing happens without one. */
export function submitPreferences(preferences: Record<string, unknown>, options: RelayoutOptions = {}): Promise<void> {
  return queueRelayout(async () => {
    const nav = readerState.navigator;
    // The navigator merges the given keys into its preferences; keys left out stay as they are.
    if (nav) await nav.submitPreferences(preferences as never);
  }, options);
}
