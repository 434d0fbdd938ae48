// Page turns from the toolbar, taps and swipes (keys: reading_keys.ts),
// always in the reading direction. With a media view or the continuous view
// a turn goes through the reader hooks; otherwise to the navigator.
import { isRtl } from "../book/direction";
import { contextMenuJustShown } from "../book/context_menu";
import { swipeDirection, tapZone } from "../book/input_rules";
import { afterNavigatorMove, goToEnd, goToPage } from "./pages";
import { dismissResumePrompt } from "../bookmarks/resume_save";
import { continuousActiveOrPending, readerHooks, readerState } from "../book/state";
import { moveHooks } from "../book/move_hooks";
import { moveNavigator, navigatorMoveHooks } from "../book/navigator_moves";
import { recordUsage } from "../shell/usage";
import { showShownPage } from "../chrome/page_display";
import { typedPageNumber } from "../chrome/page_entry";
import { isFixedLayout } from "../pages/model";
import { poolUpdated } from "./fixed_layout_mends";
import { shownPagesBox, shownPagesWidth } from "./fixed_layout";
import type { EpubNavigator } from "@readium/navigator";

export const REPLY_WAIT_MS = 3000;
const TOUCH_MOVE_PX = 10;

function replyWatcher(name: string): (ok: boolean) => void {
  let answered = false;
  const timer = setTimeout(() => {
    if (!answered) console.warn(`넘김(${name}) 응답 없음 — navigator가 3초 안에 답하지 않았다`);
  }, REPLY_WAIT_MS);
  return (ok) => {
    answered = true;
    clearTimeout(timer);
    if (!ok) console.warn(`넘김(${name}) 거절 — 책의 끝이거나 앞 넘김 처리 중`);
  };
}

/**
 * A fixed-layout book answers a turn before it has shown the new pages;
 * the turn is done once it has (./fixed_layout_mends), so that the next
 * turn starts from the pages on screen.
 */
function turnDone(nav: EpubNavigator, ok: boolean, done: (ok: boolean) => void): void {
  if (!isFixedLayout()) return done(ok);
  void poolUpdated(nav).then(() => done(ok));
}

export function nextPage(): void {
  readerState.moves++;
  dismissResumePrompt();
  const hooks = readerHooks();
  if (hooks) return hooks.next();
  void moveNavigator((nav, done) => {
    const watch = replyWatcher("next");
    nav.goForward(true, (ok) => (watch(ok), turnDone(nav, ok, done)));
  });
}

export function prevPage(): void {
  readerState.moves++;
  dismissResumePrompt();
  const hooks = readerHooks();
  if (hooks) return hooks.prev();
  void moveNavigator((nav, done) => {
    const watch = replyWatcher("prev");
    nav.goBackward(true, (ok) => (watch(ok), turnDone(nav, ok, done)));
  });
}

export function firstPage(): void {
  readerState.moves++;
  const hooks = readerHooks();
  if (hooks) return hooks.first();
  void goToEnd("first");
}

export function lastPage(): void {
  readerState.moves++;
  const hooks = readerHooks();
  if (hooks) return hooks.last();
  void goToEnd("last");
}

export type TurnMethod = "btn" | "key" | "tap" | "swipe";

/** A page turn the user caused: recorded as "page_turn", then forward or back. */
export function turn(dir: number, method: TurnMethod): void {
  if (dir === 0) return;
  recordUsage("page_turn", { method, dir });
  if (dir > 0) nextPage();
  else prevPage();
}

function highlightMenuShown(): boolean {
  const menu = document.getElementById("highlight-menu");
  return !!menu && !menu.hidden;
}

/** The navigator's tap and click listener; always handled, so it never turns pages on its own. */
export function onNavigatorTap(e: { x?: number }): boolean {
  if (highlightMenuShown() || contextMenuJustShown()) return true;
  const host = readerState.navHost;
  const nav = readerState.navigator;
  if (!host || typeof e?.x !== "number") return true;
  const scale = window.devicePixelRatio || 1;
  const pages = nav && isFixedLayout() ? shownPagesWidth(nav) : 0;
  // A tap on a page in the outer quarters of the reading area turns as one
  // beside the pages does, wherever the page lies (one sliding past under a
  // quick run of clicks too); elsewhere on the page its own quarters decide.
  const box = pages > 0 && nav ? shownPagesBox(nav) : null;
  if (box) {
    const area = host.getBoundingClientRect();
    const x = box[0] + (e.x / scale) * ((box[1] - box[0]) / pages);
    const byArea = tapZone(x - area.left, area.width, isRtl());
    if (byArea !== 0) {
      turn(byArea, "tap");
      return true;
    }
  }
  const width = pages > 0 ? pages : host.clientWidth;
  turn(tapZone(e.x, width * scale, isRtl()), "tap");
  return true;
}

/**
 * A click on the reading area outside any page: on the area itself, or,
 * in a fixed-layout book, beside the pages on view (on the strip that
 * carries them, or the empty half of a page's box). A click inside a page
 * reaches the navigator instead.
 */
function besidePages(container: HTMLElement, target: EventTarget | null): boolean {
  if (target === container) return true;
  const host = readerState.navHost;
  return isFixedLayout() && target instanceof Element && !!host?.contains(target) && target.tagName !== "IFRAME";
}

function onContainerClick(e: MouseEvent): void {
  const container = e.currentTarget as HTMLElement;
  if (!besidePages(container, e.target) || continuousActiveOrPending()) return;
  const rect = container.getBoundingClientRect();
  turn(tapZone(e.clientX - rect.left, rect.width, isRtl()), "tap");
}

function navFrameAt(target: EventTarget | null): HTMLIFrameElement | null {
  const host = readerState.navHost;
  if (!host || !(target instanceof HTMLIFrameElement) || !host.contains(target)) return null;
  return target;
}

let touchStart: { x: number; y: number; t: number } | null = null;

function onPointerDown(e: PointerEvent): void {
  if (e.pointerType !== "touch" || !e.isPrimary || !navFrameAt(e.target)) return;
  touchStart = { x: e.clientX, y: e.clientY, t: e.timeStamp };
}

function onPointerUp(e: PointerEvent): void {
  const frame = navFrameAt(e.target);
  const start = touchStart;
  touchStart = null;
  if (e.pointerType !== "touch" || !frame || !start || readerHooks()) return;
  const dx = e.clientX - start.x;
  const dy = e.clientY - start.y;
  if (Math.abs(dx) + Math.abs(dy) >= TOUCH_MOVE_PX) {
    turn(swipeDirection(dx, dy, e.timeStamp - start.t, isRtl()), "swipe");
  } else {
    const box = frame.getBoundingClientRect();
    turn(tapZone(e.clientX - box.left, box.width, isRtl()), "tap");
  }
}

function onPageInputChange(e: Event): void {
  const input = e.currentTarget as HTMLInputElement;
  const n = typedPageNumber(input.value);
  const hooks = readerHooks();
  input.blur();
  if (n !== null) {
    readerState.moves++;
    if (hooks) hooks.goto(n);
    else void goToPage(n);
  }
  // Text that is no page number, or a page the view is on already, moves
  // nothing that would write the field: it shows the current page again
  // (a move that follows writes its own page).
  showShownPage();
}

let installed = false;

/** Attaches the toolbar, click and touch handlers once. */
export function installPageTurns(): void {
  if (installed) return;
  installed = true;
  moveHooks.nextPage = nextPage;
  navigatorMoveHooks.afterMove = afterNavigatorMove;
  const on = (id: string, fn: () => void) => document.getElementById(id)?.addEventListener("click", fn);
  on("next-btn", () => turn(1, "btn"));
  on("prev-btn", () => turn(-1, "btn"));
  on("first-btn", firstPage);
  on("last-btn", lastPage);
  document.getElementById("page-input")?.addEventListener("change", onPageInputChange);
  document.getElementById("reader-container")?.addEventListener("click", onContainerClick);
  document.addEventListener("pointerdown", onPointerDown);
  document.addEventListener("pointerup", onPointerUp);
}
