// The reading order of a media publication as the players need it: each
// item's address resolved against the manifest's, its title and duration.

export interface MediaItem {
  href: string;
  /** The href resolved against the manifest address. */
  url: string;
  title: string | null;
  /** The media type the manifest gives, or null. */
  type: string | null;
  /** Seconds, when the manifest gives a usable duration. */
  duration: number | null;
}

function resolve(href: string, baseUrl: string): string {
  try {
    return new URL(href, baseUrl).href;
  } catch {
    return href;
  }
}

/** Items with a text href, in reading order; anything else is skipped. */
export function mediaItems(manifest: unknown, baseUrl: string): MediaItem[] {
  const order = (manifest as { readingOrder?: unknown } | null)?.readingOrder;
  if (!Array.isArray(order)) return [];
  const items: MediaItem[] = [];
  for (const raw of order) {
    const link = (raw ?? {}) as { href?: unknown; title?: unknown; type?: unknown; duration?: unknown };
    if (typeof link.href !== "string" || link.href === "") continue;
    const title = typeof link.title === "string" && link.title !== "" ? link.title : null;
    const d = link.duration;
    const duration = typeof d === "number" && Number.isFinite(d) && d >= 0 ? d : null;
    const type = typeof link.type === "string" && link.type !== "" ? link.type : null;
    items.push({ href: link.href, url: resolve(link.href, baseUrl), title, type, duration });
  }
  return items;
}

/** An index clamped to 0 … count − 1 (0 for an empty list or a non-number). */
export function clampIndex(index: number, count: number): number {
  if (!Number.isFinite(index) || count <= 0) return 0;
  return Math.min(Math.max(Math.trunc(index), 0), count - 1);
}
