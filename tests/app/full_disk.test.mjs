// Reading marks on a full disk in the real program: the web view drops a
// write it cannot make without a word, so a bookmark or a highlight made
// then must say it was not saved, stay in the reader, and reach the disk
// once there is room: a restart finds it.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, libraryFolder, binaryPath } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";
import { fullDiskSkip, smallDisk } from "./support/full_disk.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";

const skip = !existsSync(binaryPath) ? `the program is not built (${binaryPath})` : fullDiskSkip;
const TITLE = "Kept";
const NOT_SAVED = "스크랩을 저장하지 못했습니다. 디스크에 빈 공간이 없습니다. 공간이 생기면 저장합니다.";
const SAVED = ["스크랩이 이제 저장됐습니다.", "하이라이트가 이제 저장됐습니다."];
const HIGHLIGHT_NOT_SAVED = "하이라이트를 저장하지 못했습니다. 디스크에 빈 공간이 없습니다. 공간이 생기면 저장합니다.";

const paragraph = (n) => `<p>Paragraph ${n} ${"of a chapter that goes on for a while with words. ".repeat(8)}</p>`;

let home, disk, s, server;

after(async () => {
  await s?.close();
  await server?.close();
  disk?.unmount();
  await home?.cleanup();
});

// Each session leaves the HOME, and with it the web view's storage, for the next.
const start = () => startSession({ home: { ...home, cleanup: () => {} } });

async function open() {
  await s.waitFor(`return document.querySelector('.lib-open[aria-label="${TITLE} 열기"]')`, 30000);
  await s.clickElement(`.lib-open[aria-label="${TITLE} 열기"]`);
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
}

// The viewport point of the first word of the visible chapter.
const firstWord = () => s.execute(`for (const f of document.querySelectorAll('#nav-host iframe')) {
    if (f.getBoundingClientRect().width === 0 || getComputedStyle(f).visibility === 'hidden') continue;
    const doc = f.contentDocument, n = doc.querySelector('p').firstChild, r = doc.createRange();
    r.setStart(n, 0);
    r.setEnd(n, 9);
    const box = r.getBoundingClientRect(), frame = f.getBoundingClientRect();
    return { x: Math.round(frame.left + box.left + 5), y: Math.round(frame.top + box.top + box.height / 2) };
  }
  return null;`);
const highlighted = () => s.execute(`return JSON.parse(localStorage.getItem('highlights:urn:test:kept') ?? '[]').map((r) => r.text);`);

const status = () => s.execute("return document.getElementById('status').textContent");
const scrapRows = () => s.execute("document.getElementById('scrap-btn').click(); const n = document.querySelectorAll('#scrap-list li:not(.empty)').length; document.getElementById('scrap-close').click(); return n;");

test("a bookmark and a highlight on a full disk say they were not saved, and are written once there is room", { skip }, async () => {
  home = makeHome();
  disk = smallDisk(home.env.XDG_DATA_HOME, 24);
  writeEpub(join(libraryFolder(home), "kept.epub"), {
    title: TITLE, identifier: "urn:test:kept", chapters: [Array.from({ length: 12 }, (_, i) => paragraph(i)).join("")],
  });
  s = await start();
  await open();
  disk.fill();
  await s.clickElement("#bookmark-btn");
  await s.waitFor(`return document.getElementById('status').textContent === ${JSON.stringify(NOT_SAVED)}`, 30000)
    .catch(async () => assert.fail(`the status line says ${JSON.stringify(await status())}`));
  // The reader keeps it meanwhile.
  assert.equal(await s.execute("return document.getElementById('bookmark-btn').classList.contains('active')"), true);
  assert.equal(await scrapRows(), 1);

  // A right click on a word, and the menu's action: a highlight, not saved either.
  const word = await firstWord();
  await s.cmd("POST", "/actions", { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [
    { type: "pointerMove", duration: 0, x: word.x, y: word.y, origin: "viewport" },
    { type: "pointerDown", button: 2 }, { type: "pointerUp", button: 2 }] }] });
  await s.cmd("DELETE", "/actions");
  await s.waitFor("return !document.getElementById('highlight-menu').hidden", 10000);
  await s.clickElement("#highlight-menu-action");
  await s.waitFor(`return document.getElementById('status').textContent === ${JSON.stringify(HIGHLIGHT_NOT_SAVED)}`, 30000)
    .catch(async () => assert.fail(`after the highlight the status line says ${JSON.stringify(await status())}`));
  assert.deepEqual(await highlighted(), ["Paragraph"]);
  await s.saveScreenshot("app-full-disk.png");

  disk.makeRoom();
  await s.waitFor(`return ${JSON.stringify(SAVED)}.includes(document.getElementById('status').textContent)`, 30000)
    .catch(async () => assert.fail(`after room was made the status line says ${JSON.stringify(await status())}`));
  await s.close();

  s = await start();
  await open();
  assert.equal(await scrapRows(), 1, "the bookmark is on disk after a restart");
  // The button follows the reader's first reported place, a moment after the opening.
  await s.waitFor("return document.getElementById('bookmark-btn').classList.contains('active')", 20000)
    .catch(() => assert.fail("the bookmark button does not show the bookmark at its place"));
  assert.deepEqual(await highlighted(), ["Paragraph"], "the highlight is on disk after a restart");
});

// A remote publication on a full disk: the reader is told in the page's
// language what stopped it, not the system's English.
test("a download on a full disk says so in Korean", { skip }, async () => {
  await s?.close();
  disk?.unmount();
  await home?.cleanup();
  home = makeHome();
  disk = smallDisk(home.env.XDG_DATA_HOME, 24);
  const file = join(home.home, "remote.epub");
  writeEpub(file, { title: "Remote", identifier: "urn:test:remote", chapters: [paragraph(1)] });
  server = await startPublicationServer(file, "Remote");
  s = await start();
  await s.waitFor("return typeof window.__brindalvokeEvent === 'function' && !document.getElementById('library').hidden", 30000);
  disk.fill();
  await s.execute("window.__brindalvokeEvent('open-manifest', JSON.stringify(arguments[0]))", [server.manifestUrl]);
  const said = "책 파일을 저장하지 못했습니다. 디스크에 빈 공간이 없습니다. 공간을 비운 뒤 다시 열어 주세요.";
  await s.waitFor(`return document.getElementById('status').textContent === ${JSON.stringify(said)}`, 30000)
    .catch(async () => assert.fail(`the status line says ${JSON.stringify(await status())}`));
});
