// The door to the reader's opening code. The Readium toolkit is most of the
// page's script and the start-up screens need none of it, so it loads on
// first use instead of before the first frame; once the page has painted it
// is fetched in the background, so that the first opening does not wait.
import type { OpenSource } from "./open";

export type { OpenSource };

type OpenModule = typeof import("./open");

let loading: Promise<OpenModule> | null = null;

export function loadOpener(): Promise<OpenModule> {
  loading ??= import("./open");
  return loading;
}

/** Completes when the publication is shown; fails with a status-line sentence. */
export async function openManifest(address: string, source: OpenSource = "unknown"): Promise<void> {
  const opener = await loadOpener();
  return opener.openManifest(address, source);
}

const PRELOAD_AFTER_PAINT_MS = 300;

/** Starts loading the opening code shortly after the page's first frame. */
export function preloadOpener(): void {
  const later = () => setTimeout(() => void loadOpener().catch((e) => console.warn("reader preload", e)), PRELOAD_AFTER_PAINT_MS);
  requestAnimationFrame(() => requestAnimationFrame(later));
}
