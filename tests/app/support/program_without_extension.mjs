// The program as it runs when its web process extension is missing: a link
// (or copy) of the built program in a folder of its own, with neither a
// web-extensions folder beside it nor an installed ../lib/brindalvoke/.
// Raw answers then take the scheme fetch.
import { copyFileSync, linkSync, mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import { binaryPath, repoRoot } from "./driver.mjs";

/** Answers { binary, remove() }. */
export function programWithoutExtension() {
  // Beside build/, so that a hard link works (same file system) and costs nothing.
  const dir = mkdtempSync(join(repoRoot, "build", "no-extension-"));
  const binary = join(dir, "brindalvoke");
  try {
    linkSync(binaryPath, binary);
  } catch {
    copyFileSync(binaryPath, binary);
  }
  return { binary, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
