// Which of the navigator's frames the reader is meant to see. The navigator
// keeps the chapters around the one shown in the page as hidden frames; the
// ones it shows are its current frames (one for a reflowable book, a spread
// for a fixed-layout one).
import type { EpubNavigator } from "@readium/navigator";
import { readerState } from "./state";

/** Laid out with a width and not hidden: on screen, unless something covers it. */
export function frameShown(frame: HTMLIFrameElement): boolean {
  return frame.getBoundingClientRect().width > 0 && getComputedStyle(frame).visibility !== "hidden";
}

/** The frame elements the navigator shows as its current ones; empty when it has none (yet). */
export function navigatorCurrentFrames(nav: EpubNavigator | null = readerState.navigator): HTMLIFrameElement[] {
  const out: HTMLIFrameElement[] = [];
  let frames: readonly ({ iframe: HTMLIFrameElement } | undefined)[] = [];
  try {
    frames = nav?.pool.currentFrames ?? [];
  } catch {
    return out;
  }
  for (const f of frames) {
    try {
      // A destroyed frame answers its element by throwing.
      if (f?.iframe) out.push(f.iframe);
    } catch {
      // Gone meanwhile.
    }
  }
  return out;
}
