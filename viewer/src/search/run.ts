// In-book search: `search-btn` or Enter in `search-input` runs a search over
// the open publication (the PDF view's own search for PDF documents), lists
// up to 100 results in `search-panel` (saying so under them when the book
// holds more) and marks the hits in the frames on
// view. Every search and every opening takes a new generation; results that
// arrive under an older one are dropped.
import { setSearchTerm } from "../paint/painter";
import { goToLocator } from "../book/go_to";
import { closeFloatingPanels } from "../chrome/panels";
import { readerState } from "../book/state";
import { setStatus } from "../chrome/status";
import { recordUsage } from "../shell/usage";
import { searchBook, type ItemHit } from "./book_search";
import { MAX_RESULTS, snippetParts } from "./hits";

export interface ResultRow {
  where: string;
  snippet: string;
  go: () => void;
}

interface PdfHit {
  page: number;
  snippet: string;
}

type PdfSearch = (query: string) => Promise<PdfHit[]>;

let generation = 0;

function pdfSearch(): PdfSearch | null {
  const search = readerState.mediaView?.search;
  return typeof search === "function" ? (search as PdfSearch) : null;
}

function snippetSpan(snippet: string, query: string): HTMLSpanElement {
  const span = document.createElement("span");
  span.className = "snippet";
  const parts = snippetParts(snippet, query);
  if (!parts) {
    span.textContent = snippet;
    return span;
  }
  const mark = document.createElement("mark");
  mark.textContent = parts.mark;
  span.append(parts.before, mark, parts.after);
  return span;
}

/** Under a list cut at the limit: the reader is told the book holds more. */
function showCutNote(cut: boolean): void {
  const note = document.getElementById("search-more");
  if (!note) return;
  note.textContent = cut ? `결과가 많아 앞의 ${MAX_RESULTS}개만 보여 줍니다.` : "";
  note.hidden = !cut;
}

export function renderResults(rows: readonly ResultRow[], query: string, cut = false): void {
  closeFloatingPanels("search-panel");
  const panel = document.getElementById("search-panel");
  if (panel) panel.hidden = false;
  showCutNote(cut && rows.length > 0);
  const list = document.getElementById("search-list");
  if (!list) return;
  list.replaceChildren();
  if (rows.length === 0) {
    const li = document.createElement("li");
    li.className = "empty";
    li.textContent = "결과 없음";
    list.appendChild(li);
    return;
  }
  for (const row of rows) {
    const li = document.createElement("li");
    const where = document.createElement("span");
    where.className = "where";
    where.textContent = row.where;
    li.append(where, snippetSpan(row.snippet, query));
    li.addEventListener("click", row.go);
    list.appendChild(li);
  }
}

async function resultRows(query: string, mine: () => boolean): Promise<{ rows: ResultRow[]; cut: boolean }> {
  const media = readerState.mediaView;
  const pdf = pdfSearch();
  if (media && pdf) {
    const hits = await pdf.call(media, query);
    const rows = (Array.isArray(hits) ? hits : []).map((h) => ({
      where: `${h.page}쪽`,
      snippet: String(h.snippet ?? ""),
      go: () => media.hooks.goto(h.page),
    }));
    return { rows, cut: false };
  }
  const { hits, cut } = await searchBook(readerState.publication, readerState.positions, query, () => !mine());
  return { rows: hits.map((h) => ({ where: `위치 ${h.position}`, snippet: h.snippet, go: () => void goToHit(h) })), cut };
}

/**
 * Opens the screen of the hit itself, not the start of its position: the
 * navigator looks the quoted hit up in its chapter (its position and share
 * of the text say where, should the quote not be found).
 */
function goToHit(hit: ItemHit): Promise<void> {
  return goToLocator({
    href: hit.href,
    type: "application/xhtml+xml",
    locations: { progression: hit.progression, ...(hit.position > 0 ? { position: hit.position } : {}) },
    text: { ...hit.quote },
  });
}

export async function runSearch(): Promise<void> {
  const mine = ++generation;
  const current = () => mine === generation;
  const query = (document.getElementById("search-input") as HTMLInputElement | null)?.value ?? "";
  const term = query.trim();
  setStatus("로딩중");
  let rows: ResultRow[];
  let cut: boolean;
  try {
    ({ rows, cut } = await resultRows(query, current));
  } catch (e) {
    if (current()) setStatus(`error: ${e instanceof Error ? e.message : String(e)}`);
    return;
  }
  if (!current()) return;
  recordUsage("search", { resultCount: rows.length, queryLen: term.length });
  renderResults(rows, term, cut);
  // Marks belong to books; the PDF view marks its own hits.
  setSearchTerm(pdfSearch() ? "" : term);
  setStatus("완료");
}

/** No term marked any more; every frame is repainted, so no hit stays painted. */
export function clearSearchMarking(): void {
  setSearchTerm("");
}

/** At every opening: running searches are dropped, marks and results go. */
export function resetSearch(): void {
  generation++;
  clearSearchMarking();
  const panel = document.getElementById("search-panel");
  if (panel) panel.hidden = true;
  document.getElementById("search-list")?.replaceChildren();
  showCutNote(false);
}

let installed = false;

export function installSearch(): void {
  if (installed) return;
  installed = true;
  document.getElementById("search-btn")?.addEventListener("click", () => void runSearch());
  document.getElementById("search-input")?.addEventListener("keydown", (e) => {
    if ((e as KeyboardEvent).key !== "Enter") return;
    closeFloatingPanels("search-panel");
    void runSearch();
  });
  document.getElementById("search-close")?.addEventListener("click", () => {
    const panel = document.getElementById("search-panel");
    if (panel) panel.hidden = true;
    clearSearchMarking();
  });
}
