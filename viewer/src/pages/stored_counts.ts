// The page-count cache in local storage: one entry per book and book key,
// holding the page counts (written only when every count is known) and the
// continuous view's item heights, each under the signature of its own
// layout. The book key changes when the book's content does, so writing an
// entry also deletes the book's other entries; otherwise they would pile up
// in local storage for good.
import { readerState } from "../book/state";
import {
  fillFromStored,
  isCountSetOf,
  parseStoredCounts,
  parseStoredHeights,
  screensKey,
  storedCountsText,
  storedHeightsText,
} from "./signature";

const entryKey = () => screensKey(readerState.bookId, readerState.bookKey);

function readEntry(): string | null {
  try {
    return localStorage.getItem(entryKey());
  } catch {
    return null;
  }
}

function writeEntry(text: (stored: string | null) => string): void {
  const key = entryKey();
  try {
    for (let i = localStorage.length - 1; i >= 0; i--) {
      const other = localStorage.key(i);
      if (other !== null && other !== key && isCountSetOf(other, readerState.bookId)) localStorage.removeItem(other);
    }
    localStorage.setItem(key, text(localStorage.getItem(key)));
  } catch {
    // A full or refused storage only costs the next opening a measuring run.
  }
}

/** Fills missing counts from the cache; true when every count is now known. */
export function readStoredCounts(counts: (number | null)[], signature: string): boolean {
  const stored = parseStoredCounts(readEntry(), signature, counts.length);
  return stored !== null && fillFromStored(counts, stored);
}

export function writeStoredCounts(counts: readonly (number | null)[], signature: string): void {
  if (counts.length === 0 || counts.some((c) => c === null)) return;
  writeEntry((stored) => storedCountsText(signature, counts, stored));
}

/** The continuous view's heights of every item under this signature, or null. */
export function readStoredHeights(signature: string, items: number): number[] | null {
  return parseStoredHeights(readEntry(), signature, items);
}

export function writeStoredHeights(signature: string, heights: readonly number[]): void {
  if (heights.length === 0) return;
  writeEntry((stored) => storedHeightsText(signature, heights, stored));
}
