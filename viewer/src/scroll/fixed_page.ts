// A fixed-layout page in the continuous view. Such a page is drawn for a
// viewport of its own size (its `viewport` meta, or an SVG document's
// width and height), however wide the view is; laid out in the view's width
// it would run past its right edge. So its frame is given the page's own
// size and scaled down (or up) to the view's width, and the item's block is
// as tall as the scaled page: its height follows the page's aspect ratio.
// Everything here is pure.

import { svgPageSize, type Size } from "../book/svg_size";

const positive = (v: number) => Number.isFinite(v) && v > 0;

/** The width and height of a `viewport` meta's content ("width=1474, height=2324"), or null without both. */
export function viewportSize(content: string): Size | null {
  const values = new Map<string, number>();
  for (const part of content.split(/[,;]/)) {
    const [key, value] = part.split("=").map((s) => s.trim().toLowerCase());
    if (key && value !== undefined) values.set(key, Number.parseFloat(value));
  }
  const width = values.get("width") ?? NaN;
  const height = values.get("height") ?? NaN;
  return positive(width) && positive(height) ? { width, height } : null;
}

/** The size a fixed-layout page is drawn for, or null when its document says none. */
export function pageSizeOf(doc: Document): Size | null {
  const root = doc.documentElement;
  if (!root) return null;
  if (root.localName === "svg") return svgPageSize(root.getAttribute("width"), root.getAttribute("height"), root.getAttribute("viewBox"));
  for (const meta of doc.getElementsByTagName("meta")) {
    if ((meta.getAttribute("name") ?? "").toLowerCase() !== "viewport") continue;
    const size = viewportSize(meta.getAttribute("content") ?? "");
    if (size) return size;
  }
  return null;
}

/**
 * How tall a page is drawn in a view `width` wide, in whole pixels: the
 * view scrolls by whole pixels, so a page brought to the view's top shows no
 * sliver of the page before it.
 */
export function scaledHeight(page: Size, width: number): number {
  return Math.max(1, Math.round((width * page.height) / page.width));
}

/** The inline style of a page's frame in a view `width` wide: the page's own size, scaled from its top left corner. */
export function pageFrameStyle(page: Size, width: number): string {
  const scale = width / page.width;
  return `width:${page.width}px;height:${page.height}px;transform:scale(${scale});transform-origin:0 0;`;
}
