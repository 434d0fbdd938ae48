// The PDF outline as contents entries.

export interface PdfTocEntry {
  title: string;
  page: number;
  children?: PdfTocEntry[];
}

export interface OutlineItem {
  title?: unknown;
  dest?: unknown;
  items?: OutlineItem[];
}

export interface DestinationLookup {
  getDestination(name: string): Promise<unknown[] | null>;
  getPageIndex(ref: unknown): Promise<number>;
}

export const UNTITLED = "(제목 없음)";

async function pageOf(dest: unknown, doc: DestinationLookup): Promise<number> {
  try {
    const explicit = typeof dest === "string" ? await doc.getDestination(dest) : dest;
    if (!Array.isArray(explicit) || explicit.length === 0) return 1;
    const target = explicit[0];
    if (typeof target === "number" && Number.isInteger(target) && target >= 0) return target + 1;
    if (target && typeof target === "object") return (await doc.getPageIndex(target)) + 1;
  } catch {
    /* an unresolvable destination points to the first page */
  }
  return 1;
}

export async function outlineToToc(items: ReadonlyArray<OutlineItem> | null, doc: DestinationLookup): Promise<PdfTocEntry[]> {
  const out: PdfTocEntry[] = [];
  for (const item of items ?? []) {
    const title = typeof item.title === "string" && item.title !== "" ? item.title : UNTITLED;
    const entry: PdfTocEntry = { title, page: await pageOf(item.dest, doc) };
    if (Array.isArray(item.items) && item.items.length > 0) entry.children = await outlineToToc(item.items, doc);
    out.push(entry);
  }
  return out;
}
