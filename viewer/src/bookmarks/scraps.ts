// Scraps, the page's bookmarks: reading points under "scraps:" and the book
// id, toggled at the reader's place by `bookmark-btn` and listed with their
// page numbers in `scrap-panel`. A row goes to its scrap; its trash button
// deletes it.
import { goToLocator } from "../book/go_to";
import { toggleFloatingPanel } from "../chrome/panels";
import { readMark, writeMark } from "../chrome/kept_marks";
import { trashButton } from "../chrome/trash_button";
import { currentLocator, readerState } from "../book/state";
import { onPageDisplayRefreshed } from "../pages/display";
import { allCountsKnown, pageCounting, pageTotal } from "../pages/model";
import { pageOfPoint, parseScraps, readingPointOf, scrapAt, scrapPageText, sortByPosition, type ReadingPoint } from "./reading_point";

const scrapsKey = () => "scraps:" + readerState.bookId;
const SCRAP_WORDS = { object: "스크랩을", subject: "스크랩이" };

/** The book's scraps: those still waiting for room to be written among them. */
export function readScraps(): ReadingPoint[] {
  return parseScraps(readMark(scrapsKey()));
}

function writeScraps(scraps: readonly ReadingPoint[]): void {
  void writeMark(scrapsKey(), JSON.stringify(scraps), SCRAP_WORDS);
}

export function refreshBookmarkButton(): void {
  const on = scrapAt(readScraps(), currentLocator()) >= 0;
  document.getElementById("bookmark-btn")?.classList.toggle("active", on);
}

/** Removes the scrap at the reader's place, or adds one there. */
export function toggleBookmark(): void {
  const scraps = readScraps();
  const locator = currentLocator();
  const found = scrapAt(scraps, locator);
  if (found >= 0) {
    scraps.splice(found, 1);
  } else {
    const point = readingPointOf(locator, Date.now());
    if (!point) return;
    scraps.push(point);
    sortByPosition(scraps);
  }
  writeScraps(scraps);
  renderScrapList();
  refreshBookmarkButton();
}

export function renderScrapList(): void {
  const list = document.getElementById("scrap-list");
  if (!list) return;
  list.replaceChildren();
  const scraps = readScraps();
  if (scraps.length === 0) {
    const li = document.createElement("li");
    li.className = "empty";
    li.textContent = "저장된 스크랩 없음";
    list.appendChild(li);
    return;
  }
  const counting = pageCounting();
  const total = pageTotal();
  const known = allCountsKnown();
  for (const scrap of scraps) {
    const li = document.createElement("li");
    const where = document.createElement("span");
    where.textContent = scrapPageText(pageOfPoint(scrap, counting), total, known);
    li.append(
      where,
      trashButton(() => {
        writeScraps(readScraps().filter((s) => s.at !== scrap.at));
        renderScrapList();
        refreshBookmarkButton();
      }),
    );
    li.addEventListener("click", () => {
      void goToLocator({
        href: scrap.href,
        type: scrap.type,
        locations: { progression: scrap.progression, position: scrap.position },
      });
    });
    list.appendChild(li);
  }
}

const panelShown = () => document.getElementById("scrap-panel")?.hidden === false;

let installed = false;

export function installScraps(): void {
  if (installed) return;
  installed = true;
  document.getElementById("bookmark-btn")?.addEventListener("click", toggleBookmark);
  document.getElementById("scrap-btn")?.addEventListener("click", () => toggleFloatingPanel("scrap-panel", renderScrapList));
  document.getElementById("scrap-close")?.addEventListener("click", () => {
    const panel = document.getElementById("scrap-panel");
    if (panel) panel.hidden = true;
  });
  // Page texts read "쪽 계산 중…" until the counts arrive; an open list follows them.
  onPageDisplayRefreshed(() => {
    if (panelShown()) renderScrapList();
  });
}
