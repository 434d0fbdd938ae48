// A mend for the navigator's frames. When `go` leaves a frame that lies far
// from the target, the navigator's frame pool destroys that frame (which
// hides it) and, without waiting, hides it again as the frame being left.
// Hiding asks the frame to let go of its focus and waits for the answer; the
// first answer closes the frame's message channel, so the second hide waits
// for ever, and with it the pool's update and the `go` answer: the reader is
// left with no frame shown and every later `go` to that chapter hangs too.
// Making a hide that starts while another is under way share that one
// answer keeps `go` answering.

import { fitVerticalScreens, frameProgress, rangeOfQuote, showProgression, showTarget, showWholeLines, stepScreen, type TextQuote } from "./column_paging";
import { axisOfWindow } from "../book/frame_axis";
import { VERTICAL_SHEETS, type ReadiumCssVariant } from "./readium_css_variant";
import { stillDocument } from "../book/still_document";

interface HidingFrame {
  hide(): Promise<void>;
  __hiding?: Promise<void> | null;
}

const mended = new WeakSet<object>();

/** Mends the hide of the navigator's frame type, once; `frame` is any of its frames. */
export function mendFrameHide(frame: object | undefined): void {
  if (!frame) return;
  const proto = Object.getPrototypeOf(frame) as HidingFrame | null;
  if (!proto || mended.has(proto) || typeof proto.hide !== "function") return;
  mended.add(proto);
  const hide = proto.hide;
  proto.hide = function (this: HidingFrame): Promise<void> {
    if (this.__hiding) return this.__hiding;
    const hiding = Promise.resolve(hide.call(this)).finally(() => {
      if (this.__hiding === hiding) this.__hiding = null;
    });
    this.__hiding = hiding;
    return hiding;
  };
}

// A mend for the navigator's paginated frames: the frame module that turns
// their screens reckons with left-to-right horizontal text only. It tells
// right-to-left text by a `dir` on the body alone (most books put it on the
// root element), and when it does, its next and previous moves run the
// wrong way (toward the chapter's start) and its reported progression stays
// 0, because a right-to-left scroll offset is negative. Vertical-rl text
// scrolls to the left as well, whatever its `dir`. Its moves are answered
// here instead, the way the frame's text runs (./column_paging); the
// navigator still decides when a move falls off a chapter's end.

interface FrameComms {
  register(key: string, module: string, cb: (data: unknown, ack: (ok: boolean) => void) => void): void;
  unregister(key: string, module: string): void;
  send(key: string, data: unknown): void;
}

interface ColumnSnapper {
  wnd: Window;
  comms: FrameComms;
  cachedScrollWidth: number;
  overscroll: number;
  shakeTimeout: number;
  reportProgress(): void;
  snapCurrentOffset(animate?: boolean, quiet?: boolean): void;
  shake(): void;
}

const SNAPPER_MODULE = "column_snapper";
const BOUNCE_MS = 150;
const snappersMended = new WeakSet<object>();
const snapperTypesMended = new WeakSet<object>();
const frameTypesMended = new WeakSet<object>();

function clearSelection(wnd: Window): void {
  wnd.getSelection()?.removeAllRanges();
}

/** Runs a move at the next frame, as the module does, and reports where it led. */
function moveThen(s: ColumnSnapper, move: () => boolean, ack: (ok: boolean) => void): void {
  s.wnd.requestAnimationFrame(() => {
    s.cachedScrollWidth = s.wnd.document.scrollingElement?.scrollWidth ?? s.cachedScrollWidth;
    let ok = false;
    try {
      ok = move();
    } catch (e) {
      // Unanswered, the navigator's move would hold every later one.
      console.warn("frame move", e);
    }
    if (ok) {
      s.reportProgress();
      clearSelection(s.wnd);
    }
    ack(ok);
  });
}

function quoteOf(data: unknown): TextQuote | null {
  const text = Array.isArray(data) ? data[0] : data;
  return text && typeof text === "object" ? (text as TextQuote) : null;
}

function mendSnapperType(proto: ColumnSnapper): void {
  if (snapperTypesMended.has(proto)) return;
  snapperTypesMended.add(proto);
  proto.reportProgress = function (this: ColumnSnapper) {
    this.comms.send("progress", frameProgress(this.wnd));
  };
  // Called when the frame's size or styles change: the screen on view is
  // kept, on a screen boundary of the new layout.
  proto.snapCurrentOffset = function (this: ColumnSnapper, _animate?: boolean, quiet?: boolean) {
    this.wnd.requestAnimationFrame(() => {
      stepScreen(this.wnd, "current");
      if (!quiet) this.reportProgress();
    });
  };
  // The bounce at a book's end puts back the offset it found, negative ones too.
  proto.shake = function (this: ColumnSnapper) {
    if (this.overscroll !== 0 || this.shakeTimeout !== 0) return;
    const el = this.wnd.document.scrollingElement;
    if (!el) return;
    const at = el.scrollLeft;
    el.classList.add(axisOfWindow(this.wnd).sign < 0 ? "readium-bounce-l" : "readium-bounce-r");
    this.shakeTimeout = this.wnd.setTimeout(() => {
      el.classList.remove("readium-bounce-l", "readium-bounce-r");
      this.shakeTimeout = 0;
      el.scrollLeft = at;
    }, BOUNCE_MS);
  };
}

function mendSnapper(s: ColumnSnapper): void {
  if (snappersMended.has(s) || !s.comms || !s.wnd) return;
  snappersMended.add(s);
  mendSnapperType(Object.getPrototypeOf(s) as ColumnSnapper);
  const answer = (key: string, cb: (data: unknown, ack: (ok: boolean) => void) => void) => {
    s.comms.unregister(key, SNAPPER_MODULE);
    s.comms.register(key, SNAPPER_MODULE, cb);
  };
  answer("go_next", (_, ack) => moveThen(s, () => stepScreen(s.wnd, "next"), ack));
  answer("go_prev", (_, ack) => moveThen(s, () => stepScreen(s.wnd, "prev"), ack));
  answer("go_start", (_, ack) => moveThen(s, () => stepScreen(s.wnd, "first"), ack));
  answer("go_end", (_, ack) => moveThen(s, () => stepScreen(s.wnd, "last"), ack));
  answer("go_progression", (data, ack) => {
    const p = Number(data);
    if (!(p >= 0 && p <= 1)) {
      s.comms.send("error", { message: "go_progression must be given a position from 0.0 to 1.0" });
      ack(false);
      return;
    }
    moveThen(s, () => (showProgression(s.wnd, p), true), ack);
  });
  answer("go_id", (data, ack) => {
    const el = typeof data === "string" ? s.wnd.document.getElementById(data) : null;
    if (!el) return ack(false);
    moveThen(s, () => showTarget(s.wnd, el), ack);
  });
  answer("go_text", (data, ack) => {
    const quote = quoteOf(data);
    const range = quote ? rangeOfQuote(s.wnd.document, quote) : null;
    if (!range) return ack(false);
    moveThen(s, () => showTarget(s.wnd, range), ack);
  });
  // Whatever scrolls the frame, its clip follows (./column_paging); whatever
  // lays its text out anew (fonts, images, the look), its room and clip too.
  s.wnd.addEventListener("scroll", () => showWholeLines(s.wnd), { passive: true });
  const body = s.wnd.document.body;
  const Observer = (s.wnd as Window & { ResizeObserver?: typeof ResizeObserver }).ResizeObserver;
  if (body && Observer) new Observer(() => fitVerticalScreens(s.wnd)).observe(body);
  answer("focus", (_, ack) =>
    s.wnd.requestAnimationFrame(() => {
      stepScreen(s.wnd, "current");
      s.reportProgress();
      ack(true);
    }),
  );
}

interface LoadedModules {
  loadedModules?: { constructor: { moduleName?: string } }[];
}

/** Mends the screen turning of whatever frames the navigator loads from now on; once. */
export function mendFramePaging(frameManager: { prototype: { load(modules: unknown): Promise<Window> } }): void {
  const proto = frameManager.prototype as { load(modules: unknown): Promise<Window>; loader?: LoadedModules };
  if (frameTypesMended.has(proto)) return;
  frameTypesMended.add(proto);
  const load = proto.load;
  proto.load = async function (this: typeof proto, modules: unknown): Promise<Window> {
    const wnd = await load.call(this, modules);
    // The modules mount while the frame loads; their message handlers are
    // replaced before the first message can reach them.
    for (const m of this.loader?.loadedModules ?? []) {
      if (m.constructor.moduleName === SNAPPER_MODULE) mendSnapper(m as unknown as ColumnSnapper);
    }
    return wnd;
  };
}

// A mend for the navigator's style sheets: it dresses every reflowable
// publication in Readium CSS's default set, made for horizontal text, even
// one in vertical writing. There its columns and line lengths run across
// the wrong axis: the text is cut to a box a line length wide and split in
// two half-height columns. A vertical publication gets Readium CSS's
// vertical set in their place (./readium_css_variant), with the two flags
// the navigator has for it: no columns (Readium CSS cannot split vertical
// text in screens; the lines run on to the left and the frame is turned a
// screen width at a time), and no clipping of what runs past the body (the
// set caps the body at a line length across, which in vertical text is the
// wrong way).

interface Injectable {
  id?: string;
  blob?: Blob;
}

interface InjectorRules {
  _injector?: { rules?: { prepend?: Injectable[]; append?: Injectable[] }[] } | null;
  _css?: { rsProperties?: { noVerticalPagination?: boolean | null; noOverflow?: boolean | null } };
}

/** Swaps the navigator's Readium CSS for the vertical set; call before its `load`. */
export function mendVerticalStyleSheets(nav: object, variant: ReadiumCssVariant): void {
  if (variant !== "vertical") return;
  for (const rule of (nav as InjectorRules)._injector?.rules ?? []) {
    for (const injectable of [...(rule.prepend ?? []), ...(rule.append ?? [])]) {
      const css = injectable.id === undefined ? undefined : VERTICAL_SHEETS[injectable.id];
      if (css !== undefined) injectable.blob = new Blob([css], { type: "text/css" });
    }
  }
  const rs = (nav as InjectorRules)._css?.rsProperties;
  if (rs) {
    rs.noVerticalPagination = true;
    rs.noOverflow = true;
  }
}

// A mend for the navigator's frame pool: every update of the pool (a move
// to another chapter, and the navigator's own follow-up when a frame
// reports its place) hides the frame shown and shows its own. Two updates
// for different chapters run interleaved, each hiding the frame it found and
// showing its own, so that two chapter frames stay on screen and the
// navigator's idea of the chapter shown parts from the one the reader sees.
// Updates are made to run one after another, in the order asked for; one
// that never finishes holds the next no longer than `POOL_UPDATE_WAIT_MS`.

export const POOL_UPDATE_WAIT_MS = 5000;

interface UpdatingPool {
  update(...args: unknown[]): Promise<void>;
  __updates?: Promise<unknown>;
}

const poolTypesMended = new WeakSet<object>();

export function mendPoolUpdates(framePool: { prototype: object }): void {
  const proto = framePool.prototype as UpdatingPool;
  if (poolTypesMended.has(proto) || typeof proto.update !== "function") return;
  poolTypesMended.add(proto);
  const update = proto.update;
  proto.update = function (this: UpdatingPool, ...args: unknown[]): Promise<void> {
    const before = this.__updates ?? Promise.resolve();
    const turn = Promise.race([before.catch(() => {}), new Promise((r) => setTimeout(r, POOL_UPDATE_WAIT_MS))]);
    const run = turn.then(() => update.apply(this, args));
    this.__updates = run.catch(() => {});
    return run;
  };
}

// A mend for the navigator's chapter documents: it parses each chapter and
// hands the document to its injector before making the frame's document of
// it. The chapter's refreshes are taken out there (../book/still_document),
// so that no frame of the navigator leaves the chapter it was given: one
// that did would never again answer the navigator, which then waits for it
// for ever, in page turns and in its tear-down.

interface ChapterInjector {
  injectForDocument(doc: Document, item: unknown): Promise<void>;
}

/** Makes every chapter document of this navigator still before it is framed. */
export function mendChapterDocuments(nav: object): void {
  const injector = (nav as { _injector?: ChapterInjector | null })._injector;
  if (!injector || typeof injector.injectForDocument !== "function") return;
  const inject = injector.injectForDocument.bind(injector);
  injector.injectForDocument = (doc: Document, item: unknown) => {
    stillDocument(doc);
    return inject(doc, item);
  };
}
