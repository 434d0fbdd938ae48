// The remembered page of a PDF document, under "pdf:" and the book id.

export const PAGE_KEY_PREFIX = "pdf:";

export function rememberedPage(bookId: string): number {
  let text: string | null = null;
  try {
    text = localStorage.getItem(PAGE_KEY_PREFIX + bookId);
  } catch {
    text = null;
  }
  const n = text === null || text.trim() === "" ? NaN : Number(text);
  return Number.isFinite(n) ? n : 1;
}

export function rememberPage(bookId: string, page: number): void {
  try {
    localStorage.setItem(PAGE_KEY_PREFIX + bookId, String(page));
  } catch {
    /* storage full or unavailable: the page is simply not remembered */
  }
}

/** A page number rounded to a whole number and clamped to 1..count. */
export function clampPage(n: number, count: number): number {
  const whole = Math.round(Number.isFinite(n) ? n : 1);
  return Math.min(Math.max(whole, 1), Math.max(count, 1));
}
