// In-book search in Chromium on a generated book: a word that occurs 150
// times in the first chapter gives 100 result rows and at most 50 marks in
// its frame; closing the search leaves no mark in any frame. Titles are not
// body text and a chapter that does not parse is left out.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage, saveScreenshot, serve, waitFor } from "./support/harness.mjs";
import { webpubRoutes } from "./support/webpub.mjs";

const many = Array.from({ length: 150 }, (_, i) => `<p>The whale number ${i + 1} rose.</p>`).join("\n");
const BROKEN = `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>whale</title></head><body><p>whale <b>unclosed</p></body></html>`;

let server;
let browser;

before(async () => {
  server = await serve(
    webpubRoutes("sea", {
      id: "urn:test:sea",
      chapters: [
        { href: "many.xhtml", title: "whale title", body: many, positions: 10 },
        { href: "calm.xhtml", title: "whale calm", body: "<p>Only a harpoon, and a Whale at the end.</p>" },
        // The navigator loads the neighbours of what it shows and fails on a
        // chapter that does not parse: keep that one out of calm's reach.
        { href: "spacer.xhtml", title: "Spacer", body: "<p>Nothing here.</p>", positions: 5 },
        { href: "broken.xhtml", title: "Broken", raw: BROKEN },
      ],
    }),
  );
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const text = (page, sel) => page.locator(sel).textContent();

// The "search" marks in every navigator frame: [frame title, number of ranges].
const marks = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll("#nav-host iframe")].map((f) => [
      f.contentDocument?.title,
      f.contentWindow?.CSS?.highlights?.get("search")?.size ?? 0,
    ]),
  );

async function search(page, query) {
  await page.locator("#search-input").fill(query);
  await page.locator("#search-input").press("Enter");
  await waitFor(async () => (await text(page, "#status")) === "완료");
}

describe("in-book search", () => {
  it("lists 100 rows, marks at most 50 hits, goes to a result and clears every mark on closing", async () => {
    const { context, page, pageErrors } = await openPage(browser);
    await page.goto(`${server.origin}/index.html?manifest=sea/manifest.json`);
    await waitFor(async () => (await text(page, "#status")) === "완료", { timeout: 15000 });

    await search(page, " WHALE ");
    assert.equal(await page.locator("#search-panel").isHidden(), false);
    const rows = page.locator("#search-list li");
    assert.equal(await rows.count(), 100);
    assert.equal(await rows.first().locator(".where").textContent(), "위치 1");
    assert.equal(await rows.nth(99).locator(".where").textContent(), "위치 7");
    // Cut inside a word, the snippet says so.
    assert.equal(await rows.first().locator(".snippet").textContent(), "The whale number 1 rose. The whale numb…");
    // The book holds more than the list keeps, and the panel says so under it.
    assert.equal(await page.locator("#search-more").isHidden(), false);
    assert.equal(await text(page, "#search-more"), "결과가 많아 앞의 100개만 보여 줍니다.");
    assert.equal(await rows.first().locator("mark").textContent(), "whale");
    await waitFor(async () => (await marks(page)).some(([title, n]) => title === "whale title" && n === 50));
    await saveScreenshot(page, "search-results.png");

    await search(page, "harpoon");
    // Replacing the search repaints every frame: the old term's marks are gone.
    await waitFor(async () => (await marks(page)).every(([title, n]) => title !== "whale title" || n === 0));
    assert.equal(await rows.count(), 1);
    assert.equal(await rows.first().locator(".snippet").textContent(), "Only a harpoon, and a Whale at the end.");
    await rows.first().click();
    await waitFor(async () => (await marks(page)).some(([title, n]) => title === "whale calm" && n === 1));
    assert.equal(await page.locator("#search-panel").isHidden(), false, "the panel stays open");

    await page.locator("#search-close").click();
    assert.equal(await page.locator("#search-panel").isHidden(), true);
    await waitFor(async () => (await marks(page)).every(([, n]) => n === 0));
    assert.deepEqual(pageErrors, []);
    await context.close();
  });

  it("finds nothing in titles or in a chapter that does not parse, and says so", async () => {
    const { context, page } = await openPage(browser);
    await page.goto(`${server.origin}/index.html?manifest=sea/manifest.json`);
    await waitFor(async () => (await text(page, "#status")) === "완료", { timeout: 15000 });
    await search(page, "title");
    assert.deepEqual(await page.locator("#search-list li").allTextContents(), ["결과 없음"]);
    await search(page, "unclosed");
    assert.deepEqual(await page.locator("#search-list li").allTextContents(), ["결과 없음"]);
    await search(page, "   ");
    assert.equal(await page.locator("#search-list li.empty").textContent(), "결과 없음");
    await context.close();
  });
});
