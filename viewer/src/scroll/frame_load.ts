// Loading a document into one of the continuous view's frames.

export const LOAD_GIVE_UP_MS = 8000;

function locationOf(frame: HTMLIFrameElement): string | null {
  try {
    return frame.contentWindow?.location.href ?? null;
  } catch {
    return null;
  }
}

/**
 * Points the frame at `url` and waits for a load after which the frame shows
 * exactly that address (an earlier document's late load is waited past);
 * after 8 s it goes on with whatever window the frame has.
 */
export function loadInto(frame: HTMLIFrameElement, url: string): Promise<Window | null> {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      frame.removeEventListener("load", onLoad);
      clearTimeout(timer);
      resolve(frame.contentWindow);
    };
    const onLoad = () => {
      if (locationOf(frame) === url) finish();
    };
    const timer = setTimeout(finish, LOAD_GIVE_UP_MS);
    frame.addEventListener("load", onLoad);
    frame.src = url;
  });
}
