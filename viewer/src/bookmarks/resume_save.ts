// Saving the resume point: 800 ms after the last of a burst of moves, the
// reader's place goes to local storage under "resume:" and the book id. While
// the resume prompt waits for an answer nothing is saved, so the point it
// offers is not overwritten by the opening's own first position.
import { currentLocator, readerState } from "../book/state";
import { readingPointOf } from "./reading_point";

export const RESUME_SAVE_MS = 800;

export const resumeState = {
  /** From offering the resume point until the prompt is answered or dismissed. */
  pending: false,
};

let timer: ReturnType<typeof setTimeout> | null = null;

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

export function scheduleResumeSave(): void {
  if (resumeState.pending) return;
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(() => {
    timer = null;
    if (!resumeState.pending) saveNow();
  }, RESUME_SAVE_MS);
}

/** Before another publication replaces this one: a save still waiting is written now, for this book. */
export function flushResumeSave(): void {
  if (timer === null) return;
  clearTimeout(timer);
  timer = null;
  if (!resumeState.pending) saveNow();
}

/** Any deliberate move answers the prompt silently: it goes away and the place is saved again. */
export function dismissResumePrompt(): void {
  if (!resumeState.pending) return;
  resumeState.pending = false;
  const ask = document.getElementById("resume-ask");
  if (ask) ask.hidden = true;
  scheduleResumeSave();
}
