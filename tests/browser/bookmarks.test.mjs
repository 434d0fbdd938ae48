// Where the reader was and where it can go, in Chromium on generated books of
// three chapters taking 1, 2 and 3 screens: the resume prompt for a seeded
// resume point, a bookmark toggled on and off at the same place, and the
// contents panel with a nested entry (and "목차 없음" without contents).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage, saveScreenshot, serve, waitFor } from "./support/harness.mjs";
import { columnsBody, webpubRoutes } from "./support/webpub.mjs";

const ID = "urn:test:marks";
const chapters = [
  { href: "one.xhtml", title: "One", body: columnsBody(2, "one"), positions: 2 },
  { href: "two.xhtml", title: "Two", body: columnsBody(4, "two"), positions: 3 },
  { href: "three.xhtml", title: "Three", body: columnsBody(6, "three"), positions: 4 },
];

let server;
let browser;

before(async () => {
  server = await serve({
    ...webpubRoutes("marks", {
      id: ID,
      chapters,
      toc: [
        { href: "one.xhtml", title: "Part one", children: [{ href: "two.xhtml", title: "Chapter two" }] },
        { href: "three.xhtml", title: "" },
      ],
    }),
    ...webpubRoutes("bare", { id: "urn:test:bare", chapters, toc: [] }),
  });
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const text = (page, sel) => page.locator(sel).textContent();

const shownTitle = (page) =>
  page.evaluate(() => {
    for (const f of document.querySelectorAll("#nav-host iframe"))
      if (f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== "hidden") return f.contentDocument?.title;
    return null;
  });

async function open(page, dir) {
  await page.goto(`${server.origin}/index.html?manifest=${dir}/manifest.json`);
  await waitFor(async () => (await text(page, "#status")) === "완료", { timeout: 15000 });
  await waitFor(async () => /^\/ \d+$/.test(await text(page, "#page-total")), { timeout: 15000 });
}

const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), key);

describe("resume point", () => {
  it("offers a seeded point with its page once the pages are counted, and goes there", async () => {
    const { context, page } = await openPage(browser);
    await page.addInitScript((id) => {
      if (sessionStorage.getItem("seeded")) return;
      sessionStorage.setItem("seeded", "1");
      localStorage.setItem(`resume:${id}`, JSON.stringify({ href: "three.xhtml", type: "application/xhtml+xml", progression: 0, position: 6, at: 1 }));
    }, ID);
    await open(page, "marks");
    await waitFor(() => page.locator("#resume-ask").isVisible());
    // Chapters one and two take three screens of two pages: chapter three starts on page 7.
    assert.equal(await text(page, "#resume-ask-text"), "마지막으로 읽던 7쪽 근처에서 이어볼까요?");
    assert.equal(await shownTitle(page), "One");
    // While the prompt waits, the opening's own place does not replace the stored one.
    await page.waitForTimeout(1000);
    assert.equal((await stored(page, `resume:${ID}`)).href, "three.xhtml");
    await saveScreenshot(page, "resume-prompt.png");

    await page.locator("#resume-ask-yes").click();
    assert.equal(await page.locator("#resume-ask").isHidden(), true);
    await waitFor(async () => (await shownTitle(page)) === "Three");
    await waitFor(async () => (await stored(page, `resume:${ID}`))?.at > 1, { timeout: 3000 });

    // Reopened at the start of the book, the saved point (chapter three) is offered again.
    await page.reload();
    await open(page, "marks");
    await waitFor(() => page.locator("#resume-ask").isVisible());
    await page.locator("#resume-ask-no").click();
    assert.equal(await text(page, "#status"), "완료");
    assert.equal(await shownTitle(page), "One");
    await waitFor(async () => (await stored(page, `resume:${ID}`))?.href === "one.xhtml", { timeout: 3000 });
    await context.close();
  });
});

describe("bookmarks and contents", () => {
  it("toggles a bookmark on and off at the same place and lists it with its page", async () => {
    const { context, page } = await openPage(browser);
    await open(page, "marks");
    const button = page.locator("#bookmark-btn");
    assert.equal(await button.evaluate((b) => b.classList.contains("active")), false);
    await button.click();
    assert.equal(await button.evaluate((b) => b.classList.contains("active")), true);
    const scraps = await stored(page, `scraps:${ID}`);
    assert.equal(scraps.length, 1);
    assert.equal(scraps[0].href, "one.xhtml");

    await page.locator("#scrap-btn").click();
    assert.deepEqual(await page.locator("#scrap-list li span").allTextContents(), ["1 / 12쪽"]);
    await saveScreenshot(page, "scrap-panel.png");
    await button.click();
    assert.equal(await button.evaluate((b) => b.classList.contains("active")), false);
    assert.deepEqual(await stored(page, `scraps:${ID}`), []);
    assert.deepEqual(await page.locator("#scrap-list li").allTextContents(), ["저장된 스크랩 없음"]);
    await context.close();
  });

  it("goes to a nested contents entry without its parent, and shows 목차 없음 for a book without contents", async () => {
    const { context, page } = await openPage(browser);
    await open(page, "marks");
    await page.locator("#toc-btn").click();
    assert.deepEqual(await page.locator("#toc-list li").allTextContents(), ["Part one", "Chapter two", "three.xhtml"]);
    await page.locator("#toc-list ul li", { hasText: "Chapter two" }).click();
    assert.equal(await page.locator("#toc-panel").isHidden(), true);
    await waitFor(async () => (await shownTitle(page)) === "Two");
    await page.waitForTimeout(500);
    assert.equal(await shownTitle(page), "Two", "the parent entry did not take the reader to chapter one");

    await open(page, "bare");
    await page.locator("#toc-btn").click();
    assert.deepEqual(await page.locator("#toc-list li.empty").allTextContents(), ["목차 없음"]);
    await context.close();
  });
});
