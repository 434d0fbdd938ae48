// Reading moby-dick aloud with the built-in voice (the stand-in) at one page
// a screen, the reader jumps by the contents to chapters far from the one
// read: the navigator puts the chapter left away at once and shows the one
// jumped to only as its move answers, which on a busy machine takes seconds.
// Meanwhile no chapter is shown and the voice is still; the reading waits
// for the one jumped to, instead of giving up the place, and goes on there
// from its first sentence.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { corpusBook } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { startWithStandInVoice } from "./support/voice_host.mjs";
import { contentsJump, heard, reading, watchOnceReady } from "./support/read_aloud_watch.mjs";

const { path: moby, skip } = corpusBook("moby-dick.epub");

let server, s;

before(async () => {
  if (skip) return;
  server = await startPublicationServer(moby);
  s = await startWithStandInVoice(`brindalvoke://open?url=${server.manifestUrl}`, "800X600");
  await watchOnceReady(s);
});

after(async () => {
  await s?.close();
  await server?.close();
});

const status = () => s.execute("return document.getElementById('status').textContent");

test("far contents jumps while reading go on reading in each chapter jumped to", { skip }, async () => {
  await contentsJump(s, "Chapter 3.");
  await s.waitFor(`return [...document.querySelectorAll('#nav-host iframe')].some((f) => f.getBoundingClientRect().width > 0 &&
    getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.querySelector('base')?.href.endsWith('chapter_003.xhtml'))`, 20000);
  await s.execute("window.__heard = []; document.getElementById('tts-play').click();");
  try {
    for (const n of [10, 20, 4, 30]) {
      await s.waitFor("return window.__heard.length >= 2", 30000)
        .catch(async () => assert.fail(`nothing was read: status "${await status()}"`));
      await s.execute("window.__heard = [];");
      await contentsJump(s, `Chapter ${n}.`);
      const file = `chapter_${String(n).padStart(3, "0")}.xhtml`;
      const first = await s.waitFor(`return window.__heard.find((h) => h.kind === 'buffer' && h.view?.startsWith('${file}')) ?? null`, 30000)
        .catch(async () => assert.fail(`Chapter ${n}: reading did not go on there: status "${await status()}", reading ${await reading(s)}, ${JSON.stringify((await heard(s)).slice(-3))}`));
      assert.equal(first.mark, `Chapter ${n}.`, `Chapter ${n}: from its first sentence`);
      // The sound of a sentence that came in as the jump put its chapter away
      // is heard no longer than a look of the player's takes (one every
      // quarter second, slower on a busy machine); none is read off the
      // screen on view.
      const notes = await heard(s);
      notes.slice(0, notes.findIndex((h) => h.at === first.at) + 1).forEach((h, i) => {
        if (h.kind !== "buffer" || h.on) return;
        const next = notes[i + 1];
        const seconds = next?.kind === "cut" ? (next.at - h.at) / 1000 : h.seconds;
        assert.ok(h.view === null && seconds < 0.9,
          `Chapter ${n}: read ${seconds.toFixed(2)} s while ${h.view === null ? "no chapter was shown" : "off the screen on view"}: ${JSON.stringify(notes.slice(i, i + 2))}`);
      });
    }
  } finally {
    await s.execute("document.getElementById('tts-stop').click()");
  }
});
