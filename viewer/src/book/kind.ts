// Which player a publication needs, decided from its reading order alone.

export type PublicationKind = "audio" | "divina" | "pdf" | "book";

function readingOrderTypes(manifest: unknown): string[] | null {
  const order = (manifest as { readingOrder?: unknown } | null)?.readingOrder;
  if (!Array.isArray(order)) return null;
  return order.map((item) => {
    const type = (item as { type?: unknown } | null)?.type;
    return typeof type === "string" ? type : "";
  });
}

/** First match wins: all audio, all images, a PDF first item, else a book. */
export function publicationKind(manifest: unknown): PublicationKind {
  const types = readingOrderTypes(manifest) ?? [];
  if (types.length > 0 && types.every((t) => t.startsWith("audio/"))) return "audio";
  if (types.length > 0 && types.every((t) => t.startsWith("image/"))) return "divina";
  if (types[0] === "application/pdf") return "pdf";
  return "book";
}
