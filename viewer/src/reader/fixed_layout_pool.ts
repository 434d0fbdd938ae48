// Mends for the navigator's page pool of fixed-layout books: how its pages
// pair on screen and what a long book costs.
//
// The pool gives every page of the book a frame in the document from the
// start, and every frame there is a document of its own: a book of 50,000
// pages held the window for many seconds and over a gigabyte before its
// first page showed. Here a page's frame is made when the pool first asks
// for it, joins the document when the pool loads the page and leaves it
// when the pool lets the page go, so that only the pages near the one on
// view cost anything. The pool also lays every
// page's box on one strip, a screen's width for every two pages, and slides
// the strip to the page on view: boxes floated one after another cost the
// layout the square of their number, a strip tens of millions of pixels
// long runs past what the layout can place (the last pages of a long book
// were nowhere), and sliding it far in one animation held the window for
// seconds. Here only the boxes near the page on view are laid out, placed
// from a point of the strip near it, and a move of more than a screen jumps.
//
// The pool also walks its whole list of places on every move, checking each
// against a list that grows with it, and every page against the whole
// reading order on every resize: work that grows with the square of the
// book. Its moves see the places near the page asked for and the pages it
// holds; a resize touches the pages it holds.
//
// It pairs pages two by two from the second, whatever sides the book gives
// them, and lays a spread's pages left and right by their order. Here the
// screens follow the book's sides (./spread_layout), each page drawn on its
// own side, and a book that asks for spreads in a landscape window (or
// always) gets them whatever the column setting; one that asks for none
// never does.
import { FXLFrameManager, FXLFramePoolManager, FXLSpreader } from "@readium/navigator";
import { Properties } from "@readium/shared";
import { pageSides, spreadLayout, type Side, type SpreadLayout } from "./spread_layout";

interface PageLink {
  href: string;
  type?: string;
  properties?: { page?: unknown; otherProperties: Record<string, unknown> };
}

interface ReadingOrder {
  items: PageLink[];
  findIndexWithHref(href: string): number;
}

interface Pub {
  readingOrder: ReadingOrder;
  metadata: { effectiveReadingProgression: string };
}

interface HeldItems {
  list: ReadingOrder;
  items: PageLink[];
  given?: boolean;
}

function giveBack(held: HeldItems | undefined): void {
  if (!held || held.given) return;
  held.given = true;
  held.list.items = held.items;
}

interface Spreader {
  __held?: HeldItems;
  shift: boolean;
  spreads: PageLink[][];
  nLandscape: number;
  __layout?: SpreadLayout;
}

interface PageFrame {
  wrapper: HTMLDivElement;
  iframe: HTMLIFrameElement;
  source: string;
  loaded: boolean;
  height: number;
  update(page?: string): void;
  __placed?: boolean;
}

interface Pool {
  width: number;
  peripherals: unknown;
  contentProtectionConfig: unknown;
  keyboardPeripheralsConfig: unknown;
  pub: Pub;
  pool: Map<string, PageFrame>;
  positions: unknown;
  spineElement: HTMLDivElement;
  spreader: Spreader;
  spread: boolean;
  spreadPresentation: string;
  portrait: boolean;
  perPage: number;
  length: number;
  height: number;
  rtl: boolean;
  currentSlide: number;
  resizeTimeout?: number;
  reAlign(index?: number): number;
  slideToCurrent(enableTransition?: boolean, fast?: boolean): void;
  spreadPosition(spread: PageLink[], target: PageLink): string;
  __set?: boolean;
  __around?: number;
  __placedPerPage?: number;
  __origin?: number;
  __shownSlide?: number;
  __laidOut?: Set<number>;
  __slidingUntil?: number;
  __indexOf?: Map<string, number>;
}

// The pool loads pages this far on either side of the one on view and lets
// go of those farther than its upper bound.
const NEAR = 9;
// Slides the placed boxes may lie from the point they are placed from
// before they are placed anew: far below the layout's reach at any width.
const REBASE_SLIDES = 2000;
const RESIZE_SETTLE_MS = 250;
// How long the pool's strip takes to slide a screen, quick and slow.
const SLIDE_FAST_MS = 150;
const SLIDE_SLOW_MS = 500;

/**
 * While the strip slides, a click anywhere on it goes to the reading area
 * (which turns by its outer quarters): a page passing under the pointer is
 * not ready to take a click yet, and a quick run of clicks lost one there.
 */
function passClicksWhileSliding(pool: Pool, ms: number): void {
  const until = performance.now() + ms + 50;
  pool.__slidingUntil = Math.max(pool.__slidingUntil ?? 0, until);
  pool.spineElement.style.pointerEvents = "none";
  setTimeout(() => {
    if (performance.now() >= (pool.__slidingUntil ?? 0)) pool.spineElement.style.pointerEvents = "";
  }, ms + 60);
}

const layoutOf = (pool: Pool): SpreadLayout | undefined => pool.spreader.__layout;

function itemIndex(pool: Pool, href: string): number {
  return pool.__indexOf?.get(href) ?? pool.pub.readingOrder.findIndexWithHref(href);
}

/** The slide (the pool's unit of its strip) that shows item `i`. */
function slideOfItem(pool: Pool, i: number): number {
  const layout = layoutOf(pool);
  if (pool.perPage < 2 || !layout) return i;
  return 2 * layout.screenOf[Math.max(0, Math.min(i, layout.screenOf.length - 1))];
}

/** The first item on the slide `slide`, as the pool laid its pages out when it was set. */
function itemOfSlide(pool: Pool, slide: number, perPage: number): number {
  const layout = layoutOf(pool);
  if (perPage < 2 || !layout) return slide;
  return layout.screens[Math.min(Math.floor(slide / 2), layout.screens.length - 1)]?.[0] ?? 0;
}

/** The slot of item i (from the strip's start) and how many slots it spans. */
function slotOf(pool: Pool, i: number): [number, number] {
  const layout = layoutOf(pool);
  if (pool.perPage < 2 || !layout) return [i, 1];
  const side = layout.sides[i];
  const first: Side = pool.rtl ? "right" : "left";
  return [2 * layout.screenOf[i] + (side === first || side === "center" ? 0 : 1), side === "center" ? 2 : 1];
}

/**
 * Lays out the boxes of the items near the slide on view, each at its slot
 * counted from the pool's point of origin; every other box is left out of
 * the layout. `all` places anew the boxes
 * laid out already (their size or the origin changed).
 */
function layOutNear(pool: Pool, all: boolean): void {
  const items = pool.pub.readingOrder.items;
  if (items.length === 0) return;
  const laidOut = (pool.__laidOut ??= new Set<number>());
  const origin = pool.__origin ?? 0;
  const slot = pool.width / pool.perPage;
  const around = itemOfSlide(pool, Math.max(0, pool.currentSlide), pool.perPage);
  const want = new Set<number>();
  for (let j = Math.max(0, around - NEAR); j <= Math.min(items.length - 1, around + NEAR); j++) want.add(j);
  // Pages the pool still holds far away are left out at once, before it lets
  // them go: placed from the new origin they would lie past the layout's reach.
  for (const j of laidOut) {
    if (want.has(j)) continue;
    const box = pool.pool.get(items[j].href)?.wrapper;
    if (box) box.style.display = "none";
    laidOut.delete(j);
  }
  for (const j of want) {
    if (laidOut.has(j) && !all) continue;
    const box = pool.pool.get(items[j].href)?.wrapper;
    if (!box) continue;
    const [at, span] = slotOf(pool, j);
    const s = box.style;
    s.display = "";
    s.width = `${slot * span}px`;
    s.height = `${pool.height}px`;
    s.left = pool.rtl ? "" : `${(at - origin) * slot}px`;
    s.right = pool.rtl ? `${(at - origin) * slot}px` : "";
    laidOut.add(j);
  }
}

/** The pool's places, seen near the item it moves to and at the pages it holds. */
function nearPlaces(pool: Pool, all: readonly unknown[]) {
  return {
    get length() {
      return all.length;
    },
    forEach(cb: (p: unknown, j: number, list: readonly unknown[]) => void) {
      const around = pool.__around ?? 0;
      const seen = new Set<number>();
      for (let j = Math.max(0, around - NEAR); j <= Math.min(all.length - 1, around + NEAR); j++) seen.add(j);
      for (const f of pool.spineElement.querySelectorAll("iframe")) {
        const j = itemIndex(pool, (f as HTMLIFrameElement).dataset.originalHref ?? "");
        if (j >= 0) seen.add(j);
      }
      for (const j of [...seen].sort((a, b) => a - b)) cb(all[j], j, all);
    },
  };
}

/** The pool's frames, each made when the pool first asks for it. */
class FramesOnDemand extends Map<string, PageFrame> {
  constructor(private readonly make: (href: string) => PageFrame | undefined) {
    super();
  }
  override get(href: string): PageFrame | undefined {
    let frame = super.get(href);
    if (!frame) {
      frame = this.make(href);
      if (frame) this.set(href, frame);
    }
    return frame;
  }
}

function setUp(pool: Pool): void {
  if (pool.__set) return;
  pool.__set = true;
  giveBack(pool.spreader.__held);
  const items = pool.pub.readingOrder.items;
  const indexOf = new Map(items.map((l, i) => [l.href, i]));
  pool.__indexOf = indexOf;
  if (Array.isArray(pool.positions)) pool.positions = nearPlaces(pool, pool.positions);
  const made = pool.pool;
  const frames = new FramesOnDemand((href) => {
    if (!indexOf.has(href)) return undefined;
    const frame = new FXLFrameManager(pool.peripherals as never, pool.pub.metadata.effectiveReadingProgression as never, href,
      pool.contentProtectionConfig as never, pool.keyboardPeripheralsConfig as never) as unknown as PageFrame & { element: HTMLElement };
    pool.spineElement.appendChild(frame.element);
    return frame;
  });
  for (const [href, frame] of made) frames.set(href, frame);
  pool.pool = frames;
}

let mended = false;

export function mendFixedLayoutPool(): void {
  if (mended) return;
  mended = true;

  // Frames join the document when their page is loaded, and leave it after.
  const frame = FXLFrameManager.prototype as unknown as PageFrame & {
    load(modules: unknown, source: string): Promise<Window>;
    unload(): Promise<void>;
  };
  Object.defineProperty(frame, "element", {
    configurable: true,
    get(this: PageFrame) {
      if (!this.__placed) {
        this.__placed = true;
        if (!this.loaded) this.iframe.remove();
        // Out of the layout until it is near the page on view (layOutNear).
        this.wrapper.style.position = "absolute";
        this.wrapper.style.top = "0";
        this.wrapper.style.display = "none";
        // The page is placed in its box from the left (FXLFrameManager.update);
        // in a right-to-left book the box would set it from its right instead.
        this.wrapper.style.direction = "ltr";
      }
      return this.wrapper;
    },
  });
  const load = frame.load;
  frame.load = async function (this: PageFrame, modules: unknown, source: string) {
    if (!this.iframe.isConnected) {
      this.wrapper.appendChild(this.iframe);
      // The first, empty document of a frame just placed must not pass for its page.
      await new Promise((r) => setTimeout(r, 0));
    }
    return load.call(this, modules, source);
  };
  const unload = frame.unload;
  frame.unload = async function (this: PageFrame) {
    await unload.call(this);
    if (this.source === "about:blank" && this.iframe.isConnected) this.iframe.remove();
  };

  // Screens as the book's sides make them.
  const spreader = FXLSpreader.prototype as unknown as Spreader & {
    index(pub: Pub, redo?: boolean): void;
    testShift(pub: Pub): void;
  };
  spreader.index = function (this: Spreader, pub: Pub, redo = false) {
    const items = pub.readingOrder.items;
    if (!redo) {
      // Marked in place: the pool's copy of every link (serialized and read
      // again) was most of what a long book's opening allocated.
      items.forEach((item, n) => {
        const marks = { number: n + 1, isImage: item.type?.indexOf("image/") === 0 };
        if (item.properties) Object.assign(item.properties.otherProperties, marks);
        else item.properties = new Properties(marks) as never;
      });
    }
    const rtl = pub.metadata.effectiveReadingProgression === "rtl";
    const layout = spreadLayout(pageSides(items.map((l) => l.properties?.otherProperties["page"]), rtl), rtl);
    this.__layout = layout;
    this.spreads = layout.screens.map((screen) => screen.map((i) => items[i]));
    this.shift = false;
    // The pool counts its slots as items plus these: two slots a screen.
    this.nLandscape = 2 * layout.screens.length - items.length;
    if (redo) return;
    // The pool, which indexes its spreads first, then makes a frame for
    // every item: it is shown none, and makes them as it asks for them (setUp).
    const list = pub.readingOrder;
    const held = { list, items };
    this.__held = held;
    list.items = [];
    queueMicrotask(() => giveBack(held));
  };
  spreader.testShift = function () {};

  const pool = FXLFramePoolManager.prototype as unknown as Pool & {
    update(pub: Pub, locator: { href: string }, ...rest: unknown[]): Promise<void>;
    resizeHandler(slide?: boolean, fast?: boolean): void;
    updateSpineStyle(animate: boolean, fast?: boolean): void;
  };
  const perPageOf = (p: Pool, original: number): number => {
    switch (p.spreadPresentation) {
      case "none":
        return 1;
      case "both":
        return 2;
      case "landscape":
        return p.portrait ? 1 : 2;
      default:
        return original;
    }
  };
  const perPage = Object.getOwnPropertyDescriptor(pool, "perPage")?.get;
  if (perPage) {
    Object.defineProperty(pool, "perPage", {
      configurable: true,
      get(this: Pool) {
        return perPageOf(this, perPage.call(this) as number);
      },
    });
    Object.defineProperty(pool, "single", {
      configurable: true,
      get(this: Pool) {
        return this.perPage < 2;
      },
    });
  }
  // Spreads lie on the screen as the book's sides place them: no strip margin.
  const updateSpineStyle = pool.updateSpineStyle;
  pool.updateSpineStyle = function (this: Pool, animate: boolean, fast = true) {
    updateSpineStyle.call(this, animate, fast);
    const spine = this.spineElement.style;
    spine.marginLeft = "0";
    spine.marginRight = "0";
    spine.position = "relative";
    spine.height = "100%";
    spine.width = `${this.width}px`;
    // The boxes on view lie beyond the strip's own box once it has slid.
    spine.contain = "none";
  };
  Object.defineProperty(pool, "offset", {
    configurable: true,
    get(this: Pool) {
      return (this.rtl ? 1 : -1) * (this.currentSlide - (this.__origin ?? 0)) * (this.width / this.perPage);
    },
  });
  const slideToCurrent = pool.slideToCurrent;
  pool.slideToCurrent = function (this: Pool, enableTransition?: boolean, fast = true) {
    const from = this.__shownSlide ?? this.currentSlide;
    this.__shownSlide = this.currentSlide;
    const near = Math.abs(this.currentSlide - from) <= this.perPage;
    const origin = this.__origin ?? 0;
    const rebase = !near || Math.abs(this.currentSlide - origin) > REBASE_SLIDES;
    if (rebase) this.__origin = this.currentSlide;
    layOutNear(this, rebase);
    const animated = !!enableTransition && !rebase;
    if (animated) passClicksWhileSliding(this, fast ? SLIDE_FAST_MS : SLIDE_SLOW_MS);
    slideToCurrent.call(this, animated, fast);
  };
  pool.spreadPosition = function (this: Pool, _spread: PageLink[], target: PageLink): string {
    const layout = layoutOf(this);
    if (this.perPage < 2 || !layout) return "center";
    const i = itemIndex(this, target.href);
    return i >= 0 ? layout.sides[i] : "center";
  };
  const resizeHandler = pool.resizeHandler;
  pool.resizeHandler = function (this: Pool, slide = true, fast = true) {
    setUp(this);
    const shown = itemOfSlide(this, this.currentSlide, this.__placedPerPage ?? this.perPage);
    resizeHandler.call(this, false, fast);
    clearTimeout(this.resizeTimeout);
    this.__placedPerPage = this.perPage;
    this.currentSlide = slideOfItem(this, shown);
    this.__origin = this.currentSlide;
    this.__shownSlide = this.currentSlide;
    layOutNear(this, true);
    // The strip is placed from the slide on view now: it slides there whatever `slide` asks.
    void slide;
    this.slideToCurrent(false, fast);
    this.resizeTimeout = window.setTimeout(() => {
      for (const f of this.spineElement.querySelectorAll("iframe")) {
        const i = itemIndex(this, (f as HTMLIFrameElement).dataset.originalHref ?? "");
        const link = this.pub.readingOrder.items[i];
        const page = link && this.pool.get(link.href);
        try {
          if (page?.loaded) page.update(this.spreadPosition([], link));
        } catch {
          // A page between two documents; it is placed when it shows.
        }
      }
    }, RESIZE_SETTLE_MS);
  };
  // A move goes to the slide of the item's screen; the pool would take the
  // item's place in the reading order for its slide.
  const update = pool.update;
  pool.update = function (this: Pool, pub: Pub, locator: { href: string }, ...rest: unknown[]) {
    setUp(this);
    const i = itemIndex(this, locator.href);
    const slide = slideOfItem(this, i);
    // The slide is counted in today's pages a screen: a resize that follows
    // must read it so, not as the pool was placed before a change of columns.
    this.__placedPerPage = this.perPage;
    this.__around = i;
    if (this.currentSlide === i) this.currentSlide = -1;
    const own = Object.getOwnPropertyDescriptor(this, "reAlign");
    this.reAlign = () => slide;
    try {
      return update.call(this, pub, locator, ...rest);
    } finally {
      if (own) Object.defineProperty(this, "reAlign", own);
      else delete (this as Partial<Pool>).reAlign;
    }
  };
}
