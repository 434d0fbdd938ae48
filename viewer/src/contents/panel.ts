// The table of contents (`toc-panel`): the PDF view's outline when it offers
// one, else the book's contents from the manifest. A click on an entry goes
// there and closes the panel; nested entries sit in a list of their own right
// after their parent, so a click on one never reaches the parent.
import { hrefLocator } from "../book/locator_like";
import { goToLocator } from "../book/go_to";
import { toggleFloatingPanel } from "../chrome/panels";
import { readerState } from "../book/state";

export interface BookTocEntry {
  title?: string;
  href?: string;
  type?: string;
  children?: BookTocEntry[];
}

export interface PdfTocEntry {
  title: string;
  page: number;
  children?: PdfTocEntry[];
}

type Entry = { label: string; go: () => void; children: Entry[] };

const asList = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

function bookEntries(items: unknown): Entry[] {
  return asList(items)
    .filter((e): e is BookTocEntry => !!e && typeof e === "object")
    .map((e) => {
      const href = typeof e.href === "string" ? e.href : "";
      const title = typeof e.title === "string" ? e.title : "";
      return {
        label: title !== "" ? title : href,
        go: () => {
          if (href === "") return;
          const locator = hrefLocator(href);
          void goToLocator({ ...locator, type: e.type || locator.type, title: title || undefined });
        },
        children: bookEntries(e.children),
      };
    });
}

function pdfEntries(items: unknown, goto: (page: number) => void): Entry[] {
  return asList(items)
    .filter((e): e is PdfTocEntry => !!e && typeof e === "object")
    .map((e) => ({
      label: typeof e.title === "string" ? e.title : "",
      go: () => {
        if (Number.isFinite(e.page)) goto(e.page);
      },
      children: pdfEntries(e.children, goto),
    }));
}

function fill(list: HTMLElement, entries: Entry[]): void {
  for (const entry of entries) {
    const li = document.createElement("li");
    li.textContent = entry.label;
    li.addEventListener("click", (e) => {
      e.stopPropagation();
      entry.go();
      const panel = document.getElementById("toc-panel");
      if (panel) panel.hidden = true;
    });
    list.appendChild(li);
    if (entry.children.length > 0) {
      const nested = document.createElement("ul");
      fill(nested, entry.children);
      list.appendChild(nested);
    }
  }
}

export function renderContents(): void {
  const list = document.getElementById("toc-list");
  if (!list) return;
  list.replaceChildren();
  // While a media view is shown only its own outline counts: the book
  // contents kept from an earlier book belong to that book.
  const media = readerState.mediaView;
  const entries = media ? pdfEntries(media.toc, (page) => media.hooks.goto(page)) : bookEntries(readerState.toc);
  if (entries.length === 0) {
    const li = document.createElement("li");
    li.className = "empty";
    li.textContent = "목차 없음";
    list.appendChild(li);
    return;
  }
  fill(list, entries);
}

let installed = false;

export function installContents(): void {
  if (installed) return;
  installed = true;
  document.getElementById("toc-btn")?.addEventListener("click", () => toggleFloatingPanel("toc-panel", renderContents));
  document.getElementById("toc-close")?.addEventListener("click", () => {
    const panel = document.getElementById("toc-panel");
    if (panel) panel.hidden = true;
  });
}
