// A voice reinstall stopped between its two renames leaves the old voice
// moved aside (".dl-supertonic-3"), the new one complete in its staging
// folder (".tmp-supertonic-3") and no voice folder. The program finishes the
// swap when it starts, before anything lists the voices, and the voice reads.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { cpSync, existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, binaryPath } from "./support/driver.mjs";
import { appVoicesDir, makeStandInVoice } from "./support/voice_host.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
let voice, s, voices;

// A copy of the voice as an installation leaves it: its files and their sums.
function placeCopy(folder, tts) {
  cpSync(voice.folder, folder, { recursive: true });
  writeFileSync(join(folder, "tts.json"), tts);
  const sums = readdirSync(folder).sort()
    .map((name) => `${createHash("sha256").update(readFileSync(join(folder, name))).digest("hex")}  ${name}\n`);
  writeFileSync(join(folder, "SHA256SUMS"), sums.join(""));
}

before(async () => {
  if (skip) return;
  voice = makeStandInVoice();
  const tts = readFileSync(join(voice.folder, "tts.json"), "utf8");
  const home = makeHome();
  voices = appVoicesDir(home);
  placeCopy(join(voices, ".dl-supertonic-3"), tts + " ");
  placeCopy(join(voices, ".tmp-supertonic-3"), tts + "\n");
  s = await startSession({ home });
});

after(async () => {
  await s?.close();
  voice?.remove();
});

test("the new voice becomes the voice at start, and it reads", { skip }, async () => {
  const end = Date.now() + 20000;
  while (readdirSync(voices).join(",") !== "supertonic-3") {
    if (Date.now() > end) assert.fail(`the swap was not finished: ${readdirSync(voices).join(", ")}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.match(readFileSync(join(voices, "supertonic-3", "tts.json"), "utf8"), /\n$/, "the new copy, not the old one");
  const list = await s.pageInvoke("tts_list_voices");
  assert.equal(list.value[0].installed, true, JSON.stringify(list));
  const wav = await s.pageInvoke("tts_synthesize", { id: "supertonic3", text: "Hi", speed: 1, lang: "en-US" });
  assert.ok(wav.bytes?.length > 44, JSON.stringify(wav).slice(0, 200));
});
