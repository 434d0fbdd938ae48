// The zoom controls of the PDF view: steps, page width, a typed percentage of
// the page-fit scale, and the fit modes renewed after a window resize.
import { parseZoomInput, zoomPercent } from "./zoom_rules";

export interface ZoomTarget {
  currentScale: number;
  currentScaleValue: string;
  increaseScale(): void;
  decreaseScale(): void;
  update(): void;
}

export const RESIZE_SETTLE_MS = 300;

const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T | null;

export interface Zoom {
  /** Called on every scale change of the viewer. */
  scaleChanged(): void;
  /** The page-fit scale zoom percentages are relative to. */
  referenceScale(): number;
}

export function installZoom(viewer: ZoomTarget, signal: AbortSignal): Zoom {
  let reference = viewer.currentScale;
  const show = () => {
    const input = byId<HTMLInputElement>("zoom-input");
    if (input && document.activeElement !== input) input.value = String(zoomPercent(viewer.currentScale, reference));
    byId("zoom-width-btn")?.setAttribute("aria-pressed", String(viewer.currentScaleValue === "page-width"));
  };
  const scaleChanged = () => {
    if (viewer.currentScaleValue === "page-fit") reference = viewer.currentScale;
    show();
  };
  const on = (id: string, event: string, fn: (e: Event) => void) => byId(id)?.addEventListener(event, fn, { signal });
  on("zoom-dec-btn", "click", () => viewer.decreaseScale());
  on("zoom-inc-btn", "click", () => viewer.increaseScale());
  on("zoom-width-btn", "click", () => {
    viewer.currentScaleValue = viewer.currentScaleValue === "page-width" ? "page-fit" : "page-width";
  });
  on("zoom-input", "change", (e) => {
    const input = e.currentTarget as HTMLInputElement;
    const percent = parseZoomInput(input.value);
    if (percent === null) input.value = String(zoomPercent(viewer.currentScale, reference));
    else viewer.currentScaleValue = String((reference * percent) / 100);
  });
  let resizeTimer: ReturnType<typeof setTimeout> | null = null;
  window.addEventListener(
    "resize",
    () => {
      if (resizeTimer !== null) clearTimeout(resizeTimer);
      resizeTimer = setTimeout(() => {
        resizeTimer = null;
        const mode = viewer.currentScaleValue;
        if (mode === "page-fit" || mode === "page-width") {
          viewer.currentScaleValue = mode;
          viewer.update();
        }
      }, RESIZE_SETTLE_MS);
    },
    { signal },
  );
  signal.addEventListener("abort", () => {
    if (resizeTimer !== null) clearTimeout(resizeTimer);
  });
  show();
  return { scaleChanged, referenceScale: () => reference };
}
