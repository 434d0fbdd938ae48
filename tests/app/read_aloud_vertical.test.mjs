// Reading aloud the vertical Japanese sample (kusamakura) with a system
// voice. Its first chapter holds a full stop followed by an ellipsis
// ("。……"), a run of terminators starting with a strong one, which once
// held the sentence splitter, and the window with it, for good.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startSession, corpusBook } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";

const { path: book, skip } = corpusBook("kusamakura-preview.epub");

let server, s;

before(async () => {
  if (skip) return;
  server = await startPublicationServer(book, "草枕");
  s = await startSession({ args: ["--size=1024X700", `brindalvoke://open?url=${server.manifestUrl}`] });
});

after(async () => {
  await s?.close();
  await server?.close();
});

const status = () => s.execute("return document.getElementById('status').textContent");
const click = (id) => s.execute(`document.getElementById(${JSON.stringify(id)}).click()`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The sentence marked in the shown frame as it reads (the ruby readings
// above it are not spoken), if any.
const MARK = `
  for (const f of document.querySelectorAll('#reader-container iframe')) {
    if (f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden') {
      const hl = f.contentWindow.CSS.highlights.get('tts');
      if (!hl) return null;
      const copy = [...hl][0].cloneContents();
      for (const el of copy.querySelectorAll('rt, rp')) el.remove();
      return copy.textContent;
    }
  }
  return null;`;

test("reads the first chapter sentence by sentence, the page answering all along", { skip }, async () => {
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
  await click("toc-btn");
  await s.waitFor("return document.querySelector('#toc-list li')", 5000);
  await s.execute("[...document.querySelectorAll('#toc-list li')].find((l) => l.textContent.trim() === '一').click()");
  await s.waitFor(`return [...document.querySelectorAll('#reader-container iframe')].some((f) =>
    f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body?.textContent.includes('山路'))`, 20000);
  await s.execute(`window.__spoken = [];
    const speak = speechSynthesis.speak.bind(speechSynthesis);
    speechSynthesis.speak = (u) => { window.__spoken.push({ text: u.text, mark: (() => {${MARK}})() }); return speak(u); };`);
  // A page held by a script answers no command at all.
  const pressed = await Promise.race([click("tts-play").then(() => "pressed"), sleep(20000).then(() => "held")]);
  assert.equal(pressed, "pressed", "the page answers after the press");
  const spoken = await s.waitFor("return window.__spoken.length >= 5 ? window.__spoken : null", 30000)
    .catch(async () => assert.fail(`spoken ${JSON.stringify(await s.execute("return window.__spoken"))}, status "${await status()}"`));
  for (const u of spoken) assert.equal(u.mark, u.text, "the sentence spoken is the one marked");
  assert.ok(spoken.some((u) => u.text.startsWith("山路")), JSON.stringify(spoken.map((u) => u.text)));
  await click("tts-stop");
});
