// The highlight gestures' rules without the page: the word under a pointer,
// where the menu goes, and when a press is a long press.

const isSpace = (ch: string) => /\s/.test(ch);

/**
 * The word around `offset` in a text node's text, as [start, end): from that
 * character (or the one before, when it is white space or the end) out to
 * white space or the text's ends; null when there is no such character.
 */
export function wordAround(text: string, offset: number): [number, number] | null {
  let at = offset;
  if (at >= text.length || at < 0 || isSpace(text[at])) at = offset - 1;
  if (at < 0 || at >= text.length || isSpace(text[at])) return null;
  let start = at;
  let end = at + 1;
  while (start > 0 && !isSpace(text[start - 1])) start--;
  while (end < text.length && !isSpace(text[end])) end++;
  return [start, end];
}

export const MENU_GAP_PX = 8;

/**
 * The menu's top-left corner for an anchor point: below and right of it,
 * flipped to the left or above where it would leave the window, and kept
 * inside the window.
 */
export function menuPlacement(
  anchor: { x: number; y: number },
  menu: { width: number; height: number },
  view: { width: number; height: number },
): { left: number; top: number } {
  let left = anchor.x;
  let top = anchor.y + MENU_GAP_PX;
  if (left + menu.width > view.width) left = anchor.x - menu.width;
  if (top + menu.height > view.height) top = anchor.y - MENU_GAP_PX - menu.height;
  left = Math.max(0, Math.min(left, view.width - menu.width));
  top = Math.max(0, Math.min(top, view.height - menu.height));
  return { left, top };
}

export const LONG_PRESS_MS = 500;
export const LONG_PRESS_SLOP_PX = 10;

export interface LongPress {
  down(x: number, y: number, t: number): void;
  move(x: number, y: number): void;
  /** The press's place when, ended at `t`, it should bring up the menu now; else null. */
  up(t: number): { x: number; y: number } | null;
  cancel(): void;
}

/**
 * A press that stays within 10 px calls `fire` with its place after 500 ms;
 * when the timer could not (a late timer), the release does.
 */
export function longPress(
  fire: (x: number, y: number) => void,
  timers: { set: (fn: () => void, ms: number) => unknown; clear: (handle: unknown) => void } = {
    set: (fn, ms) => setTimeout(fn, ms),
    clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  },
): LongPress {
  let start: { x: number; y: number; t: number } | null = null;
  let farthest = 0;
  let timer: unknown = null;
  const stopTimer = () => {
    if (timer !== null) timers.clear(timer);
    timer = null;
  };
  return {
    down(x, y, t) {
      stopTimer();
      start = { x, y, t };
      farthest = 0;
      timer = timers.set(() => {
        timer = null;
        if (start) fire(start.x, start.y);
      }, LONG_PRESS_MS);
    },
    move(x, y) {
      if (!start) return;
      farthest = Math.max(farthest, Math.hypot(x - start.x, y - start.y));
      if (farthest > LONG_PRESS_SLOP_PX) stopTimer();
    },
    up(t) {
      stopTimer();
      const s = start;
      start = null;
      return s && t - s.t >= LONG_PRESS_MS && farthest <= LONG_PRESS_SLOP_PX ? { x: s.x, y: s.y } : null;
    },
    cancel() {
      stopTimer();
      start = null;
    },
  };
}
