// How a PDF is read: decided from the answer to the first range read, which names the file's size.

/**
 * From this size on a document is read by byte ranges on demand. Below it
 * one whole read is quicker than the round trips of ranges; above it, the
 * whole file crossing into the page at once holds up the window (the
 * program hands it over in pieces on its main loop: tens of megabytes kept
 * the window from answering for seconds), while the first page needs only
 * its own few ranges.
 */
export const RANGE_MIN_BYTES = 1024 * 1024;

export type LoadPlan = { kind: "plain" } | { kind: "whole" } | { kind: "ranges"; length: number };

/** The total after "/" in a Content-Range answer, or 0. */
export function contentRangeTotal(header: string | null): number {
  const m = /\/\s*(\d+)\s*$/.exec(header ?? "");
  return m ? Number(m[1]) : 0;
}

/** The first byte in a "Content-Range" answer ("bytes 10-19/20" gives 10), or null. */
export function contentRangeStart(header: string | null): number | null {
  const m = /^\s*bytes\s+(\d+)-\d+\//i.exec(header ?? "");
  return m ? Number(m[1]) : null;
}

export function loadPlan(status: number, contentRange: string | null): LoadPlan {
  const total = contentRangeTotal(contentRange);
  if (status !== 206 || !(total > 0)) return { kind: "plain" };
  if (total < RANGE_MIN_BYTES) return { kind: "whole" };
  return { kind: "ranges", length: total };
}

/** The Range header for pdf.js's [begin, end) request. */
export function rangeHeader(begin: number, end: number): string {
  return `bytes=${begin}-${end - 1}`;
}

/** The document's address: the first reading-order href against the manifest address. */
export function documentAddress(manifest: unknown, baseUrl: string): string {
  const order = (manifest as { readingOrder?: unknown } | null)?.readingOrder;
  const first = Array.isArray(order) ? (order[0] as { href?: unknown } | undefined) : undefined;
  const href = typeof first?.href === "string" && first.href !== "" ? first.href : "publication.pdf";
  return new URL(href, baseUrl).href;
}
