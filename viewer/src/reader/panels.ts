// Floating panels: at most one is open; opening one closes the others.

export const FLOATING_PANELS = [
  "toc-panel",
  "scrap-panel",
  "highlight-panel",
  "search-panel",
  "view-panel",
  "tts-panel",
] as const;

export function closeFloatingPanels(except?: string): void {
  for (const id of FLOATING_PANELS) {
    if (id === except) continue;
    const el = document.getElementById(id);
    if (el) el.hidden = true;
  }
  if (except !== "view-panel") document.getElementById("view-btn")?.setAttribute("aria-expanded", "false");
  if (except !== "highlight-menu") {
    const menu = document.getElementById("highlight-menu");
    if (menu) menu.hidden = true;
  }
  if (except !== "more" && except !== "view-panel") {
    document.getElementById("toolbar")?.classList.remove("more-open");
    document.getElementById("more-btn")?.setAttribute("aria-expanded", "false");
  }
}
