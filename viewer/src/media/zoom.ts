// The zoom controller of a scrolling view: the toolbar's zoom controls,
// Ctrl + wheel, Ctrl + "=" / "-" / "0", two-finger pinch and double tap. It
// keeps the mode ("page", "width" or a factor) under "zoom:" and the book id
// and asks the view to apply a factor relative to its page-fit size.
import { isTextEntry } from "../book/input_rules";
import { readStored, writeStored } from "./stored";
import {
  clampFactor,
  doubleTapMode,
  isDoubleTap,
  levelDown,
  levelUp,
  modeFactor,
  parseZoomMode,
  parseZoomPercent,
  sameFactor,
  settlePinch,
  ZOOM_KEY_PREFIX,
  zoomModeText,
  type Click,
  type Size,
  type ZoomMode,
} from "./zoom_rules";

export interface ZoomOptions {
  /** The scrolling element. */
  wrap: HTMLElement;
  bookId: string;
  /** The content's natural size, or null before it has loaded. */
  content: () => Size | null;
  /** Shows the content at a factor of its page-fit size; may finish later. */
  apply: (factor: number) => void | Promise<void>;
}

export interface ZoomController {
  current(): number;
  refresh(): void;
  blocksSwipe(): boolean;
  cleanup(): void;
}

const PINCH_QUIET_MS = 400;

function byId<T extends HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

function touchDistance(touches: TouchList): number {
  const a = touches[0];
  const b = touches[1];
  return Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY);
}

/**
 * The size the content is fitted into: the width inside a vertical scroll
 * bar (the view keeps its gutter), the full height whether or not a
 * horizontal bar shows, so the same factor always gives the same size.
 */
export function viewBox(wrap: HTMLElement): Size {
  return { width: wrap.clientWidth, height: wrap.offsetHeight };
}

export function createZoomController(options: ZoomOptions): ZoomController {
  const { wrap } = options;
  const key = ZOOM_KEY_PREFIX + options.bookId;
  const input = byId<HTMLInputElement>("zoom-input");
  const decBtn = byId<HTMLButtonElement>("zoom-dec-btn");
  const incBtn = byId<HTMLButtonElement>("zoom-inc-btn");
  const widthBtn = byId<HTMLButtonElement>("zoom-width-btn");

  let mode: ZoomMode = parseZoomMode(readStored(key));
  let factor = 1;
  let pinchEndedAt = -Infinity;
  let pinch: { distance: number; factor: number } | null = null;
  let lastClick: Click | null = null;

  function current(): number {
    factor = modeFactor(mode, viewBox(wrap), options.content());
    if (input && document.activeElement !== input) input.value = String(Math.round(factor * 100));
    if (decBtn) decBtn.disabled = factor <= 0.505;
    if (incBtn) incBtn.disabled = factor >= 3.995;
    widthBtn?.setAttribute("aria-pressed", mode === "width" ? "true" : "false");
    return factor;
  }

  // Centre of the view as fractions of the scrolled extent; 0.5 on an axis with nothing to scroll.
  function centre(): { x: number; y: number } {
    const fx = wrap.scrollWidth > wrap.clientWidth ? (wrap.scrollLeft + wrap.clientWidth / 2) / wrap.scrollWidth : 0.5;
    const fy = wrap.scrollHeight > wrap.clientHeight ? (wrap.scrollTop + wrap.clientHeight / 2) / wrap.scrollHeight : 0.5;
    return { x: fx, y: fy };
  }

  function refresh(): void {
    const at = centre();
    const restore = () => {
      wrap.scrollLeft = at.x * wrap.scrollWidth - wrap.clientWidth / 2;
      wrap.scrollTop = at.y * wrap.scrollHeight - wrap.clientHeight / 2;
    };
    const done = options.apply(current());
    if (done && typeof (done as Promise<void>).then === "function") {
      (done as Promise<void>).then(restore, () => {});
    } else {
      restore();
    }
  }

  function setMode(next: ZoomMode, pinchStep = false): void {
    mode = next;
    if (!pinchStep) writeStored(key, zoomModeText(mode));
    refresh();
  }

  const stepUp = () => setMode(levelUp(current()));
  const stepDown = () => setMode(levelDown(current()));
  const toggleWidth = () => setMode(mode === "width" ? "page" : "width");

  // The zoom field: Enter applies, Escape restores, leaving it applies a changed number.
  function commitField(): void {
    if (!input) return;
    const f = parseZoomPercent(input.value);
    if (f === null) input.value = String(Math.round(current() * 100));
    else setMode(f);
  }
  const onFieldFocus = () => input?.select();
  const onFieldKey = (e: KeyboardEvent) => {
    if (!input) return;
    if (e.key === "Enter") {
      e.preventDefault();
      commitField();
      input.blur();
    } else if (e.key === "Escape") {
      e.preventDefault();
      input.value = String(Math.round(current() * 100));
      input.blur();
    }
  };
  const onFieldBlur = () => {
    if (!input) return;
    const f = parseZoomPercent(input.value);
    if (f !== null && !sameFactor(f, factor)) setMode(f);
    else current();
  };

  const onWheel = (e: WheelEvent) => {
    if (!e.ctrlKey || e.deltaY === 0) return;
    e.preventDefault();
    if (e.deltaY < 0) stepUp();
    else stepDown();
  };

  const onKey = (e: KeyboardEvent) => {
    if (!(e.ctrlKey || e.metaKey) || isTextEntry(document.activeElement)) return;
    if (e.key === "=" || e.key === "+") stepUp();
    else if (e.key === "-") stepDown();
    else if (e.key === "0") setMode("page");
    else return;
    e.preventDefault();
  };

  const onTouchStart = (e: TouchEvent) => {
    if (e.touches.length === 2) pinch = { distance: touchDistance(e.touches), factor: current() };
  };
  const onTouchMove = (e: TouchEvent) => {
    if (!pinch || e.touches.length !== 2) return;
    e.preventDefault();
    if (pinch.distance > 0) setMode(clampFactor((pinch.factor * touchDistance(e.touches)) / pinch.distance), true);
  };
  const onTouchEnd = (e: TouchEvent) => {
    if (!pinch || e.touches.length >= 2) return;
    pinch = null;
    pinchEndedAt = performance.now();
    setMode(settlePinch(typeof mode === "number" ? mode : factor));
  };

  const onClick = (e: MouseEvent) => {
    const rect = wrap.getBoundingClientRect();
    const click = { x: e.clientX, y: e.clientY, t: performance.now() };
    if (isDoubleTap(lastClick, click, e.clientX - rect.left, rect.width)) {
      lastClick = null;
      setMode(doubleTapMode(current()));
    } else {
      lastClick = click;
    }
  };

  decBtn?.addEventListener("click", stepDown);
  incBtn?.addEventListener("click", stepUp);
  widthBtn?.addEventListener("click", toggleWidth);
  input?.addEventListener("focus", onFieldFocus);
  input?.addEventListener("keydown", onFieldKey);
  input?.addEventListener("blur", onFieldBlur);
  wrap.addEventListener("wheel", onWheel, { passive: false });
  wrap.addEventListener("touchstart", onTouchStart, { passive: true });
  wrap.addEventListener("touchmove", onTouchMove, { passive: false });
  wrap.addEventListener("touchend", onTouchEnd);
  wrap.addEventListener("touchcancel", onTouchEnd);
  wrap.addEventListener("click", onClick);
  document.addEventListener("keydown", onKey);

  return {
    current,
    refresh,
    blocksSwipe: () => factor > 1 + 0.005 || performance.now() - pinchEndedAt < PINCH_QUIET_MS,
    cleanup: () => {
      decBtn?.removeEventListener("click", stepDown);
      incBtn?.removeEventListener("click", stepUp);
      widthBtn?.removeEventListener("click", toggleWidth);
      input?.removeEventListener("focus", onFieldFocus);
      input?.removeEventListener("keydown", onFieldKey);
      input?.removeEventListener("blur", onFieldBlur);
      wrap.removeEventListener("wheel", onWheel);
      wrap.removeEventListener("touchstart", onTouchStart);
      wrap.removeEventListener("touchmove", onTouchMove);
      wrap.removeEventListener("touchend", onTouchEnd);
      wrap.removeEventListener("touchcancel", onTouchEnd);
      wrap.removeEventListener("click", onClick);
      document.removeEventListener("keydown", onKey);
    },
  };
}
