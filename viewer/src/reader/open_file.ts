// The debug open-file button: pick a publication file and open it.
import { openEpub, pickPublication } from "../shell/commands";
import { rawErrorText } from "../chrome/error_text";
import { isSuperseded } from "../chrome/failure";
import { openManifest } from "./opener";
import * as progress from "../chrome/progress";
import { setStatus } from "../chrome/status";

export const PICKABLE_EXTENSIONS = ["epub", "epub3", "zip", "webpub", "lpf", "audiobook", "divina", "daisy", "pdf"];

async function openFile(): Promise<void> {
  const path = await pickPublication(PICKABLE_EXTENSIONS);
  if (!path) return;
  progress.step(0);
  let base: string;
  try {
    base = await openEpub(path);
  } catch (e) {
    progress.end(false);
    throw e;
  }
  await openManifest(new URL("manifest.json", base).href, "file");
}

export function installOpenFileButton(): void {
  document.getElementById("open-btn")?.addEventListener("click", () => {
    openFile().catch((e) => {
      if (isSuperseded(e)) return;
      setStatus("error: " + rawErrorText(e));
      console.error("open file", e);
    });
  });
}
