// Deep-link anchors: the text after the first "#" of a manifest address.
// All digits name a position (from 1); anything else names a reading-order
// href, optionally followed by "#" and a fragment. Applying an anchor retries
// for a while, because the navigator may still be settling its first frame.
import { hrefLocator, type LocatorLike } from "../book/locator_like";

export type DeepLinkAnchor =
  | { kind: "position"; position: number }
  | { kind: "href"; path: string; fragment?: string };

export interface SplitAddress {
  url: string;
  anchor: DeepLinkAnchor | null;
}

export function parseAnchor(text: string): DeepLinkAnchor | null {
  if (text === "") return null;
  if (/^[0-9]+$/.test(text)) {
    const position = Number(text);
    return position >= 1 ? { kind: "position", position } : null;
  }
  const cut = text.indexOf("#");
  const path = cut < 0 ? text : text.slice(0, cut);
  const fragment = cut < 0 ? "" : text.slice(cut + 1);
  if (path === "") return null;
  return fragment === "" ? { kind: "href", path } : { kind: "href", path, fragment };
}

/** Cuts an address at its first "#" only; the anchor text may hold further "#". */
export function splitAddress(text: string): SplitAddress {
  const cut = text.indexOf("#");
  if (cut < 0) return { url: text, anchor: null };
  return { url: text.slice(0, cut), anchor: parseAnchor(text.slice(cut + 1)) };
}

function findReadingOrderHref(path: string, readingOrder: readonly string[]): string {
  let stripped = path;
  if (stripped.startsWith("./")) stripped = stripped.slice(2);
  else if (stripped.startsWith("/")) stripped = stripped.slice(1);
  if (stripped === "") return path;
  const exact = readingOrder.find((h) => h === path || h === stripped);
  if (exact !== undefined) return exact;
  const tail = readingOrder.find((h) => h.endsWith("/" + stripped));
  return tail ?? path;
}

export function resolveAnchor(
  anchor: DeepLinkAnchor,
  positions: readonly LocatorLike[],
  readingOrder: readonly string[],
): LocatorLike | null {
  if (anchor.kind === "position") {
    if (positions.length === 0) return null;
    const n = Math.min(Math.max(Math.round(anchor.position), 1), positions.length);
    return positions[n - 1];
  }
  return hrefLocator(findReadingOrderHref(anchor.path, readingOrder), anchor.fragment);
}

/** What applying an anchor needs from the reader. */
export interface AnchorReader {
  positions(): readonly LocatorLike[];
  readingOrder(): readonly string[];
  goTo(locator: LocatorLike): unknown;
  currentLocator(): LocatorLike | null;
}

export const ANCHOR_ATTEMPTS = 8;
export const ANCHOR_CHECK_MS = 700;

function hasArrived(current: LocatorLike | null, target: LocatorLike): boolean {
  if (!current || current.href !== target.href) return false;
  const a = current.locations?.position;
  const b = target.locations?.position;
  if (typeof a === "number" && typeof b === "number") return Math.abs(a - b) <= 2;
  return true;
}

export function applyAnchorWith(reader: AnchorReader, anchor: DeepLinkAnchor, attempts = ANCHOR_ATTEMPTS): void {
  const target = resolveAnchor(anchor, reader.positions(), reader.readingOrder());
  if (!target) {
    console.warn("딥링크 앵커를 위치로 바꾸지 못했다:", anchor);
    return;
  }
  try {
    Promise.resolve(reader.goTo(target)).catch(() => {});
  } catch {
    // A go-to that throws is retried below like one that did not arrive.
  }
  if (attempts <= 0) return;
  setTimeout(() => {
    if (!hasArrived(reader.currentLocator(), target)) applyAnchorWith(reader, anchor, attempts - 1);
  }, ANCHOR_CHECK_MS);
}
