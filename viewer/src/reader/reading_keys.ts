// Reading keys: the key table in the navigator's frames and in the page
// itself. The navigator reports the table's keys pressed in its frames and
// in the page document; the page handles them itself for the media views
// and the continuous view. Keys stay where the reader types (text fields,
// editable content) and go nowhere while a full-window screen hides the
// book; a hidden chapter frame never keeps the keyboard.
import { isRtl } from "../book/direction";
import { isTextEntry, keyAction, KEY_TABLE, type KeyAction } from "../book/input_rules";
import { firstPage, lastPage, turn } from "./page_turns";
import { arrowsFlipped, continuousActiveOrPending, readerState } from "../book/state";
import { isHiddenFrame, releaseHiddenFrameFocus } from "./frame_focus";

/** Screens that cover the reader: keys must not turn the book behind them. */
const COVERING_SCREENS = ["library", "about", "too-narrow"];

export function readerCovered(): boolean {
  return COVERING_SCREENS.some((id) => {
    const el = document.getElementById(id);
    return !!el && !el.hidden;
  });
}

export function runKeyAction(action: KeyAction | null): void {
  if (action === "page-next") turn(1, "key");
  else if (action === "page-prev") turn(-1, "key");
  else if (action === "page-first") firstPage();
  else if (action === "page-last") lastPage();
}

/**
 * The key's action in the reading direction: the continuous view runs down
 * the screen and turns unflipped, unless it runs across it from right to
 * left, as a vertical-rl book does.
 */
function actionOf(key: string): KeyAction | null {
  return keyAction(key, arrowsFlipped(isRtl()));
}

/** The navigator reports a key of the table pressed in a frame or in the page. */
export function onNavigatorPeripheral(data: { type?: string }): void {
  if (typeof data?.type !== "string" || readerCovered()) return;
  runKeyAction(actionOf(data.type));
}

const framesWatched = new WeakSet<Document>();

/** A key pressed in a frame that was hidden before the page took the focus back. */
export function watchFrameKeys(wnd: Window): void {
  let doc: Document;
  try {
    doc = wnd.document;
  } catch {
    return;
  }
  if (framesWatched.has(doc)) return;
  framesWatched.add(doc);
  doc.addEventListener(
    "keydown",
    (e) => {
      const frame = wnd.frameElement;
      if (!isHiddenFrame(frame)) return;
      releaseHiddenFrameFocus();
      const action = readerCovered() ? null : actionOf(e.key);
      if (!action) return;
      e.preventDefault();
      runKeyAction(action);
    },
    true,
  );
}

const TABLE_KEYS = new Set(KEY_TABLE.map((k) => k.key));

/**
 * The navigator's own key listener on the page document consumes the
 * table's keys wherever the focus is. This filter runs before it (window,
 * capture) and keeps the keys away from it where they belong to something
 * else: in text fields and editable content (the caret keys), and while a
 * full-window screen covers the book (which then scrolls as usual).
 */
function keepKeysFromNavigator(e: KeyboardEvent): void {
  if (!TABLE_KEYS.has(e.key)) return;
  if (readerCovered() || isTextEntry(document.activeElement)) e.stopImmediatePropagation();
}

function onPageKeydown(e: KeyboardEvent): void {
  if (e.defaultPrevented || readerCovered() || isTextEntry(document.activeElement)) return;
  if (document.getElementById("pdf-annot-tools")?.classList.contains("annot-editing")) return;
  // A navigator shown without the continuous view reports its keys itself.
  if (readerState.navigator && !continuousActiveOrPending()) return;
  const action = actionOf(e.key);
  if (action) {
    e.preventDefault();
    runKeyAction(action);
  }
}

let installed = false;

export function installReadingKeys(): void {
  if (installed) return;
  installed = true;
  window.addEventListener("keydown", keepKeysFromNavigator, true);
  document.addEventListener("keydown", onPageKeydown);
}
