// The resume prompt in the real program at the default 800 x 600, on a book
// whose title page takes two screens in the one-page view but one in the
// two-page view the navigator starts in: at every restart the prompt names
// the page that was left, and "이어보기" opens that very page.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, libraryFolder, binaryPath, processesOfHome, KEYS } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";
import { PLACE, place, movedFrom } from "./support/paging.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
const TITLE = "Resumed";
const RESTARTS = 4;

const paragraph = (n) => `<p>Paragraph ${n} ${"of a chapter that goes on for a while with words. ".repeat(8)}</p>`;
const chapter = (paras) => Array.from({ length: paras }, (_, i) => paragraph(i + 1)).join("");
// A plate taller than the frame: two screens of one page, one screen of two columns.
const titlePage = `<h1>${TITLE}</h1><div style="height: 700px; border: 1px solid #888;">plate</div>`;

let home, s;

after(async () => {
  await s?.close();
  await home?.cleanup();
});

// Each session leaves the HOME, and with it the web view's storage, for the next.
const start = () => startSession({ home: { ...home, cleanup: () => {} }, args: ["--size=800X600"] });

async function open() {
  await s.waitFor(`return document.querySelector('.lib-open[aria-label="${TITLE} 열기"]')`, 30000);
  await s.clickElement(`.lib-open[aria-label="${TITLE} 열기"]`);
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
  return s.waitFor("const t = document.getElementById('page-total').textContent; return /^\\/ \\d+$/.test(t) ? t : null;", 60000);
}

// The stored resume point once it is the place shown: its chapter, and a
// progression that falls on the screen shown (a save comes a moment after
// the move, and quitting before it would leave the point of an earlier one).
const pointStored = (at) => s.waitFor(`const r = JSON.parse(localStorage.getItem('resume:urn:test:resumed') ?? 'null');
    return r && r.href.endsWith('c3.xhtml') && Math.min(Math.floor(r.progression * ${at.count}), ${at.count - 1}) === ${at.screen};`, 20000)
  .catch(async () => assert.fail(`resume point ${await s.execute("return localStorage.getItem('resume:urn:test:resumed')")} for ${JSON.stringify(at)}`));

// Every text the prompt shows while it is on screen, from before the book opens.
const WATCH_PROMPT = `window.__promptTexts = [];
  const ask = document.getElementById('resume-ask'), text = document.getElementById('resume-ask-text');
  const note = () => { if (!ask.hidden && window.__promptTexts.at(-1) !== text.textContent) window.__promptTexts.push(text.textContent); };
  new MutationObserver(note).observe(ask, { attributes: true, childList: true, characterData: true, subtree: true });`;

test("at every restart the prompt names the page left, and 이어보기 opens it", { skip }, async () => {
  home = makeHome();
  writeEpub(join(libraryFolder(home), "resumed.epub"), {
    title: TITLE, identifier: "urn:test:resumed", chapters: [titlePage, chapter(6), chapter(8)],
  });
  s = await start();
  await open();
  // The title page's two screens come first.
  const counts = await s.waitFor(`const k = Object.keys(localStorage).find((k) => k.startsWith('screens:'));
    return k && JSON.parse(localStorage.getItem(k)).counts;`, 30000);
  assert.equal(counts[0], 2, JSON.stringify(counts));
  const left = counts[0] + counts[1] + 2;
  await s.execute(`const i = document.getElementById('page-input'); i.value = '${left}'; i.dispatchEvent(new Event('change'));`);
  const at = await s.waitFor(`const p = (() => {${PLACE}})(); return p && p.field === '${left}' && p.href.endsWith('/c3.xhtml') ? p : null;`, 20000)
    .catch(async () => assert.fail(`page ${left}: ${JSON.stringify(await place(s))}`));
  await pointStored(at);
  await s.close();

  for (let restart = 1; restart <= RESTARTS; restart++) {
    s = await start();
    await s.waitFor("return document.getElementById('resume-ask')", 30000);
    await s.execute(WATCH_PROMPT);
    await open();
    const text = await s.waitFor(`const a = document.getElementById('resume-ask');
      return a && !a.hidden ? document.getElementById('resume-ask-text').textContent : null;`, 30000);
    assert.equal(text, `마지막으로 읽던 ${left}쪽 근처에서 이어볼까요?`, `restart ${restart}`);
    assert.deepEqual(await s.execute("return window.__promptTexts"), [text], `restart ${restart}: every text the prompt showed`);
    if (restart === 1) await s.saveScreenshot("app-resume-prompt.png");
    await s.clickElement("#resume-ask-yes");
    await s.waitFor(`const p = (() => {${PLACE}})(); return p && p.href.endsWith('/c3.xhtml') && p.screen === ${at.screen} && p.field === '${left}';`, 20000)
      .catch(async () => assert.fail(`restart ${restart}: 이어보기 opened ${JSON.stringify(await place(s))}, not page ${left}`));
    await pointStored(at);
    await s.close();
    s = null;
  }
});

// A reader who keeps turning a little faster than the save waits for a
// pause, and a program killed just after: the place is on disk all the same.
test("six quick page turns and a kill: the book reopens offering a later page", { skip }, async () => {
  home = makeHome();
  writeEpub(join(libraryFolder(home), "resumed.epub"), { title: TITLE, identifier: "urn:test:resumed", chapters: [chapter(40)] });
  s = await start();
  await open();
  await s.waitFor(`const p = (() => {${PLACE}})(); return p && p.field === '1' && p.count > 8;`, 30000);
  const gaps = [];
  let last = 0;
  for (let turn = 0; turn < 6; turn++) {
    // Turns 0.7 s apart, counted from one press to the next.
    if (last) await new Promise((r) => setTimeout(r, Math.max(0, last + 700 - Date.now())));
    if (last) gaps.push(Date.now() - last);
    last = Date.now();
    const from = await place(s);
    await s.pressKey(KEYS.ArrowRight);
    await movedFrom(s, from, `turn ${turn + 1}`);
  }
  await new Promise((r) => setTimeout(r, Math.max(0, last + 300 - Date.now())));
  for (const pid of processesOfHome(home.home)) {
    try { process.kill(pid, "SIGKILL"); } catch {}
  }
  await s.close();
  s = await start();
  await open();
  const text = await s.waitFor(`const a = document.getElementById('resume-ask');
    return a && !a.hidden ? document.getElementById('resume-ask-text').textContent : null;`, 30000)
    .catch(async () => assert.fail(`no resume prompt after the kill (turns ${JSON.stringify(gaps)} ms apart); stored ${
      await s.execute("return localStorage.getItem('resume:urn:test:resumed')")}`));
  const page = Number(/읽던 (\d+)쪽/.exec(text)?.[1]);
  assert.ok(page >= 3, `${text} (turns ${JSON.stringify(gaps)} ms apart)`);
});
