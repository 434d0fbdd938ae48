// Opening a manifest address: fetches the manifest and shows the publication.
import { setStatus } from "./status";
import * as progress from "./progress";
import { hideLibrary } from "../library";
import { hideAbout } from "../about";

export type OpenSource = "library" | "query" | "deeplink" | "file" | "unknown";

export const MANIFEST_FETCH_FAILED = "서버에서 책을 받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.";

function titleOf(manifest: unknown): string {
  const title = (manifest as { metadata?: { title?: unknown } })?.metadata?.title;
  if (typeof title === "string") return title;
  if (title && typeof title === "object") {
    const first = Object.values(title as Record<string, unknown>)[0];
    if (typeof first === "string") return first;
  }
  return "";
}

async function fetchManifest(url: string): Promise<unknown> {
  const signal = typeof AbortSignal.timeout === "function" ? AbortSignal.timeout(10_000) : undefined;
  const res = await fetch(url, { signal });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return res.json();
}

/** Completes when the publication is shown; fails with a status-line sentence. */
export async function openManifest(url: string, source: OpenSource = "unknown"): Promise<void> {
  void source;
  setStatus("여는 중");
  console.info("book load:", url);
  progress.step(1);
  let manifest: unknown;
  try {
    manifest = await fetchManifest(url);
  } catch (e) {
    console.error("manifest fetch", url, e);
    progress.end(false);
    throw new Error(MANIFEST_FETCH_FAILED);
  }
  progress.step(2);
  hideLibrary();
  hideAbout();
  const title = document.getElementById("book-title");
  if (title) title.textContent = titleOf(manifest);
  setStatus("완료");
  progress.end();
}
