// Pure rules of the image-sequence viewer.

export const DIVINA_KEY_PREFIX = "divina:";

/** The stored image index from 0 (the viewer clamps it); missing, blank or not a number reads as 0. */
export function parseImageIndex(text: string | null): number {
  if (text === null || text.trim() === "") return 0;
  const n = Number(text);
  return Number.isFinite(n) ? Math.trunc(n) : 0;
}

export const SVG_TYPE = "image/svg+xml";

