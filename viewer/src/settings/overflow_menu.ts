// The toolbar's overflow menu at narrow widths (up to 1,023 px): `more-btn`
// drops the toolbar's actions down as a column with the view settings inside
// it; crossing the width boundary and the actions that open something else
// close it. The view settings button toggles its panel at full width.
import { closeFloatingPanels, toggleFloatingPanel } from "../chrome/panels";
import { NARROW_QUERY } from "./width_rules";

/** Clicking one of these closes the menu: each opens something of its own. */
const CLOSING_BUTTONS = ["open-btn", "toc-btn", "scrap-btn", "highlight-btn", "tts-btn", "search-btn"];

const byId = (id: string) => document.getElementById(id);

function narrow(): boolean {
  return window.matchMedia(NARROW_QUERY).matches;
}

export function overflowMenuOpen(): boolean {
  return byId("toolbar")?.classList.contains("more-open") ?? false;
}

export function setOverflowMenu(open: boolean): void {
  const wasOpen = overflowMenuOpen();
  byId("toolbar")?.classList.toggle("more-open", open);
  // A menu opens at its top, whatever was scrolled to last time.
  const menu = byId("overflow-actions");
  if (open && !wasOpen && menu) menu.scrollTop = 0;
  byId("more-btn")?.setAttribute("aria-expanded", String(open));
  const panel = byId("view-panel");
  const shown = open && narrow();
  if (panel) panel.hidden = !shown;
  byId("view-btn")?.setAttribute("aria-expanded", String(shown));
}

function onMoreClick(): void {
  if (overflowMenuOpen()) {
    setOverflowMenu(false);
    return;
  }
  closeFloatingPanels("more");
  setOverflowMenu(true);
}

function onViewClick(): void {
  toggleFloatingPanel("view-panel");
  byId("view-btn")?.setAttribute("aria-expanded", String(!(byId("view-panel")?.hidden ?? true)));
}

let installed = false;

export function installOverflowMenu(): void {
  if (installed) return;
  installed = true;
  byId("more-btn")?.addEventListener("click", onMoreClick);
  byId("view-btn")?.addEventListener("click", onViewClick);
  for (const id of CLOSING_BUTTONS) {
    byId(id)?.addEventListener("click", () => {
      if (overflowMenuOpen()) setOverflowMenu(false);
    });
  }
  window.matchMedia(NARROW_QUERY).addEventListener("change", () => setOverflowMenu(false));
}
