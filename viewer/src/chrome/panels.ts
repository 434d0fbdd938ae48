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

/** Flips one panel, closing the others; `onShown` fills it when it has just become visible. */
export function toggleFloatingPanel(id: string, onShown?: () => void): void {
  const el = document.getElementById(id);
  if (!el) return;
  const wasHidden = el.hidden;
  closeFloatingPanels(id);
  el.hidden = !el.hidden;
  if (wasHidden && !el.hidden) onShown?.();
}

const PANEL_KEEPERS = [
  ...FLOATING_PANELS,
  "highlight-menu",
  "toc-btn",
  "scrap-btn",
  "highlight-btn",
  "view-btn",
  "tts-btn",
  "search-box",
  "more-btn",
  "overflow-actions",
];

function insideKeeper(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return PANEL_KEEPERS.some((id) => {
    const el = document.getElementById(id);
    return !!el && el.contains(target);
  });
}

let closerInstalled = false;

/** A pointer press anywhere outside the panels and their buttons closes them all. */
export function installPanelCloser(): void {
  if (closerInstalled) return;
  closerInstalled = true;
  document.addEventListener("pointerdown", (e) => {
    if (!insideKeeper(e.target)) closeFloatingPanels();
  });
}

const framesWithCloser = new WeakSet<Document>();

/** Each book frame closes the panels on a press inside it, once per document. */
export function installFramePanelCloser(wnd: Window): void {
  let doc: Document;
  try {
    doc = wnd.document;
  } catch {
    return;
  }
  if (framesWithCloser.has(doc)) return;
  framesWithCloser.add(doc);
  doc.addEventListener("pointerdown", () => closeFloatingPanels(), true);
}
