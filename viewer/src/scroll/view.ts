// The continuous scroll view: the whole reading order in one vertical scroll
// area, one block per item, each as tall as its document. Every height is
// measured in advance in one hidden frame, so that the scroll range and the
// page count cover the book from the start; only the items in view and one
// neighbour on either side hold a live frame, the others are empty blocks
// of their measured height. A height that changes later above the viewport
// moves the scroll top by the difference, so the text on view stays put.
import type { Publication } from "@readium/shared";
import type { KeyAction } from "../book/input_rules";
import { attachDragScroll, attachKeys, attachLinks } from "./frame_input";
import { settleDocument } from "../book/document_settle";
import { loadInto } from "./frame_load";
import * as geo from "./geometry";
import { layOut, type MeasuringFrame } from "../pages/measuring_frame";
import { itemDocumentUrl, itemLook, parsedItem, readItemText, type TextCache } from "./item_document";
import type { LinkTarget } from "./link_target";

/** After going to another item, the element of a link's fragment is looked for this much later. */
export const FRAGMENT_DELAY_MS = 600;
/** Item texts read ahead of the one being measured. */
const TEXTS_AHEAD = 4;
/** A mounted frame rests this long after its fonts and images before it is painted. */
const MOUNT_REST_MS = 50;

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
}

interface Mounted {
  frame: HTMLIFrameElement | null;
  observer: ResizeObserver | null;
}

export async function createContinuousView(options: ContinuousViewOptions): Promise<ContinuousScrollView> {
  const { container, pub, hrefs, decorate, onPosition } = options;
  const root = document.createElement("div");
  root.className = "cont-scroll";
  container.appendChild(root);
  const blocks = hrefs.map((_, i) => {
    const el = document.createElement("div");
    el.className = "cont-item";
    el.dataset.i = String(i);
    el.style.height = "0px";
    root.appendChild(el);
    return el;
  });
  const heights = hrefs.map(() => 0);
  const texts: TextCache = new Map();
  const mounted = new Map<number, Mounted>();
  let generation = 0;
  let measuring = false;
  let destroyed = false;
  let frameRequest = 0;
  /** The last go to an item whose frame had not settled yet. */
  let target: { index: number; progression: number; scrollTop: number } | null = null;

  // A view whose element left the page (another publication emptied the reader) is over too.
  const gone = () => destroyed || !root.isConnected;
  const viewport = () => Math.max(1, root.clientHeight);
  const total = () => geo.totalHeight(heights);
  const styleDoc = () => {
    try {
      return options.styleDoc?.() ?? null;
    } catch {
      return null;
    }
  };

  const report = () => {
    if (destroyed) return;
    const place = geo.placeAt(heights, root.scrollTop);
    const pages = geo.totalPages(total(), viewport());
    onPosition({
      page: geo.currentPage(root.scrollTop, viewport(), pages, total()),
      total: pages,
      href: place ? hrefs[place.index] : "",
      progression: place ? place.progression : 0,
      settled: !measuring,
    });
  };

  const setHeight = (index: number, height: number) => {
    if (heights[index] === height) return;
    const old = heights[index];
    const top = root.scrollTop;
    const corrected = geo.scrollAfterResize(top, geo.offsetOf(heights, index), old, height);
    heights[index] = height;
    blocks[index].style.height = `${height}px`;
    const frame = mounted.get(index)?.frame;
    if (frame) frame.style.height = `${height}px`;
    if (corrected !== top) {
      root.scrollTop = corrected;
      // A go still waiting for its item's frame follows the correction; it is no move of the reader's.
      if (target && target.scrollTop === top) target.scrollTop = root.scrollTop;
    }
    report();
  };

  const documentHeight = (wnd: Window) => Math.max(1, wnd.document.documentElement?.scrollHeight ?? 0);

  const unmount = (index: number) => {
    const m = mounted.get(index);
    if (!m) return;
    mounted.delete(index);
    m.observer?.disconnect();
    blocks[index].replaceChildren();
  };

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
    scrollTo(block.offsetTop + el.getBoundingClientRect().top + wnd.scrollY);
  };

  const keyAction = (action: KeyAction) => {
    if (action === "page-first") scrollTo(0);
    else if (action === "page-last") scrollTo(total());
    else scrollTo(root.scrollTop + (action === "page-next" ? 1 : -1) * viewport());
  };

  const followLink = (wnd: Window, target: LinkTarget) => {
    if (target.kind === "element") scrollToElement(wnd, target.id);
    else if (target.kind === "item") goToItem(target.index, 0, target.id);
  };

  const wire = (wnd: Window) => {
    const doc = wnd.document;
    if (doc.documentElement) attachDragScroll(doc.documentElement, root);
    attachKeys(wnd, keyAction);
    attachLinks(doc, hrefs, (target) => followLink(wnd, target));
  };

  const mount = async (index: number) => {
    if (destroyed || mounted.has(index)) return;
    const entry: Mounted = { frame: null, observer: null };
    mounted.set(index, entry);
    const url = await itemDocumentUrl(pub, hrefs[index], texts, styleDoc());
    if (!url) return;
    if (gone() || mounted.get(index) !== entry) {
      URL.revokeObjectURL(url);
      return;
    }
    const frame = document.createElement("iframe");
    frame.setAttribute("scrolling", "no");
    frame.style.cssText = `display:block;width:100%;border:0;height:${heights[index] || viewport()}px`;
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
      if (mounted.get(index) === entry) setHeight(index, documentHeight(wnd));
    });
    if (doc.documentElement) entry.observer.observe(doc.documentElement);
    await settleDocument(doc, MOUNT_REST_MS);
    if (gone() || mounted.get(index) !== entry) return;
    setHeight(index, documentHeight(wnd));
    // A go to this item was aimed at its measured height; its own frame may
    // lay it out a little taller or shorter (a frame as tall as its item
    // gives "vh" another meaning than the measuring frame does). Aim again,
    // unless the reader has moved since.
    if (target?.index === index && root.scrollTop === target.scrollTop) {
      scrollTo(geo.offsetOf(heights, index) + target.progression * heights[index]);
    }
    if (target?.index === index) target = null;
    decorate(wnd, hrefs[index]);
  };

  const chooseMounted = () => {
    if (destroyed) return;
    const wanted = new Set(geo.itemsToMount(heights, root.scrollTop, viewport()));
    for (const index of [...mounted.keys()]) if (!wanted.has(index)) unmount(index);
    for (const index of wanted) void mount(index);
  };

  function scrollTo(y: number) {
    if (destroyed) return;
    root.scrollTop = geo.clampScroll(y, total(), viewport());
    chooseMounted();
    report();
  }

  function goToItem(index: number, progression: number, fragment?: string) {
    scrollTo(geo.offsetOf(heights, index) + progression * heights[index]);
    target = mounted.get(index)?.observer ? null : { index, progression, scrollTop: root.scrollTop };
    if (!fragment) return;
    void mount(index);
    setTimeout(() => {
      const wnd = mounted.get(index)?.frame?.contentWindow;
      if (wnd && !destroyed) scrollToElement(wnd, fragment);
    }, FRAGMENT_DELAY_MS);
  }

  const onScroll = () => {
    if (frameRequest !== 0 || destroyed) return;
    frameRequest = requestAnimationFrame(() => {
      frameRequest = 0;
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
    const frame = document.createElement("iframe");
    frame.setAttribute("scrolling", "no");
    frame.setAttribute("aria-hidden", "true");
    frame.tabIndex = -1;
    frame.style.cssText = `position:absolute;left:-10000px;top:0;width:${root.clientWidth}px;height:${viewport()}px;border:0;`;
    document.body.appendChild(frame);
    // One frame for every item: each item after the first takes the place of
    // the one before inside the same document (./measuring_frame), so the
    // style sheets and fonts are not parsed again for every item.
    const measurer: MeasuringFrame = { frame, type: null, itemStyles: [], itemStylesKey: "" };
    const look = itemLook(styleDoc());
    // The new heights take effect together at the end, so that the text on
    // view does not wander while a relayout measures the items above it.
    const measured = [...heights];
    try {
      for (let i = 0; i < hrefs.length; i++) {
        if (stale()) return;
        // The next items' texts are on their way while this one is laid out.
        for (let k = i + 1; k <= i + TEXTS_AHEAD && k < hrefs.length; k++) void readItemText(pub, hrefs[k], texts);
        const item = await parsedItem(pub, hrefs[i], texts);
        if (!item || stale()) continue;
        const wnd = await layOut(measurer, item.doc, item.type, item.base, look);
        if (!wnd) continue;
        await settleDocument(wnd.document);
        if (stale()) return;
        measured[i] = documentHeight(wnd);
      }
      measured.forEach((h, i) => {
        heights[i] = h;
        blocks[i].style.height = `${h}px`;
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

  attachDragScroll(root, root);
  root.addEventListener("scroll", onScroll, { passive: true });

  const view: ContinuousScrollView = {
    destroy() {
      if (destroyed) return;
      destroyed = true;
      generation++;
      root.removeEventListener("scroll", onScroll);
      if (frameRequest !== 0) cancelAnimationFrame(frameRequest);
      frameRequest = 0;
      for (const m of mounted.values()) m.observer?.disconnect();
      mounted.clear();
      root.remove();
    },
    async relayout() {
      if (destroyed) return;
      const place = geo.placeAt(heights, root.scrollTop);
      await measureAll();
      if (destroyed) return;
      if (place) root.scrollTop = geo.clampScroll(geo.offsetOf(heights, place.index) + place.progression * heights[place.index], total(), viewport());
      for (const index of [...mounted.keys()]) unmount(index);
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
      const pages = geo.totalPages(total(), viewport());
      const page = Math.min(Math.max(Math.round(Number.isFinite(n) ? n : 1), 1), pages);
      scrollTo((page - 1) * viewport());
    },
    step(k) {
      scrollTo(root.scrollTop + k * viewport());
    },
    first() {
      scrollTo(0);
    },
    last() {
      scrollTo(total());
    },
    currentLocator() {
      const place = geo.placeAt(heights, root.scrollTop);
      return place ? { href: hrefs[place.index], progression: place.progression } : null;
    },
    page() {
      return geo.currentPage(root.scrollTop, viewport(), geo.totalPages(total(), viewport()), total());
    },
    total() {
      return geo.totalPages(total(), viewport());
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
  }
  return view;
}
