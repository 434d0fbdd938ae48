// For the read-aloud benchmarks: the program under a fresh HOME with a
// stand-in of the built-in voice installed (copied into its voices folder)
// and a book of the given chapters opened from a publication server on
// 127.0.0.1, read aloud with the panel open. `close` ends it all.
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makeHome, startSession } from "../../tests/app/support/driver.mjs";
import { writeEpub } from "../../tests/app/support/fixture_epub.mjs";
import { startPublicationServer } from "../../tests/app/support/publication_server.mjs";
import { appVoicesDir, makeStandInVoice } from "../../tests/app/support/voice_host.mjs";

export async function openWithBuiltInVoice({ variants, chapters, textShown }) {
  const work = mkdtempSync(join(tmpdir(), "brindalvoke-bench-tts-"));
  const epub = writeEpub(join(work, "bench.epub"), { title: "Bench", identifier: "urn:bench:tts", chapters });
  const server = await startPublicationServer(epub, "Bench");
  const home = makeHome();
  const voice = makeStandInVoice({ variants });
  cpSync(voice.folder, join(appVoicesDir(home), "supertonic-3"), { recursive: true });
  voice.remove();
  let s = null;
  const close = async () => {
    if (s) await s.close();
    else await home.cleanup();
    await server.close();
    rmSync(work, { recursive: true, force: true });
  };
  try {
    s = await startSession({ home, args: ["--size=1024X700", `brindalvoke://open?url=${server.manifestUrl}`] });
    await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
    await s.waitFor(`return [...document.querySelectorAll('#reader-container iframe')].some((f) =>
      f.getBoundingClientRect().width > 0 && f.contentDocument?.body?.textContent.includes(${JSON.stringify(textShown)}))`, 20000);
    await s.waitFor("return document.querySelector('#tts-voice-sel option[value=\"native:supertonic3\"]')", 20000);
  } catch (e) {
    await close();
    throw e;
  }
  return { s, home, close };
}
