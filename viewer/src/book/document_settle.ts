// Waiting until a frame's document has what its layout depends on, before it
// is measured: its fonts, then its images (loaded or failed, 2 s at most,
// told by the images themselves rather than by their events).
// No fixed rest follows by default: reading a size lays the document out
// with everything it has, and a fixed wait per item would cost more than the
// measuring itself.

export const IMAGE_WAIT_MS = 2000;
/** How often a wait looks again. */
const LOOK_MS = 10;

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/**
 * Resolves once `done` holds (looked at every few milliseconds), or after
 * `limitMs`. A frame sandboxed without scripts delivers no events to the
 * page's listeners, so an image's "load" is never heard there: whether it
 * is done is read off the element instead.
 */
export function settled(done: () => boolean, limitMs: number): Promise<void> {
  return new Promise<void>((resolve) => {
    const until = performance.now() + limitMs;
    const look = () => {
      if (done() || performance.now() >= until) resolve();
      else setTimeout(look, LOOK_MS);
    };
    look();
  });
}

export async function settleDocument(doc: Document, rest = 0): Promise<void> {
  // A first layout makes the document ask for the fonts it uses; only then does waiting for them mean anything.
  void (doc.scrollingElement ?? doc.documentElement)?.scrollHeight;
  try {
    await doc.fonts.ready;
  } catch {
    // A font set that never gets ready counts as ready.
  }
  const pending = [...doc.images].filter((img) => !img.complete);
  // An image that fails is complete too.
  if (pending.length > 0) await settled(() => pending.every((img) => img.complete), IMAGE_WAIT_MS);
  if (rest > 0) await sleep(rest);
}
