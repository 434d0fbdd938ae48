// Which chapter frame holds the keyboard. A frame the reader clicked into
// keeps the focus after it has been hidden, where the navigator no longer
// listens to it; the page takes the focus back.
import { frameShown, navigatorCurrentFrames } from "../book/navigator_frames";
import { readerState } from "../book/state";

/**
 * A chapter frame the reader no longer sees: hidden, or not among the
 * frames the navigator shows (the pages of a fixed-layout book stay loaded
 * beside the ones on view, only moved out of the reading area).
 */
export function isHiddenFrame(el: Element | null): el is HTMLIFrameElement {
  if (!(el instanceof HTMLIFrameElement)) return false;
  const host = readerState.navHost;
  if (!host || !host.contains(el)) return false;
  if (!frameShown(el)) return true;
  // Without current frames (between loads) there is nothing to tell by.
  const shown = navigatorCurrentFrames();
  return shown.length > 0 && !shown.includes(el);
}

/**
 * After a turn across chapters (or pages) the frame the reader clicked into
 * is hidden but keeps the focus, and the navigator no longer listens to it:
 * every later key would be lost. The page takes the focus back.
 */
export function releaseHiddenFrameFocus(): void {
  const active = document.activeElement;
  if (!isHiddenFrame(active)) return;
  active.blur();
  if (document.activeElement === active) window.focus();
}
