// What every pdf.js viewer of the page is made of: its fixed localisation
// and its two elements.

/** pdf.js asks its localisation for every text; the view answers with the fallbacks. */
export const FIXED_L10N = {
  getLanguage: () => "ko",
  getDirection: () => "ltr",
  get: async (_ids: unknown, _args?: unknown, fallback?: string) => fallback ?? "",
  translate: async () => {},
  translateOnce: async () => {},
  pause: () => {},
  resume: () => {},
  destroy: async () => {},
};

/** The viewer's scrolling container (class "pdf-viewer") holding its page area (class "pdfViewer"), put into `parent`. */
export function viewerElements(parent: HTMLElement): { root: HTMLDivElement; inner: HTMLDivElement } {
  const root = document.createElement("div");
  root.className = "pdf-viewer";
  const inner = document.createElement("div");
  inner.className = "pdfViewer";
  root.appendChild(inner);
  parent.appendChild(root);
  return { root, inner };
}
