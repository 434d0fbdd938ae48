// The size an SVG document is drawn at, read from its root's attributes.

export interface Size {
  width: number;
  height: number;
}

const PX_PER_UNIT: Record<string, number> = { "": 1, px: 1, pt: 4 / 3, pc: 16, in: 96, cm: 96 / 2.54, mm: 96 / 25.4 };

/** An SVG length in CSS pixels; a percentage, "auto" or anything unreadable is null. */
export function svgLength(text: string | null): number | null {
  const m = /^\s*([0-9]*\.?[0-9]+(?:e[+-]?\d+)?)\s*(px|pt|pc|in|cm|mm)?\s*$/i.exec(text ?? "");
  if (!m) return null;
  const n = Number(m[1]) * PX_PER_UNIT[(m[2] ?? "").toLowerCase()];
  return Number.isFinite(n) && n > 0 ? n : null;
}

/**
 * The size an SVG page is drawn at, from its root's width, height and
 * viewBox: both lengths as given; one, with the other from the viewBox's
 * proportions; else the viewBox itself; else null.
 */
export function svgPageSize(width: string | null, height: string | null, viewBox: string | null): Size | null {
  const w = svgLength(width);
  const h = svgLength(height);
  const box = (viewBox ?? "").trim().split(/[\s,]+/).map(Number);
  const vb = box.length === 4 && box.every(Number.isFinite) && box[2] > 0 && box[3] > 0 ? { width: box[2], height: box[3] } : null;
  if (w !== null && h !== null) return { width: w, height: h };
  if (vb && w !== null) return { width: w, height: (w * vb.height) / vb.width };
  if (vb && h !== null) return { width: (h * vb.width) / vb.height, height: h };
  return vb;
}
