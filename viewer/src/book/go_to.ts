// Going to a locator: the navigator refuses while it is still moving, so a
// refused go is retried a few times; a newer go stops every older loop.
import type { Locator } from "@readium/shared";
import type { LocatorLike } from "./locator_like";
import { moveHooks } from "./move_hooks";
import { moveNavigator } from "./navigator_moves";
import { readerState } from "./state";

export const GO_RETRY_MS = 250;
/** A progression of exactly 0 does not move the navigator within the chapter on screen. */
const START_PROGRESSION = 1e-6;

let goGeneration = 0;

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

export async function goToLocator(locator: LocatorLike, attempts = 20): Promise<void> {
  readerState.moves++;
  moveHooks.dismissResumePrompt();
  const cont = readerState.continuous;
  if (cont) {
    const cut = locator.href.indexOf("#");
    const href = cut < 0 ? locator.href : locator.href.slice(0, cut);
    cont.goTo(href, locator.locations?.progression ?? 0, fragmentOf(locator));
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
