// The page-count cache in local storage: one entry per book and book key,
// written only when every count is known. The book key changes when the
// book's content does, so writing a set also deletes the book's other sets;
// otherwise they would pile up in local storage for good.
import { readerState } from "../book/state";
import { fillFromStored, isCountSetOf, parseStoredCounts, screensKey, storedCountsText } from "./signature";

/** Fills missing counts from the cache; true when every count is now known. */
export function readStoredCounts(counts: (number | null)[], signature: string): boolean {
  let text: string | null = null;
  try {
    text = localStorage.getItem(screensKey(readerState.bookId, readerState.bookKey));
  } catch {
    return false;
  }
  const stored = parseStoredCounts(text, signature, counts.length);
  return stored !== null && fillFromStored(counts, stored);
}

export function writeStoredCounts(counts: readonly (number | null)[], signature: string): void {
  if (counts.length === 0 || counts.some((c) => c === null)) return;
  const key = screensKey(readerState.bookId, readerState.bookKey);
  try {
    for (let i = localStorage.length - 1; i >= 0; i--) {
      const other = localStorage.key(i);
      if (other !== null && other !== key && isCountSetOf(other, readerState.bookId)) localStorage.removeItem(other);
    }
    localStorage.setItem(key, storedCountsText(signature, counts));
  } catch {
    // A full or refused storage only costs the next opening a measuring run.
  }
}
