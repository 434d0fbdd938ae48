// Saving the resume point: 800 ms after the last of a burst of moves, and at
// least every 2 s while the moves go on, the reader's place goes to local
// storage under "resume:" and the book id. While the resume prompt waits for
// an answer nothing is saved, so the point it offers is not overwritten by
// the opening's own first position.
import { currentLocator, readerState } from "../book/state";
import { readingPointOf } from "./reading_point";
import { makeSaveTimer } from "./save_timer";

export const RESUME_SAVE_MS = 800;
export const RESUME_SAVE_MAX_MS = 2000;

export const resumeState = {
  /** From offering the resume point until the prompt is answered or dismissed. */
  pending: false,
};

export function resumeKey(bookId: string): string {
  return "resume:" + bookId;
}

function saveNow(): void {
  const point = readingPointOf(currentLocator(), Date.now());
  if (!point) return;
  try {
    localStorage.setItem(resumeKey(readerState.bookId), JSON.stringify(point));
  } catch {
    // A refused write loses only this save; the next move tries again.
  }
}

const timer = makeSaveTimer(
  () => {
    if (!resumeState.pending) saveNow();
  },
  RESUME_SAVE_MS,
  RESUME_SAVE_MAX_MS,
);

export function scheduleResumeSave(): void {
  if (resumeState.pending) return;
  timer.schedule();
}

/** Before another publication replaces this one: a save still waiting is written now, for this book. */
export function flushResumeSave(): void {
  timer.flush();
}

/** Any deliberate move answers the prompt silently: it goes away and the place is saved again. */
export function dismissResumePrompt(): void {
  if (!resumeState.pending) return;
  resumeState.pending = false;
  const ask = document.getElementById("resume-ask");
  if (ask) ask.hidden = true;
  scheduleResumeSave();
}
