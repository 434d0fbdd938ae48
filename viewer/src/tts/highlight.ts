// The sentence being read, painted in its frame under the highlight name
// "tts". Only one frame carries it at a time.

export const TTS_HIGHLIGHT = "tts";
const RULE_ID = "app-tts-highlight-rule";
const RULE = "::highlight(tts){background-color:#c3d0ff;color:#16181d;}";

interface HighlightWindow extends Window {
  Highlight?: new (...ranges: Range[]) => unknown;
  CSS: typeof CSS & { highlights?: Map<string, unknown> };
}

let paintedIn: HighlightWindow | null = null;

function injectRule(doc: Document): void {
  if (doc.getElementById(RULE_ID)) return;
  const style = doc.createElementNS("http://www.w3.org/1999/xhtml", "style") as HTMLStyleElement;
  style.id = RULE_ID;
  style.textContent = RULE;
  (doc.head ?? doc.documentElement)?.appendChild(style);
}

export function clearSentenceHighlight(): void {
  try {
    paintedIn?.CSS?.highlights?.delete(TTS_HIGHLIGHT);
  } catch {
    // The frame has gone away; so has its highlight.
  }
  paintedIn = null;
}

export function paintSentenceHighlight(wnd: Window, range: Range): void {
  clearSentenceHighlight();
  const w = wnd as HighlightWindow;
  try {
    if (!w.Highlight || !w.CSS?.highlights) return;
    injectRule(w.document);
    w.CSS.highlights.set(TTS_HIGHLIGHT, new w.Highlight(range));
    paintedIn = w;
  } catch {
    // A frame without the highlight API shows no sentence mark.
  }
}
