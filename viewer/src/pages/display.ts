// The toolbar's page field for the navigator, and going to a page number.
// Page numbers count pages of the whole book: screens before the item on
// view plus the screen within it, times the pages a screen holds. The field
// shows "/ –" until every item's screens are counted; a fixed-layout book
// numbers its reading-order items instead.
import { goToLocator } from "../book/go_to";
import { moveNavigator } from "../book/navigator_moves";
import { setPage } from "../chrome/page_display";
import { continuousActiveOrPending, readerState } from "../book/state";
import { pagesOfScreen, pageTarget, screensBefore } from "./counts";
import { allCountsKnown, estimates, isFixedLayout, navigatorScrolls, pageModel, pagesPerScreen, pageTotal } from "./model";

const afterRefresh: (() => void)[] = [];

/** Called after each refresh, whether the page shown rests on counts or on estimates (the resume prompt follows the counts). */
export function onPageDisplayRefreshed(listener: () => void): void {
  afterRefresh.push(listener);
}

const cutHash = (href: string) => {
  const cut = href.indexOf("#");
  return cut < 0 ? href : href.slice(0, cut);
};

function navigatorHref(): string | null {
  try {
    return readerState.navigator?.currentLocator?.href ?? null;
  } catch {
    return null;
  }
}

export function refreshPageDisplay(): void {
  const items = readerState.readingOrder.length;
  if (continuousActiveOrPending() || items === 0) return;
  if (isFixedLayout()) {
    const href = navigatorHref();
    const place = href === null ? -1 : readerState.readingOrder.indexOf(cutHash(href));
    setPage(place >= 0 ? place + 1 : 1, items);
  } else {
    const k = screensBefore(estimates(), pageModel.currentItem) + pageModel.currentScreen;
    setPage(pagesOfScreen(k, pagesPerScreen()).first, pageTotal(), !allCountsKnown());
  }
  for (const listener of afterRefresh) listener();
}

/** The last page: the last item in fixed layout, else total screens times pages per screen. */
export function lastPageNumber(): number {
  return isFixedLayout() ? readerState.readingOrder.length : pageTotal();
}

/**
 * The book's first or last screen. Neither needs a count: the first is the
 * start of the first item and the last the end of the last one, so both
 * answer at once while a large book is still being counted.
 */
export async function goToEnd(end: "first" | "last"): Promise<void> {
  const order = readerState.readingOrder;
  if (order.length === 0) return;
  if (isFixedLayout() || allCountsKnown()) return goToPage(end === "first" ? 1 : lastPageNumber());
  const href = order[end === "first" ? 0 : order.length - 1];
  const mine = readerState.positions.filter((p) => p.href === href);
  const position = (end === "first" ? mine[0] : mine[mine.length - 1])?.locations?.position;
  await goToLocator({
    href,
    type: "application/xhtml+xml",
    locations: { progression: end === "first" ? 0 : 1, position },
  });
}

export async function goToPage(n: number): Promise<void> {
  const order = readerState.readingOrder;
  if (order.length === 0 || !Number.isFinite(n)) return;
  if (isFixedLayout()) {
    const place = Math.min(Math.max(Math.round(n), 1), order.length);
    const link = readerState.publication?.readingOrder.items.find((l) => l.href === order[place - 1]);
    // Queued with the page turns, and the field and the resume point follow
    // once it has answered: the navigator reports no new position for a
    // page it goes to.
    if (link) await moveNavigator((nav, done) => nav.goLink(link, true, done));
    return;
  }
  const target = pageTarget(n, estimates(), readerState.positionCounts, pagesPerScreen(), navigatorScrolls());
  if (!target) return;
  const href = order[target.item];
  const mine = readerState.positions.filter((p) => p.href === href);
  const position = target.positionIndex === null ? undefined : mine[target.positionIndex]?.locations?.position;
  await goToLocator({
    href,
    type: "application/xhtml+xml",
    locations: { progression: target.progression, position },
  });
}
