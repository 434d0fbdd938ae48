// The continuous view's stand-ins (./stand_in), block by block: which items
// show one, the texts they are made of (read and parsed once for the life of
// a view), and the look they copy from the last frame that painted.
import { buildStandIn, lookOfFrame, standInParagraphs, type StandInLook, type StandInParagraph } from "./stand_in";

/** The pause between two items whose stand-in texts are read in the background. */
const READ_PAUSE_MS = 20;

export interface StandInSource {
  blocks: readonly HTMLElement[];
  /** The item's resource text, or null when it has none. */
  text(index: number): Promise<string | null>;
  mediaType(index: number): string;
  /** A painted frame shows in the item's block: no stand-in there. */
  framed(index: number): boolean;
  gone(): boolean;
  /** The writing mode of a view of vertical text, or null. */
  writingMode?: string | null;
}

export interface StandIns {
  /** Puts the item's stand-in into its block, unless it has one or a painted frame; reads its text first when need be. */
  show(index: number): void;
  drop(index: number): void;
  /** The item's block was emptied, its stand-in with it. */
  forget(index: number): void;
  /** Only these items may show a stand-in from now on; the others' go. */
  keepOnly(items: ReadonlySet<number>): void;
  /** The element of the item's stand-in, if it shows one. */
  element(index: number): HTMLElement | undefined;
  /** New stand-ins look like this document, a frame that has just painted. */
  copyLook(doc: Document): void;
  /** Reads every item's text in this order, one at a time while the page is quiet, so that a fling finds them ready. */
  readAll(order: readonly number[]): Promise<void>;
  clear(): void;
}

export function newStandIns(source: StandInSource): StandIns {
  const shown = new Map<number, HTMLElement>();
  const texts = new Map<number, readonly StandInParagraph[]>();
  const reading = new Set<number>();
  let allowed: ReadonlySet<number> = new Set();
  let look: StandInLook | null = null;

  const read = async (index: number) => {
    if (texts.has(index) || reading.has(index)) return;
    reading.add(index);
    const text = await source.text(index);
    reading.delete(index);
    if (source.gone()) return;
    texts.set(index, text ? standInParagraphs(text, source.mediaType(index)) : []);
    if (allowed.has(index)) show(index);
  };

  function show(index: number) {
    if (source.gone() || shown.has(index) || source.framed(index)) return;
    const paragraphs = texts.get(index);
    if (paragraphs === undefined) {
      void read(index);
      return;
    }
    if (paragraphs.length === 0) return;
    const el = buildStandIn(paragraphs, look, source.writingMode ?? null);
    shown.set(index, el);
    source.blocks[index].prepend(el);
  }

  const drop = (index: number) => {
    shown.get(index)?.remove();
    shown.delete(index);
  };

  return {
    show,
    drop,
    forget: (index) => void shown.delete(index),
    keepOnly(items) {
      allowed = items;
      for (const index of [...shown.keys()]) if (!items.has(index)) drop(index);
    },
    element: (index) => shown.get(index),
    copyLook(doc) {
      look = lookOfFrame(doc) ?? look;
    },
    async readAll(order) {
      for (const index of order) {
        if (source.gone()) return;
        await read(index);
        await new Promise((resolve) => setTimeout(resolve, READ_PAUSE_MS));
      }
    },
    clear() {
      shown.clear();
      allowed = new Set();
    },
  };
}
