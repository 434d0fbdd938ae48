// Quick key presses in the real program, on moby-dick.epub at 1280 x 800:
// bursts of four ArrowRight presses, sent faster than the navigator turns,
// across many chapters. Every press turns exactly one screen (none lost,
// none doubled), one chapter frame is on screen at the end, and the page
// field shows where the reader is; slow presses after that still move the
// field with every screen.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startSession, KEYS, corpusBook } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { PLACE, movedFrom, openedWithTotal, place } from "./support/paging.mjs";

const { path: moby, skip } = corpusBook("moby-dick.epub");
let server, s;

before(async () => {
  if (skip) return;
  server = await startPublicationServer(moby);
  s = await startSession({ args: ["--size=1280X800", `brindalvoke://open?url=${server.manifestUrl}`] });
});

after(async () => {
  await s?.close();
  await server?.close();
});

const burst = (key, n) =>
  s.cmd("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: Array.from({ length: n }, () => [{ type: "keyDown", value: key }, { type: "keyUp", value: key }]).flat() }],
  });

const SHOWN_FRAMES = `return [...document.querySelectorAll('#nav-host iframe')]
  .filter((f) => f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden').length;`;

test("bursts of presses across chapters turn one screen each and leave one frame with the page shown", { skip }, async () => {
  await openedWithTotal(s);
  const start = await place(s);
  assert.equal(start.field, "1");
  const bursts = 12;
  for (let i = 0; i < bursts; i++) await burst(KEYS.ArrowRight, 4);
  // Two pages a screen at 1280 px: 48 screens on is page 97.
  const expected = String(1 + 2 * 4 * bursts);
  await s.waitFor(`return document.getElementById('page-input').value === '${expected}'`, 60000)
    .catch(async () => assert.fail(`after ${4 * bursts} presses the field shows ${await s.execute("return document.getElementById('page-input').value")}, not ${expected}; ${JSON.stringify(await place(s))}`));
  // Nothing more arrives late: the field and the frame stay put.
  await new Promise((r) => setTimeout(r, 1500));
  let at = await place(s);
  assert.equal(at.field, expected);
  assert.equal(await s.execute(SHOWN_FRAMES), 1, "chapter frames on screen");
  assert.notEqual(at.href, start.href);

  for (let i = 0; i < 4; i++) {
    await s.pressKey(KEYS.ArrowRight);
    const next = await movedFrom(s, at, `slow press ${i + 1}`);
    assert.equal(next.field, String(Number(at.field) + 2), `slow press ${i + 1}: ${JSON.stringify(at)} -> ${JSON.stringify(next)}`);
    assert.equal(await s.execute(SHOWN_FRAMES), 1);
    at = next;
  }
  // And back in a burst: four screens back.
  await burst(KEYS.ArrowLeft, 4);
  await s.waitFor(`const p = (() => {${PLACE}})(); return p && p.field === '${Number(at.field) - 8}';`, 20000)
    .catch(async () => assert.fail(`four presses back from ${at.field} show ${JSON.stringify(await place(s))}`));
});
