// Pure rules of reading input: the key table, tap zones and swipes, each in
// the reading direction.

export type KeyAction = "page-prev" | "page-next" | "page-first" | "page-last";

export const KEY_TABLE: ReadonlyArray<{ key: string; code: number; action: KeyAction; flips: boolean }> = [
  { key: "ArrowLeft", code: 37, action: "page-prev", flips: true },
  { key: "PageUp", code: 33, action: "page-prev", flips: false },
  { key: "ArrowRight", code: 39, action: "page-next", flips: true },
  { key: "PageDown", code: 34, action: "page-next", flips: false },
  { key: "Home", code: 36, action: "page-first", flips: false },
  { key: "End", code: 35, action: "page-last", flips: false },
];

/** The navigator's keyboard peripherals: one entry per key of the table. */
export const NAVIGATOR_KEY_PERIPHERALS = KEY_TABLE.map((k) => ({
  type: k.key,
  keyCombos: [{ keyCode: k.code, suppressOnInteractiveElement: true }],
}));

export function keyAction(key: string, rtl: boolean): KeyAction | null {
  const entry = KEY_TABLE.find((k) => k.key === key);
  if (!entry) return null;
  if (!(rtl && entry.flips)) return entry.action;
  return entry.action === "page-next" ? "page-prev" : "page-next";
}

/** −1, 0 or +1 for a tap at x across a width: the outer quarters turn. */
export function tapZone(x: number, width: number, rtl: boolean): -1 | 0 | 1 {
  if (!(width > 0)) return 0;
  let dir: -1 | 0 | 1 = 0;
  if (x < width * 0.25) dir = -1;
  else if (x > width * 0.75) dir = 1;
  return rtl ? ((-dir || 0) as -1 | 0 | 1) : dir;
}

export const SWIPE_MAX_MS = 700;
export const SWIPE_MIN_PX = 50;

/** A quick, mostly horizontal swipe: leftward turns forward (backward in right-to-left). */
export function swipeDirection(dx: number, dy: number, ms: number, rtl: boolean): -1 | 0 | 1 {
  if (![dx, dy, ms].every((v) => typeof v === "number" && !Number.isNaN(v))) return 0;
  if (ms > SWIPE_MAX_MS || Math.abs(dx) < SWIPE_MIN_PX || Math.abs(dx) < 1.5 * Math.abs(dy)) return 0;
  const dir = dx < 0 ? 1 : -1;
  return (rtl ? -dir : dir) as -1 | 1;
}

/** Focus inside a text-entry control: the page's own key handling stays out of it. */
export function isTextEntry(el: Element | null): boolean {
  if (!el) return false;
  if ((el as HTMLElement).isContentEditable) return true;
  return el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT";
}
