// The library screen (#library): the publications kept in the library folder
// as a grid of cards, with search, sort, open and delete.
import { libraryList, libraryOpen, libraryRemove, type LibraryEntry } from "../shell/commands";
import { openErrorText, errorMessage } from "../chrome/error_text";
import { isSuperseded } from "../chrome/failure";
import { confirmDialog } from "../shell/framework";
import { fillJoinedNames } from "../chrome/joined_names";
import {
  bookStorageKeys,
  deleteQuestion,
  EMPTY_LIBRARY_TEXT,
  NO_MATCH_TEXT,
  SORT_KEY,
  sizeText,
  sortOrderFromStored,
  UNREADABLE_TEXT,
  visibleEntries,
  type SortOrder,
} from "./rules";
import * as progress from "../chrome/progress";
import { setStatus } from "../chrome/status";
import { readAloudHooks } from "../book/feature_hooks";
import { recordUsage } from "../shell/usage";

export type OpenBook = (manifestUrl: string) => Promise<void>;

let openBook: OpenBook | null = null;
let showGeneration = 0;
let entries: LibraryEntry[] = [];
let order: SortOrder = "recent";

const byId = (id: string) => document.getElementById(id);

function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

async function loadList(): Promise<void> {
  try {
    const answer = await libraryList();
    entries = Array.isArray(answer) ? answer : [];
  } catch (e) {
    console.error("library_list", e);
    entries = [];
  }
  render();
}

function placeholder(title: string): HTMLElement {
  const ph = document.createElement("div");
  ph.className = "lib-ph";
  ph.textContent = title;
  return ph;
}

const SVG_NS = "http://www.w3.org/2000/svg";

function trashIcon(): SVGElement {
  const svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("class", "button-icon");
  svg.setAttribute("aria-hidden", "true");
  const use = document.createElementNS(SVG_NS, "use");
  use.setAttribute("href", "#icon-trash");
  svg.appendChild(use);
  return svg;
}

function card(entry: LibraryEntry): HTMLElement {
  const title = entry.title ?? "";
  const el = document.createElement("div");
  el.className = "lib-card";
  el.dataset.file = entry.file;
  el.setAttribute("role", "listitem");
  if (entry.current) el.classList.add("lib-card--current");
  if (entry.readable === false) el.classList.add("lib-card--dead");
  if (entry.current) {
    const badge = document.createElement("span");
    badge.className = "lib-badge";
    badge.textContent = "읽는 중";
    el.appendChild(badge);
  }

  const open = document.createElement("button");
  open.type = "button";
  open.className = "lib-open";
  open.setAttribute("aria-label", `${title} 열기`);
  if (typeof entry.cover === "string" && entry.cover !== "") {
    const img = document.createElement("img");
    img.className = "lib-cover";
    img.alt = "";
    img.loading = "lazy";
    img.addEventListener("error", () => img.replaceWith(placeholder(title)), { once: true });
    img.src = entry.cover;
    open.appendChild(img);
  } else {
    open.appendChild(placeholder(title));
  }
  const titleEl = document.createElement("div");
  titleEl.className = "lib-title";
  titleEl.textContent = title;
  open.appendChild(titleEl);
  const sub = document.createElement("div");
  sub.className = "lib-sub";
  // Neither the author nor the size ("1.6 MB") breaks inside itself.
  const author = entry.author ?? "";
  const size = { text: sizeText(entry.size), className: "lib-size" };
  fillJoinedNames(sub, author !== "" ? [{ text: author }, size] : [size]);
  open.appendChild(sub);
  el.appendChild(open);

  const del = document.createElement("button");
  del.type = "button";
  del.className = "del lib-del";
  del.appendChild(trashIcon());
  del.setAttribute("aria-label", `${title} 삭제`);
  del.disabled = entry.current === true;
  del.title = entry.current ? "지금 읽는 책은 지울 수 없습니다" : "이 기기에서 지우기";
  el.appendChild(del);
  return el;
}

function render(): void {
  const query = (byId("library-search") as HTMLInputElement | null)?.value ?? "";
  const shown = visibleEntries(entries, query, order);
  byId("library-sort")
    ?.querySelectorAll<HTMLElement>(".vs-opt")
    .forEach((b) => {
      const on = b.dataset.sort === order;
      b.classList.toggle("active", on);
      b.setAttribute("aria-pressed", on ? "true" : "false");
    });
  byId("library-grid")?.replaceChildren(...shown.map(card));
  const empty = byId("library-empty");
  if (empty) {
    empty.hidden = shown.length > 0;
    empty.textContent = entries.length === 0 ? EMPTY_LIBRARY_TEXT : NO_MATCH_TEXT;
  }
}

async function makeCurrent(entry: LibraryEntry): Promise<void> {
  if (entry.readable === false) {
    setStatus(UNREADABLE_TEXT);
    return;
  }
  setStatus("여는 중");
  progress.step(0);
  try {
    const base = await libraryOpen(entry.file);
    if (!openBook) throw new Error("library not initialised");
    await openBook(new URL("manifest.json", base).href);
  } catch (e) {
    if (isSuperseded(e)) return;
    console.error("library open", entry.file, e);
    progress.end(false);
    setStatus(openErrorText(e));
    await loadList();
  }
}

function removeBookStorage(identifier: string): void {
  const keys: string[] = [];
  for (let i = 0; i < localStorage.length; i++) {
    const k = localStorage.key(i);
    if (k !== null) keys.push(k);
  }
  for (const k of bookStorageKeys(keys, identifier)) localStorage.removeItem(k);
}

async function deleteEntry(entry: LibraryEntry): Promise<void> {
  if (!(await confirmDialog(deleteQuestion(entry.title ?? ""), "책 삭제"))) return;
  try {
    await libraryRemove(entry.file);
    removeBookStorage(entry.identifier ?? "");
    recordUsage("library_remove", { kind: entry.kind });
  } catch (e) {
    console.error("library remove", entry.file, e);
    setStatus(errorMessage(e));
  }
  await loadList();
}

function onGridClick(e: MouseEvent): void {
  const target = e.target instanceof Element ? e.target : null;
  const cardEl = target?.closest<HTMLElement>(".lib-card");
  if (!target || !cardEl) return;
  const entry = entries.find((x) => x.file === cardEl.dataset.file);
  if (!entry) return;
  if (target.closest(".lib-del")) {
    if (!entry.current) void deleteEntry(entry);
  } else if (target.closest(".lib-open")) {
    void makeCurrent(entry);
  }
}

export function initLibrary(open: OpenBook): void {
  openBook = open;
  order = sortOrderFromStored(readStored(SORT_KEY));
  byId("library-close")?.addEventListener("click", hideLibrary);
  byId("library-search")?.addEventListener("input", render);
  byId("library-sort")?.addEventListener("click", (e) => {
    const button = e.target instanceof Element ? e.target.closest<HTMLElement>(".vs-opt") : null;
    const sort = button?.dataset.sort;
    if (sort !== "recent" && sort !== "title") return;
    order = sort;
    try {
      localStorage.setItem(SORT_KEY, sort);
    } catch {
      // Storage may be full or off; the order still applies for this run.
    }
    render();
  });
  byId("library-grid")?.addEventListener("click", onGridClick);
}

export function libraryOpenBook(): OpenBook | null {
  return openBook;
}

export async function showLibrary(): Promise<void> {
  // The library covers the book, and the read-aloud controls with it: a
  // voice reading on behind it would turn pages nobody sees.
  readAloudHooks.stop();
  const generation = ++showGeneration;
  await loadList();
  if (generation !== showGeneration) return;
  const el = byId("library");
  if (el) el.hidden = false;
  recordUsage("library_show", { count: entries.length });
}

export function hideLibrary(): void {
  showGeneration++;
  const el = byId("library");
  if (el) el.hidden = true;
}
