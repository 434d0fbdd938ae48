// The reader's place as the first character on screen, kept across changes
// of the look. After every move the reader makes, the first character shown
// becomes the place. A change of the look (font, line height, theme,
// columns, window size) reflows the text under it and the screen on view
// then shows other text; the place stays that character, through any number
// of such changes, until the reader moves again, and the reader is brought
// back to the screen that shows it.
import type { LocatorLike } from "./locator_like";
import { readerState } from "./state";

export interface ShownText {
  highlight?: string;
  before?: string;
  after?: string;
}

interface Kept {
  locator: LocatorLike;
  text: ShownText;
  moves: number;
  layout: number;
}

let kept: Kept | null = null;
/** Counts the changes of the look begun; a place taken under an older count was laid out before them. */
let layout = 0;

/** A change of the look begins: what is on screen from now on no longer tells the place. */
export function layoutChangeBegins(): void {
  layout++;
}

/**
 * The navigator is on a new place. It becomes the kept place when the reader
 * moved there (or went to another chapter), or when no change of the look
 * came since the kept place was taken; a place the navigator only reached by
 * reflowing the text, or by coming back after a change of the look, is not.
 */
export function noteShownPlace(locator: LocatorLike, text: ShownText | null): void {
  if (!text?.highlight) return;
  const movedByReader = !kept || kept.moves !== readerState.moves || kept.locator.href !== locator.href;
  if (!movedByReader && kept?.layout !== layout) return;
  kept = { locator, text, moves: readerState.moves, layout };
}

/** The kept place as a text locator in the navigator's chapter on view, or null. */
export function keptPlace(href: string | undefined): LocatorLike | null {
  if (!kept || href === undefined || kept.locator.href !== href) return null;
  return { ...kept.locator, text: { ...kept.text } };
}

/** A newly opened book has no place yet. */
export function forgetKeptPlace(): void {
  kept = null;
}
