// The library screen (#library): the publications kept in the library folder.

export type OpenBook = (manifestUrl: string) => Promise<void>;

let openBook: OpenBook | null = null;
let showGeneration = 0;

export function initLibrary(open: OpenBook): void {
  openBook = open;
  document.getElementById("library-close")?.addEventListener("click", hideLibrary);
}

export function libraryOpenBook(): OpenBook | null {
  return openBook;
}

export function showLibrary(): void {
  showGeneration++;
  const el = document.getElementById("library");
  if (el) el.hidden = false;
}

export function hideLibrary(): void {
  showGeneration++;
  const el = document.getElementById("library");
  if (el) el.hidden = true;
}
