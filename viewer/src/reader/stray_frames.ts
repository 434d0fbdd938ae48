// A move ends with one chapter frame on screen: the navigator's own. A move
// that the navigator answers late, or an update of its frames that ran past
// the next one, can leave the frame of a chapter it left showing beside the
// new one (or over it), and the reader then sees, and read-aloud reads, a
// chapter the navigator has moved away from. Such a frame is hidden as the
// navigator hides the frames it keeps aside. A fixed-layout spread shows
// several frames at once and is left as it is.
import { frameShown, navigatorCurrentFrames } from "../book/navigator_frames";
import { readerState } from "../book/state";
import { isFixedLayout } from "../pages/model";

export function hideStrayFrames(): void {
  const host = readerState.navHost;
  if (!host || !readerState.navigator || isFixedLayout()) return;
  const current = navigatorCurrentFrames();
  // Without a current frame shown there is nothing to tell a stray by.
  if (!current.some(frameShown)) return;
  for (const frame of host.querySelectorAll<HTMLIFrameElement>("iframe")) {
    if (current.includes(frame) || !frameShown(frame)) continue;
    frame.style.visibility = "hidden";
    frame.style.opacity = "0";
    frame.style.pointerEvents = "none";
  }
}
