// Counting the screens of every reading-order item: each item is laid out in
// a hidden off-screen frame of the live frame's size (./measuring_frame), one
// after the other in the same frame, with the next items' texts already on
// their way. One frame is the quickest: layout runs on the page's one thread
// whatever the number of frames, and every frame's document keeps its own
// copy of the style sheets, the fonts and the widths of the words it has
// laid out, which a second document would have to make again (four frames
// took a third longer than one on moby-dick). A run is dropped the moment a
// newer one starts or the layout changes, so an outdated run never writes
// the counts, the cache or the display. A run asked for again in the look it
// is already counting, or in the look every count was taken in, is not
// started anew: a relayout that moves nothing (a theme, a column count
// submitted as it was) would otherwise throw a nearly finished count away.
// What a run counts is kept as it goes, in the page and (every second) in
// the cache, so that a run cut short, by another run in the same look or by
// quitting, goes on from there; a run lays out only the items its look has
// no measured count of.
//
// Every item has a bound: an item whose text, frame or layout waits do not
// come within `ITEM_LIMIT_MS` (or that cannot be read or parsed at all)
// keeps an estimate, and the run goes on to the next, so that every run
// ends. The run gives the page's thread back between items, and lets a move
// of the reader (End, Home, a typed page) go first: those answer at once
// however long the count takes.
import type { Publication } from "@readium/shared";
import { settleDocument } from "../book/document_settle";
import { failedToParse, parseTypeOf } from "../book/document_type";
import { pendingMoves } from "../book/navigator_moves";
import { continuousActiveOrPending, readerState, visibleFrame } from "../book/state";
import { refreshPageDisplay } from "./display";
import { currentLayoutSignature, documentSettled, itemOfFrame, lookOfFrame, readLiveFrame, windowScreens } from "./live_frame";
import { allCountsKnown, countOnePerItem, forgetCounts, isFixedLayout, pageModel } from "./model";
import { readStoredCounts, writeStoredCounts } from "./stored_counts";
import { createMeasuringFrame, layOut, lookOf, readyFrame, unstyledSheetOf, type Look, type MeasuringFrame } from "./measuring_frame";

/** Frames laid out in at once. */
export const MEASURING_FRAMES = 1;
/** Item texts asked for ahead of the item being laid out, so that the frame never waits for its next one. */
const TEXTS_AHEAD = 8;
const PAINT_WAIT_MS = 100;
const SIZE_READ_MS = 250;
const SIZE_READINGS = 16;
const RECORDS_KEPT = 200;
/** How often a run keeps what it has counted so far in the cache. */
export const KEEP_COUNTS_MS = 1000;
/** The longest an item's waits (its text, its frame's load, fonts, style sheets, images) may take before it is left to its estimate. */
export const ITEM_LIMIT_MS = 8000;
/** How often a run paused for the reader's moves looks whether they are done. */
const MOVES_LOOK_MS = 20;
/** The longest the run holds the page's thread between two turns it gives back. */
const SLICE_MS = 30;

export interface MeasureRecord {
  href: string;
  S: number;
  sw: number;
  sh: number;
  iw: number;
  ih: number;
  imgs: string;
}

declare global {
  interface Window {
    __measure?: MeasureRecord[];
  }
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

const TIMED_OUT = Symbol("timed out");

/** The promise's value, or TIMED_OUT once `until` (a performance.now() time) has passed first. */
function before<T>(promise: Promise<T>, until: number): Promise<T | typeof TIMED_OUT> {
  const left = until - performance.now();
  if (left <= 0) return Promise.resolve(TIMED_OUT);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<typeof TIMED_OUT>((r) => (timer = setTimeout(() => r(TIMED_OUT), left)));
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

/**
 * Gives the page's thread back for a turn once the run has held it for a
 * slice (input, paint and the navigator's own work come in between), and
 * waits while the reader's moves are under way.
 */
async function letReaderFirst(run: Run): Promise<void> {
  if (performance.now() - run.heldSince >= SLICE_MS) await sleep(0);
  while (pendingMoves() > 0 && !over(run)) await sleep(MOVES_LOOK_MS);
  run.heldSince = performance.now();
}

function liveFrameSize(): { width: number; height: number } | null {
  const wnd = visibleFrame(readerState.navHost)?.contentWindow;
  if (!wnd || !(wnd.innerWidth > 0)) return null;
  return { width: wnd.innerWidth, height: wnd.innerHeight };
}

/** What a count at this frame size depends on: the layout, the frame's size and its layout variables. */
function lookAt(live: Document, size: { width: number; height: number }): string {
  return lookOfFrame(live.defaultView as Window, size.width, size.height);
}

/**
 * The live frame's own count of the item it shows, when its document has
 * everything its layout depends on (fonts loaded, every image done): laid
 * out in the very look a run copies, it needs no measuring frame.
 */
function liveItemCount(hrefs: readonly string[]): { item: number; count: number } | null {
  const wnd = visibleFrame(readerState.navHost)?.contentWindow;
  let doc: Document;
  try {
    if (!wnd || !(wnd.innerWidth > 0)) return null;
    doc = wnd.document;
  } catch {
    return null;
  }
  if (!documentSettled(doc)) return null;
  const item = itemOfFrame(doc.querySelector("base")?.getAttribute("href") ?? null, undefined, hrefs);
  return item < 0 ? null : { item, count: windowScreens(wnd).count };
}

/** The run under way and its look. Any newer generation (a run, an opening) ends it. */
let running: { run: Run; generation: number; look: string } | null = null;

const runningIn = (look: string) =>
  running !== null && running.generation === pageModel.generation && running.look === look && !over(running.run);

/** The live frame's size once two readings 250 ms apart agree (16 readings at most). */
async function stableFrameSize(stale: () => boolean): Promise<{ width: number; height: number } | null> {
  let previous: { width: number; height: number } | null = null;
  for (let reading = 1; ; reading++) {
    const size = liveFrameSize();
    if (size && previous && size.width === previous.width && size.height === previous.height) return size;
    if (reading >= SIZE_READINGS) return size;
    previous = size;
    await sleep(SIZE_READ_MS);
    if (stale()) return null;
  }
}

function addRecord(record: MeasureRecord): void {
  const records = (window.__measure ??= []);
  while (records.length >= RECORDS_KEPT) records.shift();
  records.push(record);
}

interface Run {
  publication: Publication;
  hrefs: readonly string[];
  counts: (number | null)[];
  provisional: Set<number>;
  /** Items counted already in this run's look, which no worker lays out again. */
  counted: Set<number>;
  /** The look signature the counts are kept under. */
  signature: string;
  /** When the counts were last kept in the cache. */
  keptAt: number;
  look: Look;
  size: { width: number; height: number };
  next: number;
  /** Item texts being read, so that a worker finds its next ones already on their way. */
  texts: Map<number, Promise<string | undefined>>;
  /** True once the run no longer counts: a newer run, the continuous view, another layout. */
  stale: () => boolean;
  /** Set for good once a worker has seen the run stale and stopped. */
  stopped: boolean;
  /** When the run last took the page's thread back. */
  heldSince: number;
}

/** Whether the run is over: stale now, or stopped by a staleness that may have passed since. */
function over(run: Run): boolean {
  if (!run.stopped && run.stale()) run.stopped = true;
  return run.stopped;
}

/** Reads an item's text once; a failed read gives undefined. */
function textOf(run: Run, index: number): Promise<string | undefined> {
  let text = run.texts.get(index);
  if (text) return text;
  const href = run.hrefs[index];
  const link = href === undefined ? undefined : run.publication.readingOrder.items.find((l) => l.href === href);
  text = link ? run.publication.get(link).readAsString().catch(() => undefined) : Promise.resolve(undefined);
  run.texts.set(index, text);
  return text;
}

/** Asks for the texts of the next items to be laid out. */
function readAhead(run: Run): void {
  for (let k = run.next; k < run.next + TEXTS_AHEAD && k < run.hrefs.length; k++) void textOf(run, k);
}

/**
 * Lays one item out and counts its screens. Answers false when the item's
 * waits ran past the bound: the frame may still be busy with it, and is
 * replaced. An item left uncounted keeps its estimate.
 */
async function measureItem(m: MeasuringFrame, index: number, run: Run): Promise<boolean> {
  const href = run.hrefs[index];
  const link = run.publication.readingOrder.items.find((l) => l.href === href);
  if (!link) return true;
  readAhead(run);
  const until = performance.now() + ITEM_LIMIT_MS;
  const source = await before(textOf(run, index), until);
  run.texts.delete(index);
  if (source === TIMED_OUT) return true;
  if (source === undefined || over(run)) return true;
  const type = parseTypeOf(link.mediaType.string);
  const doc = new DOMParser().parseFromString(source, type);
  if (failedToParse(doc)) return true;
  const wnd = await before(layOut(m, doc, type, link.toURL(run.publication.baseURL) ?? "", run.look), until);
  if (wnd === TIMED_OUT) return false;
  if (!wnd || over(run)) return true;
  if ((await before(settleDocument(wnd.document), until)) === TIMED_OUT) return false;
  if (over(run)) return true;
  const screens = windowScreens(wnd);
  run.counts[index] = screens.count;
  run.provisional.delete(index);
  const el = wnd.document.scrollingElement ?? wnd.document.documentElement;
  addRecord({
    href,
    S: screens.count,
    sw: el.scrollWidth,
    sh: el.scrollHeight,
    iw: wnd.innerWidth,
    ih: wnd.innerHeight,
    imgs: [...wnd.document.images].map((i) => (i.complete ? "1" : "0")).join(""),
  });
  return true;
}

/**
 * Resolves once the page has painted what it shows now (or after 100 ms, as
 * a page out of sight paints nothing).
 */
function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    const fallback = setTimeout(resolve, PAINT_WAIT_MS);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(fallback);
        resolve();
      }, 0),
    );
  });
}

/** A fresh measuring frame of the run's size, in the page. */
function newFrame(run: Run): MeasuringFrame {
  const m = createMeasuringFrame(run.size.width, run.size.height);
  document.body.appendChild(m.frame);
  return m;
}

async function worker(run: Run): Promise<void> {
  readAhead(run);
  // The reader sees what was just shown (the chapter an opening ends with, a
  // new font size) before the count takes the page's thread; the first texts
  // are on their way meanwhile.
  await afterNextPaint();
  if (over(run)) return;
  let m = newFrame(run);
  try {
    // The frame's document loads while the first texts arrive.
    const first = run.publication.readingOrder.items.find((l) => l.href === run.hrefs[run.next]);
    const ready = first ? readyFrame(m, parseTypeOf(first.mediaType.string), first.toURL(run.publication.baseURL) ?? "", run.look) : null;
    if (ready && (await before(ready, performance.now() + ITEM_LIMIT_MS)) === TIMED_OUT) {
      m.frame.remove();
      m = newFrame(run);
    }
    for (;;) {
      const index = run.next++;
      if (index >= run.hrefs.length || over(run)) return;
      if (run.counted.has(index)) continue;
      await letReaderFirst(run);
      if (over(run)) return;
      if (!(await measureItem(m, index, run))) {
        m.frame.remove();
        m = newFrame(run);
      }
      if (!over(run) && performance.now() - run.keptAt >= KEEP_COUNTS_MS) keepCounts(run);
    }
  } finally {
    m.frame.remove();
  }
}

/** Keeps what the run has counted so far, and shows it (the resume prompt follows the counts). */
function keepCounts(run: Run): void {
  run.keptAt = performance.now();
  writeStoredCounts(run.counts, run.signature, run.provisional);
  refreshPageDisplay();
}

/**
 * Counts at this frame size; answers the look once the run has gone through
 * (an item that could not be read keeps a missing count), else null.
 */
async function countAt(size: { width: number; height: number }, generation: number, outdated: () => boolean): Promise<string | null> {
  const publication = readerState.publication;
  const live = visibleFrame(readerState.navHost)?.contentDocument;
  if (!publication || !live) return null;
  const layout = currentLayoutSignature();
  const signature = lookAt(live, size);
  // Counts taken in another look (another font family, a frame that had not
  // yet taken a relayout's variables) never stand beside this look's.
  if (signature !== pageModel.look) forgetCounts(signature);
  const counts = pageModel.counts;
  const provisional = pageModel.provisional;
  const hrefs = readerState.readingOrder;
  const own = liveItemCount(hrefs);
  if (own && own.item < counts.length) {
    counts[own.item] = own.count;
    provisional.delete(own.item);
  }
  if (readStoredCounts(counts, signature, provisional) && provisional.size === 0) return signature;
  // What this look has counted already, here or in the cache, is not laid out again.
  const counted = new Set<number>();
  counts.forEach((c, i) => {
    if (c !== null && !provisional.has(i)) counted.add(i);
  });
  const run: Run = {
    publication,
    hrefs,
    counts,
    provisional,
    counted,
    signature,
    keptAt: performance.now(),
    look: lookOf(live, unstyledSheetOf(readerState.navigator)),
    size,
    next: 0,
    texts: new Map(),
    stale: () => outdated() || currentLayoutSignature() !== layout || pageModel.look !== signature,
    stopped: false,
    heldSince: performance.now(),
  };
  const mine = { run, generation, look: signature };
  running = mine;
  const workers = Math.min(MEASURING_FRAMES, run.hrefs.length);
  try {
    await Promise.all(Array.from({ length: workers }, () => worker(run)));
  } finally {
    if (running === mine) running = null;
  }
  // A run that stopped on its way has kept what it counted; it ends nothing else.
  if (over(run) || generation !== pageModel.generation) return null;
  writeStoredCounts(counts, signature, provisional);
  const after = liveFrameSize();
  if (!after || after.width !== size.width || after.height !== size.height) return null;
  return signature;
}

/**
 * Counts every item's screens: one each in a fixed-layout book, else from
 * the cache when it has them all, else in off-screen frames. Counting
 * starts at the frame's present size rather than after waiting for two
 * equal readings 250 ms apart; a frame whose size has moved by the end of
 * the run is counted again once its size is stable.
 */
export async function measureWholeBook(): Promise<void> {
  if (!readerState.navigator || !readerState.publication || continuousActiveOrPending()) return;
  // A fixed-layout item is one page, as the page field numbers them: there is
  // nothing to lay out, and laying out each page of a book of 50,000 took
  // minutes and took the web process past 500 MiB within seconds.
  if (isFixedLayout()) {
    countOnePerItem();
    refreshPageDisplay();
    return;
  }
  const started = performance.now();
  const now = liveFrameSize();
  const live = visibleFrame(readerState.navHost)?.contentDocument;
  if (now && live) {
    const look = lookAt(live, now);
    if (runningIn(look)) return;
    if (pageModel.countedLook === look && allCountsKnown()) {
      refreshPageDisplay();
      return;
    }
  }
  const generation = ++pageModel.generation;
  const outdated = () => generation !== pageModel.generation || continuousActiveOrPending();
  pageModel.countedLook = "";
  let look = now !== null ? await countAt(now, generation, outdated) : null;
  if (look === null && !outdated()) {
    const size = await stableFrameSize(outdated);
    if (!size || outdated()) return;
    look = await countAt(size, generation, outdated);
  }
  if (look === null || outdated()) return;
  if (allCountsKnown()) pageModel.countedLook = look;
  // The item on view counts as the reader turns it, whatever its measuring
  // frame made of it; a look that changed meanwhile is counted anew.
  if (readLiveFrame().changed) {
    void measureWholeBook();
    return;
  }
  refreshPageDisplay();
  // How long the count took, for the benchmark; nothing in the page reads it.
  performance.measure("page count", { start: started });
}
