// Pure rules of the zoom controller: the stored mode, the level steps, the
// width-fit factor, what the zoom field accepts and what counts as a double
// tap. Factors are relative to the page-fit size.

export const ZOOM_KEY_PREFIX = "zoom:";
export const ZOOM_LEVELS: readonly number[] = [0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4];
export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 4;
/** Slack of every factor comparison. */
export const ZOOM_SLACK = 0.005;

export type ZoomMode = "page" | "width" | number;

export function clampFactor(f: number): number {
  if (!Number.isFinite(f)) return 1;
  return Math.min(Math.max(f, ZOOM_MIN), ZOOM_MAX);
}

/** The stored mode: "page", "width" or a factor from 0.5 to 4; anything else is "page". */
export function parseZoomMode(text: string | null): ZoomMode {
  if (text === "page" || text === "width") return text;
  if (text === null || text.trim() === "") return "page";
  const n = Number(text);
  return Number.isFinite(n) && n >= ZOOM_MIN && n <= ZOOM_MAX ? n : "page";
}

export function zoomModeText(mode: ZoomMode): string {
  return typeof mode === "number" ? String(mode) : mode;
}

export interface Size {
  width: number;
  height: number;
}

/** The factor at which the content fills the wrap's width, relative to page fit; 1 when a size is 0. */
export function widthFitFactor(wrap: Size, content: Size): number {
  if (!(wrap.width > 0 && wrap.height > 0 && content.width > 0 && content.height > 0)) return 1;
  const byWidth = wrap.width / content.width;
  const pageFit = Math.min(byWidth, wrap.height / content.height);
  return byWidth / pageFit;
}

/** The factor a mode gives: 1 without content, page fit 1, width fit, or the number; always clamped. */
export function modeFactor(mode: ZoomMode, wrap: Size, content: Size | null): number {
  if (!content) return 1;
  if (mode === "page") return 1;
  if (mode === "width") return clampFactor(widthFitFactor(wrap, content));
  return clampFactor(mode);
}

export function levelUp(f: number): number {
  return ZOOM_LEVELS.find((l) => l > f + ZOOM_SLACK) ?? ZOOM_MAX;
}

export function levelDown(f: number): number {
  return [...ZOOM_LEVELS].reverse().find((l) => l < f - ZOOM_SLACK) ?? ZOOM_MIN;
}

export function sameFactor(a: number, b: number): boolean {
  return Math.abs(a - b) <= ZOOM_SLACK;
}

/** The zoom field's text as a clamped factor ("150 %" → 1.5), or null when blank or not a number. */
export function parseZoomPercent(text: string): number | null {
  const cleaned = text.replace(/[%\s]/g, "");
  if (cleaned === "") return null;
  const n = Number(cleaned);
  return Number.isFinite(n) ? clampFactor(n / 100) : null;
}

/** The factor a pinch settles on: the nearest 0.05, clamped. */
export function settlePinch(f: number): number {
  return clampFactor(Math.round(f * 20) / 20);
}

export const DOUBLE_TAP_MS = 350;
export const DOUBLE_TAP_PX = 30;

export interface Click {
  x: number;
  y: number;
  t: number;
}

/**
 * Whether a click completes a double tap: soon enough after the previous
 * one, close to it, and in the middle half of the wrap's width (x measured
 * from the wrap's left edge).
 */
export function isDoubleTap(prev: Click | null, click: Click, xInWrap: number, wrapWidth: number): boolean {
  if (!prev || click.t - prev.t > DOUBLE_TAP_MS) return false;
  if (Math.hypot(click.x - prev.x, click.y - prev.y) >= DOUBLE_TAP_PX) return false;
  return xInWrap > wrapWidth * 0.25 && xInWrap < wrapWidth * 0.75;
}

/** A double tap zooms to 2× from page fit and back to page fit from anything else. */
export function doubleTapMode(f: number): ZoomMode {
  return sameFactor(f, 1) ? 2 : "page";
}
