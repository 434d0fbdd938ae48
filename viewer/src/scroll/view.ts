// The continuous scroll view: the whole reading order in one vertical scroll
// area, one block per item, each as tall as its document. Every height is
// measured in advance in one hidden frame, so that the scroll range and the
// page count cover the book from the start; at rest only the items in view
// and one neighbour on either side hold a live frame, the others are empty
// blocks of their measured height. A moving view (a wheel fling) mounts a few
// items ahead of its motion, so that they have loaded when they arrive, and
// a relayout keeps each item's frame on view until its new one has painted.
// Until an item's frame has painted, its block shows the item's text as
// plain paragraphs (./stand_in), made for every item the motion brings next;
// a view moving faster than frames can be built starts no new frames at all,
// so that the page has the time to paint those stand-ins. No item on view
// shows as an empty block. A height that changes later above
// the viewport moves the scroll top by the difference, so the text on view
// stays put. A book of vertical text runs across the view (../book/flow):
// its items stand side by side, each as tall as the view and as
// wide as its lines, in the order its lines follow each other; "heights"
// and "the scroll top" are then lengths and distances along that way. The
// pages of a fixed-layout book stand one under another, each drawn whole
// at its own size and scaled to the view's width (./fixed_page).
import type { Publication } from "@readium/shared";
import type { KeyAction } from "../book/input_rules";
import { attachDragScroll, attachKeys, attachLinks, attachWheel } from "./frame_input";
import { settleDocument } from "../book/document_settle";
import { loadInto } from "./frame_load";
import * as geo from "./geometry";
import { distanceOf, type Flow } from "../book/flow";
import { layOut, type MeasuringFrame } from "../pages/measuring_frame";
import { itemDocumentUrl, itemLook, parsedItem, readItemText, type ParsedItem, type TextCache } from "./item_document";
import { forgetSheets, newSheetCache } from "./item_sheets";
import { newStandIns } from "./stand_ins";
import type { LinkTarget } from "./link_target";
import type { Size } from "../book/svg_size";
import { pageFrameStyle, pageSizeOf, scaledHeight } from "./fixed_page";

/** After going to another item, the element of a link's fragment is looked for this much later. */
export const FRAGMENT_DELAY_MS = 600;
/** Item texts read ahead of the one being measured. */
const TEXTS_AHEAD = 4;
/** A mounted frame rests this long after its fonts and images before it is painted. */
const MOUNT_REST_MS = 50;
/** A frame that stands in for its replacement waits at most this long for the replacement's first paint. */
const PAINT_WAIT_MS = 500;
/** Once the view has rested this long, frames mounted ahead of its motion go again. */
const REST_MS = 400;
/** Frames a moving view has left that may stay until it rests. */
const SPARE_FRAMES = 3;
/** A view moving faster than this many screens a second starts no frames: its items show their stand-ins. */
const MOST_FRAME_SPEED = 40;
/** Items beyond the neighbour that a moving view gives a stand-in ahead of its motion. */
const MOST_STAND_INS_AHEAD = 12;

export interface PositionReport {
  page: number;
  total: number;
  href: string;
  progression: number;
  /** False while the heights are being measured. */
  settled: boolean;
}

export interface ContinuousViewOptions {
  container: HTMLElement;
  pub: Publication;
  hrefs: readonly string[];
  /** The document whose look (style sheets, layout variables) every item copies, or null. */
  styleDoc: (() => Document | null | undefined) | null;
  decorate: (wnd: Window, href: string) => void;
  onPosition: (report: PositionReport) => void;
  /** Which way the items follow each other: down (the default), or across for vertical text. */
  flow?: Flow;
  /** The book is fixed-layout: every item that gives its page size is a page drawn whole in the view's width. */
  fixedLayout?: boolean;
  /** Where the items' heights are kept between views, by the signature of the layout they were measured in. */
  storedHeights?: {
    read(signature: string, items: number): number[] | null;
    write(signature: string, heights: readonly number[]): void;
  };
}

export interface ContinuousScrollView {
  destroy(): void;
  relayout(): Promise<void>;
  redecorate(): void;
  goToLocator(href: string, progression: number, fragment?: string): void;
  goToPage(n: number): void;
  step(k: number): void;
  first(): void;
  last(): void;
  currentLocator(): { href: string; progression: number } | null;
  page(): number;
  total(): number;
  /** The windows of the mounted frames, for painting. */
  frames(): Window[];
  /** Which way the items follow each other. */
  flow: Flow;
}

interface Mounted {
  frame: HTMLIFrameElement | null;
  observer: ResizeObserver | null;
  /** The frame has painted and is on view. */
  shown: boolean;
  /** The size of the fixed-layout page it shows, or null for an item laid out in the view's width. */
  page: Size | null;
}

export async function createContinuousView(options: ContinuousViewOptions): Promise<ContinuousScrollView> {
  const { container, pub, hrefs, decorate, onPosition } = options;
  const flow = options.flow ?? "down";
  const across = flow !== "down";
  /** The style property that holds an item's length along the view. */
  const lengthOf = across ? "width" : "height";
  const root = document.createElement("div");
  root.className = across ? "cont-scroll cont-scroll--across" : "cont-scroll";
  root.dataset.flow = flow;
  container.appendChild(root);
  const blocks = hrefs.map((_, i) => {
    const el = document.createElement("div");
    el.className = "cont-item";
    el.dataset.i = String(i);
    el.style[lengthOf] = "0px";
    // A page's frame keeps its own, larger layout box; only its scaled drawing belongs to the block.
    if (options.fixedLayout) el.style.overflow = "hidden";
    root.appendChild(el);
    return el;
  });
  const heights = hrefs.map(() => 0);
  const texts: TextCache = new Map();
  /** Each item's fixed-layout page size, read once; null for an item that is no such page. */
  const pageSizes = new Map<number, Promise<Size | null>>();
  // `parsed`, when given, is the item already parsed (before it is dressed), which spares a second parse.
  const pageOf = (index: number, parsed?: ParsedItem): Promise<Size | null> => {
    if (!options.fixedLayout) return Promise.resolve(null);
    let size = pageSizes.get(index);
    if (!size) {
      const item = parsed ? Promise.resolve(parsed) : parsedItem(pub, hrefs[index], texts);
      size = item.then((it) => (it ? pageSizeOf(it.doc) : null), () => null);
      pageSizes.set(index, size);
    }
    return size;
  };
  const sheets = newSheetCache();
  const mounted = new Map<number, Mounted>();
  /**
   * Frames from before a relayout, kept on view until the item's new frame
   * has painted, so that an item never shows as an empty block meanwhile.
   */
  const retired = new Map<number, HTMLIFrameElement>();
  /**
   * The view's motion, for mounting ahead of it: the last scroll top seen,
   * when, the speed in px/ms, and whether it has been too fast for frames
   * since it last rested.
   */
  const motion = { top: 0, at: 0, velocity: 0, tooFast: false };
  let restTimer: ReturnType<typeof setTimeout> | null = null;
  let generation = 0;
  let measuring = false;
  let destroyed = false;
  let frameRequest = 0;
  /** The last go to an item whose frame had not settled yet. */
  let target: { index: number; progression: number; scrollTop: number } | null = null;

  // A view whose element left the page (another publication emptied the reader) is over too.
  const gone = () => destroyed || !root.isConnected;
  const viewport = () => Math.max(1, across ? root.clientWidth : root.clientHeight);
  /** How far the view is scrolled from the book's start. */
  const at = () => distanceOf(flow, root.scrollLeft, root.scrollTop);
  const setAt = (distance: number) => {
    if (flow === "down") root.scrollTop = distance;
    else root.scrollLeft = flow === "left" ? -distance : distance;
  };
  /** What a block shows until its frame has painted. */
  const standIns = newStandIns({
    blocks,
    text: (index) => readItemText(pub, hrefs[index], texts),
    mediaType: (index) => pub.readingOrder.items.find((l) => l.href === hrefs[index])?.mediaType.string ?? "application/xhtml+xml",
    framed: (index) => !!mounted.get(index)?.shown || retired.has(index),
    gone,
    writingMode: flow === "left" ? "vertical-rl" : flow === "right" ? "vertical-lr" : null,
  });
  const total = () => geo.totalHeight(heights);
  const styleDoc = () => {
    try {
      return options.styleDoc?.() ?? null;
    } catch {
      return null;
    }
  };

  // The pages of a fixed-layout book are numbered as paging numbers them, one
  // an item, and the number shown is that of the page on view; a reflowable
  // book's pages are screens of the view.
  const itemPages = !!options.fixedLayout;
  const pageTotal = () => (itemPages ? Math.max(1, hrefs.length) : geo.totalPages(total(), viewport()));
  const pageNow = () =>
    itemPages ? geo.itemOnView(heights, at(), viewport()) + 1 : geo.currentPage(at(), viewport(), pageTotal(), total());
  /** Where page n (from 1) begins: a fixed-layout page's top, or the nth screen. */
  const pageStart = (n: number) => (itemPages ? geo.offsetOf(heights, n - 1) : (n - 1) * viewport());
  /** The end a reader goes to: the last page's top in a fixed-layout book, else the book's end. */
  const endStart = () => (itemPages ? pageStart(hrefs.length) : total());
  /** The reader's place: the page on view in a fixed-layout book, else the item at the view's top; and how far into it. */
  const placeNow = (): geo.Place | null => {
    if (!itemPages || hrefs.length === 0) return geo.placeAt(heights, at());
    const index = geo.itemOnView(heights, at(), viewport());
    const h = heights[index];
    return { index, progression: h > 0 ? Math.min(Math.max((at() - geo.offsetOf(heights, index)) / h, 0), 1) : 0 };
  };

  const report = () => {
    if (destroyed) return;
    const place = placeNow();
    onPosition({
      page: pageNow(),
      total: pageTotal(),
      href: place ? hrefs[place.index] : "",
      progression: place ? place.progression : 0,
      settled: !measuring,
    });
  };

  const setHeight = (index: number, height: number) => {
    if (heights[index] === height) return;
    const old = heights[index];
    const top = at();
    const corrected = geo.scrollAfterResize(top, geo.offsetOf(heights, index), old, height);
    heights[index] = height;
    blocks[index].style[lengthOf] = `${height}px`;
    const m = mounted.get(index);
    // A page's frame stays at the page's own size, scaled to the block.
    if (m?.frame && !m.page) m.frame.style[lengthOf] = `${height}px`;
    if (corrected !== top) {
      setAt(corrected);
      // A go still waiting for its item's frame follows the correction; it is no move of the reader's.
      if (target && target.scrollTop === top) target.scrollTop = at();
    }
    report();
  };

  const documentHeight = (wnd: Window) => {
    const el = wnd.document.documentElement;
    return Math.max(1, (across ? el?.scrollWidth : el?.scrollHeight) ?? 0);
  };
  /** A mounted item's height: its document's, or its page's in the view's width. */
  const itemHeight = (entry: Mounted, wnd: Window) => (entry.page ? scaledHeight(entry.page, root.clientWidth) : documentHeight(wnd));

  const unmount = (index: number) => {
    const m = mounted.get(index);
    retired.delete(index);
    standIns.forget(index);
    if (m) {
      mounted.delete(index);
      m.observer?.disconnect();
    }
    blocks[index].replaceChildren();
  };

  /** A relayout: the item's frame stays on view, no longer followed, until a new one has painted. */
  const retire = (index: number) => {
    const m = mounted.get(index);
    if (!m) return;
    mounted.delete(index);
    m.observer?.disconnect();
    // The frame the reader sees: this one once loaded and shown, else the one it was to replace.
    const seen = m.shown && m.frame?.isConnected;
    const shown = (seen ? m.frame : retired.get(index)) ?? null;
    // Only the others go: a frame taken out of the page and put back would load again, from an address already revoked.
    // A stand-in stays too, for an item that had no painted frame yet.
    for (const child of [...blocks[index].children]) if (child !== shown && child !== standIns.element(index)) child.remove();
    if (shown) retired.set(index, shown);
    else retired.delete(index);
  };

  /** Resolves once the frame's window has painted (two animation frames), or after a while regardless. */
  const painted = (wnd: Window) =>
    new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, PAINT_WAIT_MS);
      try {
        wnd.requestAnimationFrame(() =>
          wnd.requestAnimationFrame(() => {
            clearTimeout(timer);
            resolve();
          }),
        );
      } catch {
        clearTimeout(timer);
        resolve();
      }
    });

  const scrollToElement = (wnd: Window, id: string) => {
    let el: Element | null = null;
    let block: HTMLElement | null = null;
    try {
      el = wnd.document.getElementById(id);
      block = (wnd.frameElement?.parentElement as HTMLElement | null) ?? null;
    } catch {
      return;
    }
    if (!el || !block) return;
    const box = el.getBoundingClientRect();
    if (flow === "down") scrollTo(block.offsetTop + box.top + wnd.scrollY);
    else {
      // The frame is as wide as its lines and does not scroll: its text starts at its right edge (vertical-rl) or its left.
      const within = flow === "left" ? wnd.innerWidth - box.right : box.left;
      scrollTo(geo.offsetOf(heights, Number(block.dataset.i)) + within);
    }
  };

  const keyAction = (action: KeyAction) => {
    if (action === "page-first") scrollTo(0);
    else if (action === "page-last") scrollTo(endStart());
    else scrollTo(at() + (action === "page-next" ? 1 : -1) * viewport());
  };

  const followLink = (wnd: Window, target: LinkTarget) => {
    if (target.kind === "element") scrollToElement(wnd, target.id);
    else if (target.kind === "item") goToItem(target.index, 0, target.id);
  };

  /** A wheel turned over a view that runs across it scrolls the view along its way. */
  const wheelAlong = (delta: number) => setAt(geo.clampScroll(at() + delta, total(), viewport()));

  const wire = (wnd: Window) => {
    const doc = wnd.document;
    if (doc.documentElement) attachDragScroll(doc.documentElement, root, across);
    // Across a right-to-left view the arrow keys turn the way the lines go, as in paging.
    attachKeys(wnd, keyAction, flow === "left");
    if (across) attachWheel(doc, viewport, wheelAlong);
    attachLinks(doc, hrefs, (target) => followLink(wnd, target));
  };

  const mount = async (index: number) => {
    if (destroyed || mounted.has(index)) return;
    const entry: Mounted = { frame: null, observer: null, shown: false, page: null };
    mounted.set(index, entry);
    const item = await parsedItem(pub, hrefs[index], texts);
    if (!item) return;
    entry.page = await pageOf(index, item);
    if (gone() || mounted.get(index) !== entry) return;
    const url = await itemDocumentUrl(item, styleDoc(), sheets, !!entry.page);
    if (gone() || mounted.get(index) !== entry) {
      URL.revokeObjectURL(url);
      return;
    }
    const frame = document.createElement("iframe");
    frame.setAttribute("scrolling", "no");
    // The new frame is laid out unseen over whatever the block shows (a frame
    // from before a relayout, the stand-in) until it has painted.
    const length = `${heights[index] || viewport()}px`;
    const size = entry.page
      ? pageFrameStyle(entry.page, root.clientWidth)
      : across
        ? `height:100%;width:${length}`
        : `width:100%;height:${length}`;
    frame.style.cssText = `position:absolute;left:0;top:0;visibility:hidden;display:block;border:0;${size}`;
    entry.frame = frame;
    blocks[index].appendChild(frame);
    const wnd = await loadInto(frame, url);
    URL.revokeObjectURL(url);
    if (!wnd || gone() || mounted.get(index) !== entry) return;
    let doc: Document;
    try {
      doc = wnd.document;
    } catch {
      return;
    }
    wire(wnd);
    const Observer = (wnd as Window & { ResizeObserver?: typeof ResizeObserver }).ResizeObserver ?? ResizeObserver;
    entry.observer = new Observer(() => {
      if (mounted.get(index) === entry) setHeight(index, itemHeight(entry, wnd));
    });
    if (doc.documentElement) entry.observer.observe(doc.documentElement);
    await settleDocument(doc, MOUNT_REST_MS);
    if (gone() || mounted.get(index) !== entry) return;
    setHeight(index, itemHeight(entry, wnd));
    await painted(wnd);
    if (gone() || mounted.get(index) !== entry) return;
    retired.get(index)?.remove();
    retired.delete(index);
    standIns.drop(index);
    frame.style.position = "";
    frame.style.left = "";
    frame.style.top = "";
    frame.style.visibility = "";
    entry.shown = true;
    standIns.copyLook(doc);
    // A go to this item was aimed at its measured height; its own frame may
    // lay it out a little taller or shorter (a frame as tall as its item
    // gives "vh" another meaning than the measuring frame does). Aim again,
    // unless the reader has moved since.
    if (target?.index === index && at() === target.scrollTop) {
      scrollTo(geo.offsetOf(heights, index) + target.progression * heights[index]);
    }
    if (target?.index === index) target = null;
    decorate(wnd, hrefs[index]);
  };

  /**
   * Mounts the items on view with their neighbours and, while the view
   * moves, those its motion brings next; the nearest are started first, so
   * that they are the first to load. A view too fast for frames starts none
   * and keeps those it has. Every item in reach of the motion shows its
   * stand-in until its frame has painted; every other item is emptied (a
   * moving view keeps a few of them until it rests).
   */
  const chooseMounted = () => {
    if (destroyed) return;
    const top = at();
    const lead = geo.leadOf(motion.velocity, viewport());
    const reach = geo.itemsToMount(heights, top, viewport(), lead, MOST_STAND_INS_AHEAD);
    const wanted = motion.tooFast ? reach.filter((i) => mounted.has(i)) : geo.itemsToMount(heights, top, viewport(), lead);
    const keep = new Set(wanted);
    const current = geo.placeAt(heights, top)?.index ?? 0;
    // While the view moves, frames it has left go only past a few spare ones,
    // the farthest first: taking a frame down is work that the frames coming
    // into view need the time for. At rest they all go.
    const unwanted = [...new Set([...mounted.keys(), ...retired.keys()])]
      .filter((index) => !keep.has(index))
      .sort((a, b) => Math.abs(b - current) - Math.abs(a - current));
    const spare = lead === 0 ? 0 : SPARE_FRAMES;
    for (const index of unwanted.slice(0, Math.max(0, unwanted.length - spare))) unmount(index);
    standIns.keepOnly(new Set(reach));
    // Behind the motion counts half a step further than ahead of it.
    const behind = (i: number) => (lead >= 0 ? i < current : i > current);
    const rank = (i: number) => Math.abs(i - current) + (behind(i) ? 0.5 : 0);
    const nearestFirst = (list: readonly number[]) => [...list].sort((a, b) => rank(a) - rank(b));
    for (const index of nearestFirst(reach)) standIns.show(index);
    for (const index of nearestFirst(wanted)) void mount(index);
  };

  /** The scroll top as it moves: its speed, smoothed over the last frames; a pause as long as a rest starts again from rest. */
  const noteMotion = () => {
    const now = performance.now();
    const top = at();
    const dt = now - motion.at;
    const velocity = dt > 0 && dt < REST_MS ? (top - motion.top) / dt : 0;
    motion.velocity = motion.velocity * 0.5 + velocity * 0.5;
    // Once too fast, frames wait for the rest: a fling seen through a busy
    // page's late frames would otherwise seem to slow down now and then, and
    // every frame started then takes the time the stand-ins need to paint.
    if ((Math.abs(motion.velocity) * 1000) / viewport() > MOST_FRAME_SPEED) motion.tooFast = true;
    motion.top = top;
    motion.at = now;
    if (restTimer !== null) clearTimeout(restTimer);
    restTimer = setTimeout(() => {
      restTimer = null;
      motion.velocity = 0;
      motion.tooFast = false;
      chooseMounted();
    }, REST_MS);
  };

  /** A jump of the page's own (a key, a go-to) is no motion to mount ahead of. */
  const restAt = (top: number) => {
    motion.top = top;
    motion.at = performance.now();
    motion.velocity = 0;
    motion.tooFast = false;
  };

  function scrollTo(y: number) {
    if (destroyed) return;
    setAt(geo.clampScroll(y, total(), viewport()));
    restAt(at());
    chooseMounted();
    report();
  }

  function goToItem(index: number, progression: number, fragment?: string) {
    scrollTo(geo.offsetOf(heights, index) + progression * heights[index]);
    target = mounted.get(index)?.observer ? null : { index, progression, scrollTop: at() };
    if (!fragment) return;
    void mount(index);
    setTimeout(() => {
      const m = mounted.get(index);
      // A fixed-layout page is the place itself: it stays with its top at the view's.
      const wnd = m?.page ? null : m?.frame?.contentWindow;
      if (wnd && !destroyed) scrollToElement(wnd, fragment);
    }, FRAGMENT_DELAY_MS);
  }

  const onScroll = () => {
    if (frameRequest !== 0 || destroyed) return;
    frameRequest = requestAnimationFrame(() => {
      frameRequest = 0;
      noteMotion();
      chooseMounted();
      report();
    });
  };

  const measureAll = async () => {
    const mine = ++generation;
    const stale = () => gone() || mine !== generation;
    const started = performance.now();
    measuring = true;
    report();
    const look = itemLook(styleDoc());
    const signature = geo.heightsSignature(root.clientWidth, root.clientHeight, look.rootStyle, flow, !!options.fixedLayout);
    const stored = options.storedHeights?.read(signature, hrefs.length) ?? null;
    const frame = document.createElement("iframe");
    frame.setAttribute("scrolling", "no");
    frame.setAttribute("aria-hidden", "true");
    frame.tabIndex = -1;
    frame.style.cssText = `position:absolute;left:-10000px;top:0;width:${root.clientWidth}px;height:${Math.max(1, root.clientHeight)}px;border:0;`;
    if (!stored) document.body.appendChild(frame);
    // One frame for every item: each item after the first takes the place of
    // the one before inside the same document (./measuring_frame), so the
    // style sheets and fonts are not parsed again for every item.
    const measurer: MeasuringFrame = { frame, type: null, itemStyles: [], itemStylesKey: "" };
    // The new heights take effect together at the end, so that the text on
    // view does not wander while a relayout measures the items above it.
    const measured = stored ?? [...heights];
    let whole = true;
    try {
      for (let i = 0; i < hrefs.length && !stored; i++) {
        if (stale()) return;
        // The next items' texts are on their way while this one is laid out.
        for (let k = i + 1; k <= i + TEXTS_AHEAD && k < hrefs.length; k++) void readItemText(pub, hrefs[k], texts);
        // A page needs no laying out: its height follows from its size.
        const page = await pageOf(i);
        if (stale()) return;
        if (page) {
          measured[i] = scaledHeight(page, root.clientWidth);
          continue;
        }
        const item = await parsedItem(pub, hrefs[i], texts);
        const wnd = item && !stale() ? await layOut(measurer, item.doc, item.type, item.base, look) : null;
        if (!wnd) {
          whole = false;
          continue;
        }
        await settleDocument(wnd.document);
        if (stale()) return;
        measured[i] = documentHeight(wnd);
      }
      // Heights of this very look are the same every time: they are kept
      // with the book's page counts, unless an item could not be measured.
      if (!stored && whole) options.storedHeights?.write(signature, measured);
      measured.forEach((h, i) => {
        heights[i] = h;
        blocks[i].style[lengthOf] = `${h}px`;
      });
      // How long measuring took, for the benchmark; nothing in the page reads it.
      performance.measure("continuous heights", { start: started });
    } finally {
      frame.remove();
      if (mine === generation && !destroyed) {
        measuring = false;
        report();
      }
    }
  };

  attachDragScroll(root, root, across);
  if (across) attachWheel(root, viewport, wheelAlong);
  root.addEventListener("scroll", onScroll, { passive: true });

  const view: ContinuousScrollView = {
    flow,
    destroy() {
      if (destroyed) return;
      destroyed = true;
      generation++;
      root.removeEventListener("scroll", onScroll);
      if (frameRequest !== 0) cancelAnimationFrame(frameRequest);
      frameRequest = 0;
      if (restTimer !== null) clearTimeout(restTimer);
      restTimer = null;
      for (const m of mounted.values()) m.observer?.disconnect();
      mounted.clear();
      retired.clear();
      standIns.clear();
      root.remove();
      forgetSheets(sheets);
    },
    async relayout() {
      if (destroyed) return;
      const place = geo.placeAt(heights, at());
      await measureAll();
      if (destroyed) return;
      if (place) setAt(geo.clampScroll(geo.offsetOf(heights, place.index) + place.progression * heights[place.index], total(), viewport()));
      restAt(at());
      // Every item is built again in the present styles, its old frame shown until the new one has painted.
      for (const index of [...mounted.keys()]) retire(index);
      forgetSheets(sheets);
      chooseMounted();
      report();
    },
    redecorate() {
      for (const [index, m] of mounted) {
        const wnd = m.frame?.contentWindow;
        if (wnd) decorate(wnd, hrefs[index]);
      }
    },
    goToLocator(href, progression, fragment) {
      const cut = href.indexOf("#");
      const index = hrefs.indexOf(cut < 0 ? href : href.slice(0, cut));
      if (index < 0) return;
      goToItem(index, progression, fragment);
    },
    goToPage(n) {
      const page = Math.min(Math.max(Math.round(Number.isFinite(n) ? n : 1), 1), pageTotal());
      scrollTo(pageStart(page));
    },
    step(k) {
      scrollTo(at() + k * viewport());
    },
    first() {
      scrollTo(0);
    },
    last() {
      scrollTo(endStart());
    },
    currentLocator() {
      const place = placeNow();
      return place ? { href: hrefs[place.index], progression: place.progression } : null;
    },
    page() {
      return pageNow();
    },
    total() {
      return pageTotal();
    },
    frames() {
      const out: Window[] = [];
      for (const m of mounted.values()) if (m.frame?.contentWindow) out.push(m.frame.contentWindow);
      return out;
    },
  };

  await measureAll();
  if (!gone()) {
    chooseMounted();
    report();
    // The stand-ins' texts, the nearest items first.
    const from = geo.placeAt(heights, at())?.index ?? 0;
    // The view says when they are all read, so that one can tell a fling
    // that outran the reading from one that outran the stand-ins.
    void standIns
      .readAll(hrefs.map((_, i) => i).sort((a, b) => Math.abs(a - from) - Math.abs(b - from)))
      .then(() => {
        if (!gone()) root.dataset.standIns = "read";
      });
  }
  return view;
}
