// The highlight menu (`highlight-menu`): opened by a gesture in a book frame
// for the selection there (or the word under the pointer), it offers the
// colours and one action: highlight the passage, or remove the highlight that
// already covers it. It closes after the action, on a press outside it, on
// Escape and when another panel opens.
import { continuousActiveOrPending, currentLocator, readerState } from "../book/state";
import { setStatus } from "../chrome/status";
import { recordUsage } from "../shell/usage";
import { menuPlacement, wordAround } from "./gesture_rules";
import { repaintFrames } from "../paint/painter";
import { highlightModeOn, renderHighlightList, setHighlightMode } from "./panel";
import { makeRecord, matchingIndex, newHighlightId, type PendingHighlight } from "./records";
import { currentColor, hasHighlightId, highlights, highlightsOf, replaceHighlights } from "./store";
import { stepPathOfRange } from "./step_path";
import { renderMenuColors } from "./swatches";

let pending: PendingHighlight | null = null;
/** The frame the open menu acts in, whose selection Escape takes back. */
let pendingWindow: Window | null = null;

const menuElement = () => document.getElementById("highlight-menu");

export function highlightMenuOpen(): boolean {
  const menu = menuElement();
  return !!menu && !menu.hidden;
}

export function closeHighlightMenu(): void {
  const menu = menuElement();
  if (menu) menu.hidden = true;
  pending = null;
  pendingWindow = null;
}

/**
 * Escape: the menu goes and so does the selection it was opened for (the
 * word a right click selected), so nothing is left marked that the reader
 * did not choose to keep.
 */
export function dismissHighlightMenu(): void {
  const wnd = pendingWindow;
  closeHighlightMenu();
  try {
    wnd?.getSelection()?.removeAllRanges();
  } catch {
    // A frame that has gone keeps nothing selected anyway.
  }
}

// WebKitGTK has only caretRangeFromPoint; newer engines caretPositionFromPoint.
interface CaretDocument {
  caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null;
  caretRangeFromPoint?: (x: number, y: number) => Range | null;
}

/** The text position under a point: caretPositionFromPoint where the engine has it, else caretRangeFromPoint. */
function caretAt(doc: Document, x: number, y: number): { node: Node; offset: number } | null {
  const d = doc as unknown as CaretDocument;
  if (typeof d.caretPositionFromPoint === "function") {
    const p = d.caretPositionFromPoint(x, y);
    return p ? { node: p.offsetNode, offset: p.offset } : null;
  }
  if (typeof d.caretRangeFromPoint === "function") {
    const r = d.caretRangeFromPoint(x, y);
    return r ? { node: r.startContainer, offset: r.startOffset } : null;
  }
  return null;
}

/** Selects the word under the point and answers it, or "" when there is none. */
function selectWordAt(wnd: Window, selection: Selection, x: number, y: number): string {
  const caret = caretAt(wnd.document, x, y);
  if (!caret || (caret.node.nodeType !== 3 && caret.node.nodeType !== 4)) return "";
  const node = caret.node as CharacterData;
  const word = wordAround(node.data, caret.offset);
  if (!word) return "";
  const range = wnd.document.createRange();
  range.setStart(node, word[0]);
  range.setEnd(node, word[1]);
  selection.removeAllRanges();
  selection.addRange(range);
  return node.data.slice(word[0], word[1]).trim();
}

/**
 * How far down the menu may reach: the status line lies over it (it stacks
 * above the menu), so a menu reaching into it could not be clicked there.
 */
function roomAbove(status: HTMLElement | null): number {
  const top = status && !status.hidden ? status.getBoundingClientRect().top : window.innerHeight;
  return top > 0 ? Math.min(top, window.innerHeight) : window.innerHeight;
}

function place(menu: HTMLElement, x: number, y: number, frame: Element | null): void {
  menu.style.visibility = "hidden";
  menu.hidden = false;
  const box = frame?.getBoundingClientRect();
  const anchor = { x: x + (box?.left ?? 0), y: y + (box?.top ?? 0) };
  const size = menu.getBoundingClientRect();
  const spot = menuPlacement(anchor, size, { width: window.innerWidth, height: roomAbove(document.getElementById("status")) });
  menu.style.left = `${spot.left}px`;
  menu.style.top = `${spot.top}px`;
  menu.style.visibility = "";
}

/** Opens the menu for the frame's selection at a point in the frame's coordinates. */
export function openHighlightMenu(wnd: Window, x: number, y: number, frame: Element | null): void {
  if (continuousActiveOrPending()) return;
  const menu = menuElement();
  const selection = wnd.getSelection();
  if (!menu || !selection) return;
  let text = selection.toString().trim();
  if (text === "") text = selectWordAt(wnd, selection, x, y);
  const locator = currentLocator();
  if (text === "" || !locator) return;
  const cfi = selection.rangeCount > 0 ? stepPathOfRange(selection.getRangeAt(0)) : null;
  const progression = locator.locations?.progression;
  pendingWindow = wnd;
  pending = {
    text,
    href: locator.href,
    progression: typeof progression === "number" && Number.isFinite(progression) ? progression : 0,
    position: locator.locations?.position,
    ...(cfi ? { cfi } : {}),
  };
  const removing = matchingIndex([...highlightsOf(pending.href)], pending) >= 0;
  const label = document.getElementById("highlight-menu-label");
  if (label) label.textContent = removing ? "하이라이트 삭제" : "하이라이트";
  const colors = document.getElementById("highlight-menu-colors");
  if (colors) colors.hidden = removing;
  renderMenuColors();
  place(menu, x, y, frame);
  if (highlightModeOn()) setHighlightMode(false);
}

function clearFrameSelections(): void {
  for (const frame of readerState.navHost?.querySelectorAll("iframe") ?? []) {
    try {
      frame.contentWindow?.getSelection()?.removeAllRanges();
    } catch {
      // A frame of another origin keeps its selection.
    }
  }
}

/** Highlights the pending passage in the current colour, or removes the highlight that covers it. */
export function runHighlightAction(): void {
  // Panel closing elsewhere hides the menu without telling: a hidden menu has nothing pending.
  if (!pending || !highlightMenuOpen()) {
    closeHighlightMenu();
    return;
  }
  const at = Date.now();
  const list = [...highlights()];
  const found = matchingIndex(list, pending);
  if (found >= 0) {
    list.splice(found, 1);
  } else {
    list.push(makeRecord(pending, currentColor(), at, newHighlightId(at, hasHighlightId)));
  }
  recordUsage("highlight", { op: found >= 0 ? "remove" : "add" });
  replaceHighlights(list);
  repaintFrames();
  renderHighlightList();
  clearFrameSelections();
  setStatus("완료");
  closeHighlightMenu();
}

let installed = false;

export function installHighlightMenu(): void {
  if (installed) return;
  installed = true;
  document.getElementById("highlight-menu-action")?.addEventListener("click", runHighlightAction);
  document.addEventListener("pointerdown", (e) => {
    const menu = menuElement();
    if (highlightMenuOpen() && !(e.target instanceof Node && menu?.contains(e.target))) closeHighlightMenu();
  });
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && highlightMenuOpen()) dismissHighlightMenu();
  });
}
