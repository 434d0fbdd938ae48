// The reader's place to come back to after a relayout or a resize: the
// locator the navigator last reported. A frame's scroll offset is no guide
// once the window has changed size (the text has already reflowed under the
// old offset), the navigator's last report is.
import type { LocatorLike } from "../book/locator_like";
import { continuousActiveOrPending, currentLocator, readerState } from "../book/state";

export function readingPlace(): LocatorLike | null {
  const nav = readerState.navigator;
  if (!nav || continuousActiveOrPending()) return currentLocator();
  try {
    const l = nav.currentLocator;
    if (!l?.href) return currentLocator();
    return {
      href: l.href,
      type: l.type || "application/xhtml+xml",
      locations: { progression: l.locations?.progression ?? 0, position: l.locations?.position },
    };
  } catch {
    return currentLocator();
  }
}
