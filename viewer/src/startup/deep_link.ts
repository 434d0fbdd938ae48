// Opening a deep-linked manifest address (with an optional "#" anchor) and
// taking the reader to the anchor once the publication is shown. An address
// no link may open is refused with the reason; a link that does not open
// leaves the library on screen when no book is shown, not an empty reader.
import { applyAnchorWith, ANCHOR_ATTEMPTS, splitAddress, type AnchorReader, type DeepLinkAnchor } from "./anchors";
import { openErrorText } from "../chrome/error_text";
import { isSuperseded } from "../chrome/failure";
import { openManifest } from "../reader/opener";
import { goToLocator } from "../book/go_to";
import { currentLocator, readerState } from "../book/state";
import { setStatus } from "../chrome/status";
import { showLibrary } from "../library/screen";
import { refusedLinkReason, refusedLinkText } from "./link_rules";

const reader: AnchorReader = {
  positions: () => readerState.positions,
  readingOrder: () => readerState.readingOrder,
  goTo: (locator) => goToLocator(locator),
  currentLocator,
};

export function applyAnchor(anchor: DeepLinkAnchor, attempts = ANCHOR_ATTEMPTS): void {
  applyAnchorWith(reader, anchor, attempts);
}

function libraryWhenNoBook(): void {
  if (readerState.navigator || readerState.mediaView || readerState.continuous) return;
  if (document.getElementById("library")?.hidden === false) return;
  void showLibrary().catch((e) => console.warn("library after a link that did not open", e));
}

export async function openDeepLink(address: string): Promise<void> {
  const refused = refusedLinkReason(address);
  if (refused) {
    console.warn("deep link refused:", refused, address.slice(0, 200));
    setStatus(refusedLinkText(refused));
    libraryWhenNoBook();
    return;
  }
  const { url, anchor } = splitAddress(address);
  try {
    await openManifest(url, "deeplink");
  } catch (e) {
    if (isSuperseded(e)) return;
    setStatus(openErrorText(e));
    console.error("book open failed:", url, e);
    libraryWhenNoBook();
    return;
  }
  console.info("book opened:", url);
  if (anchor) applyAnchor(anchor);
}
