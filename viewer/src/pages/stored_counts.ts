// The page-count cache in local storage: one entry per book and book key,
// holding the page counts (written as they are taken, so that a count cut
// short by quitting goes on from there next time) and the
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

/** Fills missing and provisional counts from the cache; true when every count is now known. */
export function readStoredCounts(counts: (number | null)[], signature: string, provisional?: Set<number>): boolean {
  const stored = parseStoredCounts(readEntry(), signature, counts.length);
  return stored !== null && fillFromStored(counts, stored, provisional);
}

/** Keeps the counts measured so far under this signature (not those read off a frame still loading); nothing while none is. */
export function writeStoredCounts(counts: readonly (number | null)[], signature: string, provisional?: ReadonlySet<number>): void {
  const measured = counts.map((c, i) => (provisional?.has(i) ? null : c));
  if (!measured.some((c) => c !== null)) return;
  writeEntry((stored) => storedCountsText(signature, measured, stored));
}

/** The continuous view's heights of every item under this signature, or null. */
export function readStoredHeights(signature: string, items: number): number[] | null {
  return parseStoredHeights(readEntry(), signature, items);
}

export function writeStoredHeights(signature: string, heights: readonly number[]): void {
  if (heights.length === 0) return;
  writeEntry((stored) => storedHeightsText(signature, heights, stored));
}
