// Opening a deep-linked manifest address (with an optional "#" anchor) and
// taking the reader to the anchor once the publication is shown.
import { applyAnchorWith, ANCHOR_ATTEMPTS, splitAddress, type AnchorReader, type DeepLinkAnchor } from "./anchors";
import { openErrorText } from "../chrome/error_text";
import { isSuperseded } from "../chrome/failure";
import { openManifest } from "../reader/opener";
import { goToLocator } from "../book/go_to";
import { currentLocator, readerState } from "../book/state";
import { setStatus } from "../chrome/status";

const reader: AnchorReader = {
  positions: () => readerState.positions,
  readingOrder: () => readerState.readingOrder,
  goTo: (locator) => goToLocator(locator),
  currentLocator,
};

export function applyAnchor(anchor: DeepLinkAnchor, attempts = ANCHOR_ATTEMPTS): void {
  applyAnchorWith(reader, anchor, attempts);
}

export async function openDeepLink(address: string): Promise<void> {
  const { url, anchor } = splitAddress(address);
  try {
    await openManifest(url, "deeplink");
  } catch (e) {
    if (isSuperseded(e)) return;
    setStatus(openErrorText(e));
    console.error("book open failed:", url, e);
    return;
  }
  console.info("book opened:", url);
  if (anchor) applyAnchor(anchor);
}
