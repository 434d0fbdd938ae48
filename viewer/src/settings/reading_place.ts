// The reader's place to come back to after a relayout or a resize, asked
// for as the change begins: the first character on screen after the
// reader's last move (kept through every change since), else the locator
// the navigator last reported. A frame's scroll offset is no guide once the
// window has changed size (the text has already reflowed under the old
// offset), nor is a progression once the font has changed (the text before
// the place grew or shrank unlike the rest).
import { keptPlace, layoutChangeBegins } from "../book/kept_place";
import type { LocatorLike } from "../book/locator_like";
import { continuousActiveOrPending, currentLocator, readerState } from "../book/state";

export function readingPlace(): LocatorLike | null {
  layoutChangeBegins();
  const nav = readerState.navigator;
  if (!nav || continuousActiveOrPending()) return currentLocator();
  try {
    const l = nav.currentLocator;
    if (!l?.href) return currentLocator();
    const kept = keptPlace(l.href);
    if (kept) return kept;
    return {
      href: l.href,
      type: l.type || "application/xhtml+xml",
      locations: { progression: l.locations?.progression ?? 0, position: l.locations?.position },
    };
  } catch {
    return currentLocator();
  }
}
