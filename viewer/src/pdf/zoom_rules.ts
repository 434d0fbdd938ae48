// Pure rules of the PDF zoom field.

export const ZOOM_MIN_PERCENT = 25;
export const ZOOM_MAX_PERCENT = 500;

/** The percentage shown for a scale relative to the reference (page-fit) scale. */
export function zoomPercent(scale: number, reference: number): number {
  if (!(reference > 0) || !Number.isFinite(scale)) return 100;
  return Math.round((scale / reference) * 100);
}

/** The typed percentage (only digits and "." count), or null when it is not 25 to 500. */
export function parseZoomInput(text: string): number | null {
  const kept = text.replace(/[^0-9.]/g, "");
  if (kept === "") return null;
  const n = Number(kept);
  if (!Number.isFinite(n) || n < ZOOM_MIN_PERCENT || n > ZOOM_MAX_PERCENT) return null;
  return n;
}
