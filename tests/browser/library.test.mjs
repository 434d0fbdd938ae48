// The library screen in Chromium with a stub bridge: cards, search, sort kept
// in local storage, delete with confirmation and removal of the book's keys,
// and the error text of a failed opening.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { launch, nonLogCalls, openPage, serve, waitFor } from "./support/harness.mjs";

const ENTRIES = [
  { file: "a.epub", kind: "epub", title: "가을 이야기", author: "김작가", identifier: "urn:x", cover: null, size: 2048,
    openedAt: 10, readable: true, current: false },
  { file: "b.epub", kind: "epub", title: "나무", author: null, identifier: "urn:xy", cover: null, size: 3_670_016,
    openedAt: 30, readable: true, current: true },
  { file: "c.epub", kind: "epub", title: "Dead Book", author: null, identifier: "urn:z", cover: null, size: 10,
    openedAt: 20, readable: false, current: false },
];

let server;
let browser;
before(async () => {
  server = await serve();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

function stub(overrides = {}) {
  let entries = [...ENTRIES];
  return (cmd, args) => {
    if (cmd in overrides) return overrides[cmd](args);
    if (cmd === "library_list") return entries;
    if (cmd === "library_remove") {
      entries = entries.filter((e) => e.file !== args.file);
      return null;
    }
    if (cmd === "plugin:dialog|message") return true;
    if (cmd === "plugin:event|listen") return 1;
    return null;
  };
}

const titles = (page) => page.locator("#library-grid .lib-title").allTextContents();

async function openLibrary(bridge) {
  const opened = await openPage(browser, { bridge });
  await opened.page.goto(`${server.origin}/index.html`);
  await waitFor(() => opened.page.locator("#library").evaluate((el) => !el.hidden));
  return opened;
}

describe("library screen", () => {
  it("shows cards in recent order with badge, dead card and size texts", async () => {
    const { page, context } = await openLibrary(stub());
    assert.deepEqual(await titles(page), ["나무", "Dead Book", "가을 이야기"]);
    const current = page.locator('.lib-card[data-file="b.epub"]');
    assert.equal(await current.locator(".lib-badge").textContent(), "읽는 중");
    assert.equal(await current.locator(".lib-del").isDisabled(), true);
    assert.equal(await current.locator(".lib-del").getAttribute("title"), "지금 읽는 책은 지울 수 없습니다");
    assert.equal(await current.locator(".lib-sub").textContent(), "3.5 MB");
    assert.equal(await page.locator('.lib-card[data-file="a.epub"] .lib-sub').textContent(), "김작가 · 2 KB");
    assert.equal(await page.locator('.lib-card[data-file="c.epub"]').evaluate((el) => el.classList.contains("lib-card--dead")), true);
    assert.equal(await page.locator(".lib-ph").count(), 3);
    await context.close();
  });

  it("search by author, no-match text, and title order kept across a reload", async () => {
    const { page, context } = await openLibrary(stub());
    await page.fill("#library-search", "  김작가 ");
    assert.deepEqual(await titles(page), ["가을 이야기"]);
    await page.fill("#library-search", "없는 책");
    assert.equal(await page.locator("#library-empty").textContent(), "검색 결과가 없습니다.");
    assert.equal(await page.locator("#library-empty").isHidden(), false);
    await page.fill("#library-search", "");
    await page.click('#library-sort [data-sort="title"]');
    assert.equal(await page.evaluate(() => localStorage.getItem("library:sort")), "title");
    await page.reload();
    await waitFor(() => page.locator("#library").evaluate((el) => !el.hidden));
    assert.deepEqual(await titles(page), ["가을 이야기", "나무", "Dead Book"].sort((a, b) => a.localeCompare(b, "ko")));
    assert.equal(await page.locator('#library-sort [data-sort="title"]').getAttribute("aria-pressed"), "true");
    await context.close();
  });

  it("deleting asks first, removes only the book's own keys and reloads the list", async () => {
    const { page, context, calls } = await openLibrary(stub());
    await page.evaluate(() => {
      for (const k of ["resume:urn:x", "scraps:urn:x", "highlights:urn:x", "screens:urn:x:abcd:1", "resume:urn:xy",
        "screens:urn:xy:abcd", "zoom:urn:x", "pdf:urn:x"]) localStorage.setItem(k, "1");
    });
    // The delete button shows while its card is hovered.
    await page.locator('.lib-card[data-file="a.epub"]').hover();
    await page.locator('.lib-card[data-file="a.epub"] .lib-del').click();
    await waitFor(async () => (await titles(page)).length === 2);
    const dialog = calls.find((c) => c.cmd === "plugin:dialog|message");
    assert.equal(dialog.args.message, "'가을 이야기'을(를) 이 기기에서 지울까요? 읽던 위치, 스크랩, 하이라이트도 함께 지워집니다.");
    assert.equal(dialog.args.title, "책 삭제");
    assert.deepEqual(calls.find((c) => c.cmd === "library_remove").args, { file: "a.epub" });
    const keys = await page.evaluate(() => Object.keys(localStorage).sort());
    // "track:buf" belongs to no book: usage events, off for this version, keep it empty.
    assert.deepEqual(keys.filter((k) => k !== "library:sort"),
      ["pdf:urn:x", "resume:urn:xy", "screens:urn:xy:abcd", "track:buf", "zoom:urn:x"]);
    await context.close();
  });

  it("a refused deletion keeps everything; an unreadable card only sets the status", async () => {
    const { page, context, calls } = await openLibrary(stub({ "plugin:dialog|message": () => false }));
    // The delete button shows while its card is hovered.
    await page.locator('.lib-card[data-file="a.epub"]').hover();
    await page.locator('.lib-card[data-file="a.epub"] .lib-del').click();
    await page.waitForTimeout(200);
    assert.equal(calls.some((c) => c.cmd === "library_remove"), false);
    await page.locator('.lib-card[data-file="c.epub"] .lib-open').click();
    assert.equal(await page.locator("#status").textContent(), "이 책 파일을 읽을 수 없습니다. 지우고 다시 받아 주세요.");
    assert.equal(nonLogCalls(calls).some((c) => c.cmd === "library_open"), false);
    await context.close();
  });

  it("a failed opening shows the generic sentence for an English error and reloads the list", async () => {
    const { page, context, calls } = await openLibrary(stub({ library_open: () => { throw "file vanished"; } }));
    const before = calls.filter((c) => c.cmd === "library_list").length;
    await page.locator('.lib-card[data-file="a.epub"] .lib-open').click();
    await waitFor(async () => (await page.locator("#status").textContent()) === "책을 열지 못했습니다. 잠시 후 다시 시도해 주세요.");
    await waitFor(() => calls.filter((c) => c.cmd === "library_list").length > before);
    assert.equal(await page.locator("#library").isHidden(), false);
    await context.close();
  });
});

describe("About screen", () => {
  it("shows the shell's name and version, the copyright line and a licence on first expansion", async () => {
    const { page, context } = await openLibrary(stub({ "plugin:app|name": () => "brindalvoke", "plugin:app|version": () => "1.8.3" }));
    await page.click("#lib-logo-btn");
    await waitFor(async () => (await page.locator("#about-version").textContent()) === "버전 1.8.3");
    await waitFor(async () => (await page.locator("#about-copyright").textContent()) !== "");
    await page.locator("#about details").first().locator("summary").click();
    await waitFor(async () => {
      const t = await page.locator("#about details pre").first().textContent();
      return t !== "" && t !== "불러오는 중입니다.";
    });
    assert.notEqual(await page.locator("#about details pre").first().textContent(), "라이선스 파일을 찾을 수 없습니다.");
    await context.close();
  });
});
