// Loading a document into one of the continuous view's frames, and waiting
// until it has settled enough to be measured.

export const LOAD_GIVE_UP_MS = 8000;
export const IMAGE_WAIT_MS = 2000;

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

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

/**
 * Fonts ready (a failure counts as ready), then the images loaded or failed,
 * 2 s at most; then `rest` ms more. Measuring passes no rest: reading the
 * height lays the document out with everything it has, and a fixed wait per
 * item would cost more than the measuring itself.
 */
export async function settle(doc: Document, rest: number): Promise<void> {
  // A first layout makes the document ask for its fonts; only then is waiting for them meaningful.
  void doc.documentElement?.scrollHeight;
  try {
    await doc.fonts.ready;
  } catch {
    // A font set that never gets ready counts as ready.
  }
  const pending = [...doc.images].filter((img) => !img.complete);
  if (pending.length > 0) {
    const loaded = Promise.all(
      pending.map(
        (img) =>
          new Promise<void>((r) => {
            img.addEventListener("load", () => r(), { once: true });
            img.addEventListener("error", () => r(), { once: true });
          }),
      ),
    );
    await Promise.race([loaded, sleep(IMAGE_WAIT_MS)]);
  }
  if (rest > 0) await sleep(rest);
}
