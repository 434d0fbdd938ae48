// The open book's highlights: the list read from local storage under
// "highlights:" and the book id, its index by resource, and the current
// colour (kept for all books under "highlight-color"). The frame painter
// takes each resource's records from here and resolves their step paths.
import { readMark, writeMark } from "../chrome/kept_marks";
import { registerHighlightSource } from "../paint/painter";
import { DEFAULT_COLOR, paletteColor, parseHighlights, type HighlightRecord } from "./records";
import { stepPathResolver } from "./step_path";

export const COLOR_KEY = "highlight-color";

const state = {
  bookId: "",
  list: [] as HighlightRecord[],
  byHref: new Map<string, HighlightRecord[]>(),
  color: DEFAULT_COLOR as string,
};

const listKey = (bookId: string) => "highlights:" + bookId;

function index(list: readonly HighlightRecord[]): Map<string, HighlightRecord[]> {
  const byHref = new Map<string, HighlightRecord[]>();
  for (const r of list) {
    const mine = byHref.get(r.href);
    if (mine) mine.push(r);
    else byHref.set(r.href, [r]);
  }
  return byHref;
}

function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

const HIGHLIGHT_WORDS = { object: "하이라이트를", subject: "하이라이트가" };

/** Reads the book's list (one still waiting for room included); a missing or unreadable one is empty. */
export function loadHighlights(bookId: string): void {
  state.bookId = bookId;
  state.list = parseHighlights(readMark(listKey(bookId)));
  state.byHref = index(state.list);
}

export function highlights(): readonly HighlightRecord[] {
  return state.list;
}

export function highlightsOf(href: string): readonly HighlightRecord[] {
  return state.byHref.get(href) ?? [];
}

export function hasHighlightId(id: string): boolean {
  return state.list.some((r) => r.id === id);
}

/** Replaces the list and its index and writes it whole; a write without room is told and made later. */
export function replaceHighlights(list: HighlightRecord[]): void {
  state.list = list;
  state.byHref = index(list);
  void writeMark(listKey(state.bookId), JSON.stringify(list), HIGHLIGHT_WORDS);
}

export function currentColor(): string {
  return state.color;
}

export function setCurrentColor(color: string): void {
  state.color = paletteColor(color);
  try {
    localStorage.setItem(COLOR_KEY, state.color);
  } catch {
    // The colour still holds for this run.
  }
}

/** Reads the current colour once, when the page starts. */
export function readCurrentColor(): void {
  state.color = paletteColor(readStored(COLOR_KEY));
}

registerHighlightSource({
  recordsFor: highlightsOf,
  stepPathResolver,
});
