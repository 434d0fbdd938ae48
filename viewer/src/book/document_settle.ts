// Waiting until a frame's document has what its layout depends on, before it
// is measured: its fonts, then its images (loaded or failed, 2 s at most).
// No fixed rest follows by default: reading a size lays the document out
// with everything it has, and a fixed wait per item would cost more than the
// measuring itself.

export const IMAGE_WAIT_MS = 2000;

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export async function settleDocument(doc: Document, rest = 0): Promise<void> {
  // A first layout makes the document ask for the fonts it uses; only then does waiting for them mean anything.
  void (doc.scrollingElement ?? doc.documentElement)?.scrollHeight;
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
