// Going to a locator: the navigator refuses while it is still moving, so a
// refused go is retried a few times; a newer go stops every older loop. A
// go the reader asks for while the book is laid out again (a change of
// type, a resize across the column count) waits for the relayout to end:
// the relayout then goes back to the place it began at, and the reader's go
// comes after it instead of being lost.
import type { Locator } from "@readium/shared";
import type { LocatorLike } from "./locator_like";
import { moveHooks } from "./move_hooks";
import { moveNavigator } from "./navigator_moves";
import { readerState } from "./state";

export const GO_RETRY_MS = 250;
/** The longest a go asked during a relayout waits for it to end. */
export const RELAYOUT_WAIT_MS = 20000;
const RELAYOUT_POLL_MS = 50;
/** A progression of exactly 0 does not move the navigator within the chapter on screen. */
const START_PROGRESSION = 1e-6;

let goGeneration = 0;
/** The reader's gos, counted: a newer one stops an older one that still waits for a relayout. */
let readerGos = 0;

function fragmentOf(locator: LocatorLike): string | undefined {
  const cut = locator.href.indexOf("#");
  if (cut >= 0 && cut < locator.href.length - 1) return locator.href.slice(cut + 1);
  return locator.locations?.fragments?.[0];
}

// The toolkit's model loads with the reader's opening code (reader/opener.ts); a go
// only happens once a navigator exists, so it is there by then.
async function toReadiumLocator(locator: LocatorLike): Promise<Locator | undefined> {
  const { Locator } = await import("@readium/shared");
  const locations = { ...(locator.locations ?? {}) };
  const hasFragment = (locations.fragments?.length ?? 0) > 0;
  if (!hasFragment && !(typeof locations.progression === "number" && locations.progression > 0)) {
    locations.progression = START_PROGRESSION;
  }
  return Locator.deserialize({ ...locator, type: locator.type || "application/xhtml+xml", locations });
}

/** One go loop; resolves when the navigator accepted, or the loop gave up or was overtaken. */
export function goLoop(locator: LocatorLike, attempts: number): Promise<boolean> {
  const generation = ++goGeneration;
  return toReadiumLocator(locator).then((target) => new Promise((resolve) => {
    const attempt = (left: number) => {
      const nav = readerState.navigator;
      if (!nav || !target || left <= 0 || readerState.relayoutPending || generation !== goGeneration) {
        resolve(false);
        return;
      }
      void moveNavigator((current, done) => {
        // The go was queued behind other moves; by its turn it may be outdated.
        if (current !== nav || generation !== goGeneration) return done(false);
        current.go(target, false, done);
      }).then((ok) => {
        if (ok) resolve(true);
        else setTimeout(() => attempt(left - 1), GO_RETRY_MS);
      });
    };
    attempt(attempts);
  }));
}

/** True once no relayout is under way, false when a newer go was asked meanwhile or the relayout never ended. */
async function relayoutOver(mine: number): Promise<boolean> {
  for (let waited = 0; readerState.relayoutPending; waited += RELAYOUT_POLL_MS) {
    if (mine !== readerGos || waited >= RELAYOUT_WAIT_MS) return false;
    await new Promise((r) => setTimeout(r, RELAYOUT_POLL_MS));
  }
  return mine === readerGos;
}

export async function goToLocator(locator: LocatorLike, attempts = 20): Promise<void> {
  readerState.moves++;
  const mine = ++readerGos;
  moveHooks.dismissResumePrompt();
  if (!readerState.continuous && !readerState.continuousPending && !(await relayoutOver(mine))) return;
  // The continuous view may have begun to be entered while the go waited.
  const cont = readerState.continuous;
  if (cont || readerState.continuousPending) {
    const cut = locator.href.indexOf("#");
    const href = cut < 0 ? locator.href : locator.href.slice(0, cut);
    const go = { href, progression: locator.locations?.progression ?? 0, fragment: fragmentOf(locator) };
    // The navigator is hidden behind the view being built: the view goes there once it is ready.
    if (cont) cont.goTo(go.href, go.progression, go.fragment);
    else readerState.continuousGo = go;
    return;
  }
  await goLoop(locator, attempts);
}

/** Position numbers start at 1; they are rounded and clamped to the list. */
export async function goToPosition(position: number): Promise<void> {
  const list = readerState.positions;
  if (list.length === 0 || !Number.isFinite(position)) return;
  const n = Math.min(Math.max(Math.round(position), 1), list.length);
  await goToLocator(list[n - 1]);
}
