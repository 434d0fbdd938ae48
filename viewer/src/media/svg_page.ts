// An SVG page of an image sequence, drawn as a document of its own: an SVG
// shown through <img> loads nothing from outside, so a page that draws a
// picture by reference came out blank. The frame runs no script (sandboxed
// without scripts, besides the scheme's own policy), takes no pointer
// events (taps, swipes and zoom gestures stay the viewer's) and sits on a
// white page, which a transparent drawing expects. It is drawn at its own
// size and scaled, since the page cannot reach into the frame to size it.
import { svgPageSize, type Size } from "../book/svg_size";

export interface SvgPage {
  /** The element to place in the viewer. */
  element: HTMLElement;
  /** Shows the page at `url`; `ready` runs once its size is known (null: it has none of its own). */
  show(url: string, ready: (size: Size | null) => void): void;
  /** Draws the page `scale` times its own size. */
  scale(size: Size, scale: number): void;
  hide(): void;
  dispose(): void;
}

async function ownSize(url: string, signal: AbortSignal): Promise<Size | null> {
  try {
    const response = await fetch(url, { signal });
    if (!response.ok) return null;
    // Parsed for its root's attributes only: a parsed document runs nothing and loads nothing.
    const doc = new DOMParser().parseFromString(await response.text(), "image/svg+xml");
    const svg = doc.documentElement;
    if (svg.localName !== "svg") return null;
    return svgPageSize(svg.getAttribute("width"), svg.getAttribute("height"), svg.getAttribute("viewBox"));
  } catch (e) {
    if (!signal.aborted) console.warn("svg page size", url, e);
    return null;
  }
}

export function createSvgPage(): SvgPage {
  const element = document.createElement("div");
  element.className = "svg-page";
  element.hidden = true;
  const frame = document.createElement("iframe");
  frame.setAttribute("sandbox", "allow-same-origin");
  frame.setAttribute("scrolling", "no");
  frame.tabIndex = -1;
  frame.title = "";
  element.appendChild(frame);
  let loading: AbortController | null = null;

  return {
    element,
    show(url, ready) {
      loading?.abort();
      const ctl = new AbortController();
      loading = ctl;
      element.hidden = false;
      if (frame.getAttribute("src") !== url) frame.src = url;
      void ownSize(url, ctl.signal).then((size) => {
        if (loading === ctl) ready(size);
      });
    },
    scale(size, scale) {
      element.style.width = `${size.width * scale}px`;
      element.style.height = `${size.height * scale}px`;
      frame.style.width = `${size.width}px`;
      frame.style.height = `${size.height}px`;
      frame.style.transform = `scale(${scale})`;
    },
    hide() {
      loading?.abort();
      loading = null;
      element.hidden = true;
      frame.removeAttribute("src");
    },
    dispose() {
      loading?.abort();
      loading = null;
      element.remove();
    },
  };
}
