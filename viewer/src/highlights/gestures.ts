// The gestures that bring up the highlight menu inside a book frame: the
// context menu (right click; the engine's own menu is suppressed), releasing
// the primary button over a selection in highlight mode, and a long press of
// a finger or pen. Each frame document is wired once.
import { noteContextMenu } from "../book/context_menu";
import { installFramePanelCloser } from "../chrome/panels";
import { readerState } from "../book/state";
import { longPress } from "./gesture_rules";
import { dismissHighlightMenu, highlightMenuOpen, openHighlightMenu } from "./menu";
import { highlightModeOn } from "./panel";

const wired = new WeakSet<Document>();

/** Attaches the highlight gestures to a frame's document, once. */
export function setUpFrameGestures(wnd: Window): void {
  let doc: Document;
  try {
    doc = wnd.document;
  } catch {
    return; // a frame of another origin has nothing for us to wire
  }
  if (wired.has(doc)) return;
  wired.add(doc);
  const frame = () => {
    try {
      return wnd.frameElement;
    } catch {
      return null;
    }
  };
  const open = (x: number, y: number) => openHighlightMenu(wnd, x, y, frame());

  // A press in the frame closes an open menu (the panel closer below the
  // window); the tap it ends in only dismissed the menu and turns no page.
  wnd.addEventListener(
    "pointerdown",
    () => {
      if (highlightMenuOpen()) noteContextMenu();
    },
    true,
  );

  doc.addEventListener(
    "contextmenu",
    (e) => {
      noteContextMenu();
      e.preventDefault();
      open(e.clientX, e.clientY);
    },
    true,
  );

  // Mouse compatibility events also follow a touch; those are not releases of a mouse.
  let lastPointer = "mouse";
  doc.addEventListener("pointerdown", (e) => (lastPointer = e.pointerType), true);
  doc.addEventListener("mouseup", (e) => {
    if (!highlightModeOn() || lastPointer === "touch" || e.button !== 0 || highlightMenuOpen()) return;
    if ((wnd.getSelection()?.toString() ?? "") === "") return;
    open(e.clientX, e.clientY);
  });

  const press = longPress((x, y) => open(x, y));
  doc.addEventListener("pointerdown", (e) => {
    if (e.pointerType !== "mouse") press.down(e.clientX, e.clientY, e.timeStamp);
  });
  doc.addEventListener("pointermove", (e) => {
    if (e.pointerType !== "mouse") press.move(e.clientX, e.clientY);
  });
  doc.addEventListener("pointerup", (e) => {
    if (e.pointerType === "mouse") return;
    const at = press.up(e.timeStamp);
    if (at && !highlightMenuOpen()) open(at.x, at.y);
  });
  doc.addEventListener("pointercancel", () => press.cancel());

  doc.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && highlightMenuOpen()) dismissHighlightMenu();
  });
}

/** Every navigator frame gets the gestures and the panel closer, each once. */
export function rewireFrames(): void {
  for (const frame of readerState.navHost?.querySelectorAll("iframe") ?? []) {
    const wnd = frame.contentWindow;
    if (!wnd) continue;
    setUpFrameGestures(wnd);
    installFramePanelCloser(wnd);
  }
}
