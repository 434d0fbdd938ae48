// A continuous-view item's style sheets with their media conditions decided
// as the paginated frame decides them (./media_rules): the item's own
// style elements are rewritten in place, its linked sheets read once per
// view and linked again as object URLs when they hold a condition. Sheets
// without one keep their address. The object URLs live until the view
// forgets them (a relayout, which may answer the conditions otherwise, or
// its end).
import { isStyleSheetLink } from "../pages/measuring_frame";
import { hasMediaRules, settleMediaRules } from "./media_rules";

export interface SheetCache {
  /** Per sheet address, the address to link instead (itself when nothing changed). */
  byAddress: Map<string, Promise<string>>;
  objectUrls: string[];
}

export const newSheetCache = (): SheetCache => ({ byAddress: new Map(), objectUrls: [] });

export function forgetSheets(cache: SheetCache): void {
  for (const url of cache.objectUrls) URL.revokeObjectURL(url);
  cache.objectUrls = [];
  cache.byAddress.clear();
}

function conditionOf(wnd: Window): (condition: string) => boolean {
  return (condition) => {
    try {
      return wnd.matchMedia(condition).matches;
    } catch {
      return false;
    }
  };
}

async function readSheet(address: string): Promise<string | null> {
  try {
    const res = await fetch(address);
    return res.ok ? await res.text() : null;
  } catch {
    return null;
  }
}

function settledSheet(address: string, matches: (c: string) => boolean, cache: SheetCache): Promise<string> {
  let settled = cache.byAddress.get(address);
  if (settled) return settled;
  settled = readSheet(address).then((text) => {
    if (text === null || !hasMediaRules(text)) return address;
    const url = URL.createObjectURL(new Blob([settleMediaRules(text, matches, address)], { type: "text/css" }));
    cache.objectUrls.push(url);
    return url;
  });
  cache.byAddress.set(address, settled);
  return settled;
}

/** A `media` attribute decided the same way. */
function settleMediaAttribute(el: Element, matches: (c: string) => boolean): void {
  const media = el.getAttribute("media");
  if (media !== null && media.trim() !== "") el.setAttribute("media", matches(media) ? "all" : "not all");
}

/**
 * Decides the media conditions of a parsed item (before it is serialised)
 * as `wnd`, the paginated frame's window, answers them; `base` is the item's
 * address, against which its links are read.
 */
export async function settleItemMedia(doc: Document, base: string, wnd: Window, cache: SheetCache): Promise<void> {
  const matches = conditionOf(wnd);
  const links: Promise<void>[] = [];
  for (const el of doc.querySelectorAll("link, style")) {
    settleMediaAttribute(el, matches);
    if (el.localName === "style") {
      const text = el.textContent ?? "";
      if (hasMediaRules(text)) el.textContent = settleMediaRules(text, matches, null);
      continue;
    }
    const href = el.getAttribute("href");
    if (!isStyleSheetLink(el) || href === null) continue;
    let address: string;
    try {
      address = new URL(href, base).href;
    } catch {
      continue;
    }
    // The navigator's own sheets (object URLs) ask no media condition.
    if (address.startsWith("blob:") || address.startsWith("data:")) continue;
    links.push(settledSheet(address, matches, cache).then((settled) => {
      if (settled !== address) el.setAttribute("href", settled);
    }));
  }
  await Promise.all(links);
}
