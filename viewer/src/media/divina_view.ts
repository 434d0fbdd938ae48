// The image-sequence viewer: one image of the reading order at a time in a
// scrolling, zoomable box, turned by taps in the outer quarters, swipes and
// the reader's keys; the shown index is kept under "divina:" and the book id.
import { tapZone } from "../book/input_rules";
import type { MediaViewOptions } from "../book/media_views";
import { attachSwipe } from "../book/swipe";
import type { MediaView } from "../book/state";
import { recordUsage } from "../shell/usage";
import { parseImageIndex, DIVINA_KEY_PREFIX, SVG_TYPE } from "./divina_rules";
import type { Size } from "../book/svg_size";
import { clampIndex, mediaItems } from "./reading_order";
import { readStored, writeStored } from "./stored";
import { createSvgPage } from "./svg_page";
import { createZoomController, viewBox } from "./zoom";

const RESIZE_SETTLE_MS = 300;

export function startDivinaView(options: MediaViewOptions): MediaView {
  const items = mediaItems(options.manifest, options.baseUrl);
  const key = DIVINA_KEY_PREFIX + options.bookId;

  const root = document.createElement("div");
  root.className = "divina-viewer";
  const img = document.createElement("img");
  img.alt = "";
  const svg = createSvgPage();
  root.append(img, svg.element);
  options.container.appendChild(root);

  // The SVG page shown, with the size it is drawn at (null: none yet).
  let svgShown = false;
  let svgSize: Size | null = null;
  const content = (): Size | null => {
    if (svgShown) return svgSize;
    return img.naturalWidth > 0 && img.naturalHeight > 0 ? { width: img.naturalWidth, height: img.naturalHeight } : null;
  };
  const zoom = createZoomController({
    wrap: root,
    bookId: options.bookId,
    content,
    apply: (factor) => {
      const size = content();
      if (!size) return;
      const box = viewBox(root);
      const fit = Math.min(box.width / size.width, box.height / size.height);
      if (svgShown) svg.scale(size, fit * factor);
      else img.style.width = `${size.width * fit * factor}px`;
    },
  });

  let current = 0;
  let prefetch: HTMLImageElement | null = null;

  function show(index: number): void {
    if (items.length === 0) return;
    current = clampIndex(index, items.length);
    const item = items[current];
    svgShown = item.type === SVG_TYPE;
    svgSize = null;
    img.hidden = svgShown;
    if (svgShown) {
      img.removeAttribute("src");
      // A drawing without a size of its own fills the view.
      svg.show(item.url, (size) => {
        const box = viewBox(root);
        svgSize = size ?? { width: box.width, height: box.height };
        fitShown();
      });
    } else {
      svg.hide();
      img.src = item.url;
      // A prefetched image is available at once, before its load event: fit it now,
      // or it shows for a moment at the previous image's width.
      if (img.complete && img.naturalWidth > 0) fitShown();
    }
    const next = items[current + 1];
    if (next && next.type !== SVG_TYPE) {
      prefetch = new Image();
      prefetch.src = next.url;
    } else {
      prefetch = null;
    }
    options.setPage(current + 1, items.length);
    writeStored(key, String(current));
  }

  const turn = (dir: number, method: "tap" | "swipe") => {
    if (dir === 0) return;
    recordUsage("page_turn", { method, dir });
    show(current + dir);
  };

  function fitShown(): void {
    zoom.refresh();
    root.scrollTo(0, 0);
  }
  const onLoad = () => fitShown();
  const onClick = (e: MouseEvent) => {
    const rect = root.getBoundingClientRect();
    turn(tapZone(e.clientX - rect.left, rect.width, options.rtl()), "tap");
  };
  let resizeTimer: ReturnType<typeof setTimeout> | undefined;
  const onResize = () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => zoom.refresh(), RESIZE_SETTLE_MS);
  };
  const rtlAtStart = options.rtl();
  const detachSwipe = attachSwipe(
    root,
    (dir) => {
      if (!zoom.blocksSwipe()) turn(dir, "swipe");
    },
    () => rtlAtStart,
  );
  img.addEventListener("load", onLoad);
  root.addEventListener("click", onClick);
  window.addEventListener("resize", onResize);

  if (items.length === 0) options.setPage(null);
  else show(parseImageIndex(readStored(key)));

  return {
    hooks: {
      next: () => show(current + 1),
      prev: () => show(current - 1),
      goto: (page: number) => show(page - 1),
      first: () => show(0),
      last: () => show(items.length - 1),
    },
    cleanup: () => {
      window.removeEventListener("resize", onResize);
      clearTimeout(resizeTimer);
      detachSwipe();
      zoom.cleanup();
      svg.dispose();
      img.removeEventListener("load", onLoad);
      root.removeEventListener("click", onClick);
      prefetch = null;
      root.remove();
    },
  };
}
