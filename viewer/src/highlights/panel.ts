// Highlight mode and the highlight panel (`highlight-panel`). The toolbar's
// `highlight-btn` turns highlight mode over; while it is on, the panel shows
// the colour row, the filter and the book's highlights in reading order. A
// row goes to its highlight; its label renames it, its trash button deletes it.
import { goToLocator } from "../book/go_to";
import { closeFloatingPanels } from "../chrome/panels";
import { readerState } from "../book/state";
import { setStatus, withdrawStatus } from "../chrome/status";
import { trashButton } from "../chrome/trash_button";
import { repaintFrames } from "../paint/painter";
import { passesFilter, rowLabel, rowTooltip, sortForPanel } from "./list_rules";
import type { HighlightRecord } from "./records";
import { highlights, replaceHighlights } from "./store";
import { renderPanelColors } from "./swatches";

/** What the status line says while highlight mode is on; it goes when the mode does. */
export const HIGHLIGHT_MODE_HINT = "하이라이트할 곳을 드래그해 주세요.";

const ui = {
  mode: false,
  filter: "",
};

export function highlightModeOn(): boolean {
  return ui.mode;
}

export function setHighlightMode(on: boolean): void {
  ui.mode = on;
  const button = document.getElementById("highlight-btn");
  button?.classList.toggle("active", on);
  button?.setAttribute("aria-pressed", on ? "true" : "false");
  const panel = document.getElementById("highlight-panel");
  if (!on) {
    if (panel) panel.hidden = true;
    withdrawStatus(HIGHLIGHT_MODE_HINT);
    return;
  }
  setStatus(HIGHLIGHT_MODE_HINT);
  closeFloatingPanels("highlight-panel");
  if (panel) panel.hidden = false;
  renderPanelColors();
  const filter = document.getElementById("highlight-filter") as HTMLInputElement | null;
  if (filter) filter.value = ui.filter;
  renderHighlightList();
}

function emptyRow(text: string): HTMLLIElement {
  const li = document.createElement("li");
  li.className = "empty";
  li.textContent = text;
  return li;
}

function withRecord(id: string, change: (list: HighlightRecord[], i: number) => void): void {
  const list = [...highlights()];
  const i = list.findIndex((r) => r.id === id);
  if (i < 0) return;
  change(list, i);
  replaceHighlights(list);
}

function startRename(li: HTMLLIElement, record: HighlightRecord): void {
  const input = document.createElement("input");
  input.className = "rename";
  input.value = record.name ?? "";
  input.placeholder = "별명 (비우면 본문)";
  input.setAttribute("aria-label", "하이라이트 별명");
  let finished = false;
  const finish = (commit: boolean) => {
    if (finished) return;
    finished = true;
    if (commit) {
      const name = input.value.trim();
      withRecord(record.id, (list, i) => {
        const renamed = { ...list[i] };
        if (name === "") delete renamed.name;
        else renamed.name = name;
        list[i] = renamed;
      });
    }
    renderHighlightList();
  };
  input.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" && e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    finish(e.key === "Enter");
  });
  input.addEventListener("blur", () => finish(true));
  input.addEventListener("click", (e) => e.stopPropagation());
  li.replaceChildren(input);
  input.focus();
  input.select();
}

function goToHighlight(record: HighlightRecord): void {
  void goToLocator({
    href: record.href,
    type: "application/xhtml+xml",
    locations: { progression: record.progression, position: record.position },
    text: { highlight: record.text, before: record.before, after: record.after },
  });
}

function row(record: HighlightRecord): HTMLLIElement {
  const li = document.createElement("li");
  const label = document.createElement("span");
  label.className = "snippet name-box";
  label.tabIndex = 0;
  label.setAttribute("role", "button");
  label.style.borderBottom = `3px solid ${record.color}`;
  label.textContent = rowLabel(record);
  label.title = rowTooltip(record);
  label.addEventListener("click", (e) => {
    e.stopPropagation();
    startRename(li, record);
  });
  label.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    e.stopPropagation();
    startRename(li, record);
  });
  const del = trashButton(() => {
    const list = highlights().filter((r) => r.id !== record.id);
    replaceHighlights(list);
    repaintFrames();
    renderHighlightList();
  });
  li.append(label, del);
  li.addEventListener("click", () => goToHighlight(record));
  return li;
}

export function renderHighlightList(): void {
  const list = document.getElementById("highlight-list");
  if (!list) return;
  const all = highlights();
  if (all.length === 0) {
    list.replaceChildren(emptyRow("하이라이트 없음"));
    return;
  }
  const shown = sortForPanel(all.filter((r) => passesFilter(r, ui.filter)), readerState.readingOrder);
  if (shown.length === 0) {
    list.replaceChildren(emptyRow("찾는 별명·본문이 없음"));
    return;
  }
  list.replaceChildren(...shown.map(row));
}

let installed = false;

export function installHighlightPanel(): void {
  if (installed) return;
  installed = true;
  document.getElementById("highlight-btn")?.addEventListener("click", () => setHighlightMode(!ui.mode));
  document.getElementById("highlight-close")?.addEventListener("click", () => {
    const panel = document.getElementById("highlight-panel");
    if (panel) panel.hidden = true;
  });
  const filter = document.getElementById("highlight-filter") as HTMLInputElement | null;
  filter?.addEventListener("input", () => {
    ui.filter = filter.value;
    renderHighlightList();
  });
  filter?.addEventListener("keydown", (e) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    ui.filter = "";
    filter.value = "";
    renderHighlightList();
  });
}
