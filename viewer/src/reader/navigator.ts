// Building the Readium EPUB navigator for a book and answering its listeners.
import { EpubNavigator, FrameManager, FramePoolManager, type EpubNavigatorListeners } from "@readium/navigator";
import type { Locator, Publication } from "@readium/shared";
import { NAVIGATOR_KEY_PERIPHERALS } from "../book/input_rules";
import { layoutHooks } from "../book/layout_hooks";
import { mendChapterDocuments, mendFrameHide, mendFramePaging, mendPoolUpdates, mendVerticalStyleSheets } from "./navigator_mends";
import { mendFixedLayoutPages } from "./fixed_layout_mends";
import { mendMediaTypes } from "./media_type_mends";
import { readiumCssVariant } from "./readium_css_variant";
import { onNavigatorTap } from "./page_turns";
import { onNavigatorPeripheral, watchFrameKeys } from "./reading_keys";
import { releaseHiddenFrameFocus } from "./frame_focus";
import { rewireFrames, setUpFrameGestures } from "../highlights/gestures";
import { frameHref, paintFrame } from "../paint/painter";
import { afterPositionChange } from "./pages";
import { installFramePanelCloser } from "../chrome/panels";
import { continuousActiveOrPending, readerState } from "../book/state";

export const FIRST_FRAME_WARN_MS = 15_000;

/** The navigator repeats the same locator several times per load; only changes count. */
export function locatorKey(locator: Locator | { href: string; locations?: { progression?: number; position?: number } }): string {
  const l = locator.locations ?? {};
  return `${locator.href}|${l.progression ?? ""}|${l.position ?? ""}`;
}

function listeners(): EpubNavigatorListeners {
  let lastKey = "";
  const nothing = () => {};
  return {
    frameLoaded: (wnd: Window) => {
      console.info("frame loaded");
      let href: string | null = null;
      try {
        href = frameHref(wnd.document);
      } catch {
        href = null;
      }
      if (href !== null) paintFrame(wnd, href);
      else installFramePanelCloser(wnd);
      watchFrameKeys(wnd);
      setUpFrameGestures(wnd);
    },
    positionChanged: (locator: Locator) => {
      rewireFrames();
      const key = locatorKey(locator);
      // The chapter that had the focus may just have been hidden.
      releaseHiddenFrameFocus();
      if (key === lastKey) return;
      lastKey = key;
      if (continuousActiveOrPending()) return;
      afterPositionChange(locator as never);
    },
    tap: (e) => onNavigatorTap(e),
    click: (e) => onNavigatorTap(e),
    zoom: nothing,
    miscPointer: nothing,
    scroll: nothing,
    customEvent: nothing,
    // Links to the web, mail, phone and outside the reading order do nothing.
    handleLocator: () => true,
    textSelected: nothing,
    contentProtection: nothing,
    contextMenu: nothing,
    peripheral: (data) => onNavigatorPeripheral(data as { type?: string }),
  } as EpubNavigatorListeners;
}

export function createNavigator(host: HTMLElement, publication: Publication, positions: Locator[]): EpubNavigator {
  mendFramePaging(FrameManager);
  mendPoolUpdates(FramePoolManager);
  mendFixedLayoutPages();
  mendMediaTypes();
  const nav = new EpubNavigator(host, publication, listeners(), positions, undefined, {
    preferences: { ...layoutHooks.constructionPreferences(), columnCount: 2, minimalLineLength: 10 },
    defaults: {},
    keyboardPeripherals: NAVIGATOR_KEY_PERIPHERALS as never,
  });
  const meta = publication.metadata;
  const variant = readiumCssVariant(meta.effectiveReadingProgression, meta.languages);
  mendVerticalStyleSheets(nav, variant);
  mendChapterDocuments(nav);
  readerState.verticalWriting = variant === "vertical";
  return nav;
}

/** Waits for the first frame; a navigator that never delivers one is only warned about. */
export async function loadNavigator(nav: EpubNavigator): Promise<void> {
  const timer = setTimeout(
    () => console.warn("navigator load 15초 초과 — 첫 프레임이 오지 않는다"),
    FIRST_FRAME_WARN_MS,
  );
  try {
    await nav.load();
  } finally {
    clearTimeout(timer);
  }
  mendFrameHide(nav.pool.currentFrames[0]);
  console.info("navigator loaded");
}

export { readerState };
