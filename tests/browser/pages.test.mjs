// Whole-book page numbers in Chromium on a generated book of three chapters
// that take 1, 2 and 3 screens at 1280 x 800 (two pages per screen): the
// total, going to a page and to the end, the count set kept in local storage
// and reused after a reload without any measuring frame.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage, saveScreenshot, serve, waitFor } from "./support/harness.mjs";
import { columnsBody, webpubRoutes } from "./support/webpub.mjs";

const ID = "urn:test:three";
// The first chapter links a script that reports when it runs inside a measuring frame.
const SCRIPT = "if (window.frameElement && window.frameElement.style.left === '-10000px') top.__measuringScripts = (top.__measuringScripts || 0) + 1;";

let server;
let browser;

before(async () => {
  server = await serve({
    ...webpubRoutes("three", {
      id: ID,
      chapters: [
        { href: "one.xhtml", title: "One", body: columnsBody(2, "one") + '<script src="report.js"></script>', positions: 2 },
        { href: "two.xhtml", title: "Two", body: columnsBody(4, "two"), positions: 3 },
        { href: "three.xhtml", title: "Three", body: columnsBody(6, "three"), positions: 4 },
      ],
    }),
    "/three/report.js": { type: "text/javascript", body: SCRIPT },
    ...webpubRoutes("stalled", {
      id: "urn:test:stalled",
      chapters: [
        { href: "one.xhtml", title: "One", body: columnsBody(2, "one"), positions: 2 },
        { href: "two.xhtml", title: "Two", body: columnsBody(4, "two"), positions: 3 },
        // Not next to the first chapter: the navigator's own load waits for the chapters beside the one it shows.
        { href: "three.xhtml", title: "Three", body: '<img src="stalled.svg" alt=""/>' + columnsBody(6, "three"), positions: 4 },
      ],
    }),
    // An image whose server never gets round to it while the test runs.
    "/stalled/stalled.svg": { type: "image/svg+xml", body: "<svg xmlns='http://www.w3.org/2000/svg'/>", delayMs: 120_000 },
  });
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const text = (page, sel) => page.locator(sel).textContent();

// Counts the measuring frames the page appends, from before its first script.
const countMeasuringFrames = () => {
  window.__measuringFrames = 0;
  new MutationObserver((records) => {
    for (const r of records)
      for (const n of r.addedNodes)
        if (n instanceof HTMLIFrameElement && n.style.left === "-10000px") window.__measuringFrames++;
  }).observe(document, { childList: true, subtree: true });
};

// The visible chapter and its scroll place.
const shown = (page) =>
  page.evaluate(() => {
    for (const f of document.querySelectorAll("#nav-host iframe")) {
      if (f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== "hidden" && f.contentDocument?.body) {
        const el = f.contentDocument.scrollingElement;
        return { title: f.contentDocument.title, screen: Math.round(el.scrollLeft / f.contentWindow.innerWidth) };
      }
    }
    return null;
  });

async function openBook(page) {
  await page.goto(`${server.origin}/index.html?manifest=three/manifest.json`);
  await waitFor(async () => (await text(page, "#status")) === "완료", { timeout: 15000 });
  await waitFor(async () => /^\/ \d+$/.test(await text(page, "#page-total")), { timeout: 15000 });
}

async function goToPageField(page, n) {
  await page.locator("#page-input").fill(String(n));
  await page.locator("#page-input").press("Enter");
}

describe("whole-book page numbers", () => {
  it("counts the screens of every chapter, goes to pages and to the end, and keeps the counts", async () => {
    const { context, page, pageErrors } = await openPage(browser);
    await page.addInitScript(countMeasuringFrames);
    await page.addInitScript((id) => {
      if (sessionStorage.getItem("seeded")) return;
      sessionStorage.setItem("seeded", "1");
      localStorage.setItem(`screens:${id}:0123456789abcdef`, JSON.stringify({ sig: "old", counts: [9, 9, 9] }));
      localStorage.setItem(`screens:${id}:x:0123456789abcdef`, JSON.stringify({ sig: "old", counts: [1] }));
    }, ID);
    await openBook(page);
    assert.equal(await text(page, "#page-total"), "/ 12");
    assert.equal(await page.locator("#page-input").inputValue(), "1");
    assert.ok((await page.evaluate(() => window.__measuringFrames)) > 0, "the first opening measures");
    assert.equal(await page.evaluate(() => document.querySelectorAll("iframe[style*='-10000px']").length), 0,
      "measuring frames are removed when done");
    assert.equal(await page.evaluate(() => window.__measuringScripts ?? 0), 0, "no publication script ran in a measuring frame");

    const stored = await page.evaluate(() => Object.fromEntries(Object.entries(localStorage).filter(([k]) => k.startsWith("screens:"))));
    assert.deepEqual(Object.keys(stored).sort(), [`screens:${ID}:`, `screens:${ID}:x:0123456789abcdef`],
      "the book's older set is gone, another book's stays");
    assert.deepEqual(JSON.parse(stored[`screens:${ID}:`]).counts, [1, 2, 3]);

    // Page 7 lies on the fourth screen, the first of chapter three.
    await goToPageField(page, 7);
    await waitFor(async () => (await shown(page))?.title === "Three");
    await waitFor(async () => (await page.locator("#page-input").inputValue()) === "7");
    // Page 4 is the second screen: chapter two's first.
    await goToPageField(page, 4);
    await waitFor(async () => (await shown(page))?.title === "Two");
    await waitFor(async () => (await page.locator("#page-input").inputValue()) === "3");
    await page.locator("#last-btn").click();
    await waitFor(async () => JSON.stringify(await shown(page)) === JSON.stringify({ title: "Three", screen: 2 }));
    await waitFor(async () => (await page.locator("#page-input").inputValue()) === "11");
    await saveScreenshot(page, "pages-end.png");

    // Reloaded under the same layout, the counts come from local storage: no frame measures.
    await page.reload();
    await openBook(page);
    assert.equal(await text(page, "#page-total"), "/ 12");
    assert.equal(await page.evaluate(() => window.__measuringFrames), 0);
    assert.deepEqual(pageErrors, []);
    await context.close();
  });

  it("counts a chapter whose image never arrives with the image left out", async () => {
    const { context, page } = await openPage(browser);
    await page.goto(`${server.origin}/index.html?manifest=stalled/manifest.json`);
    await waitFor(async () => (await text(page, "#status")) === "완료", { timeout: 15000 });
    await waitFor(async () => /^\/ \d+$/.test(await text(page, "#page-total")), { timeout: 15000 });
    assert.equal(await text(page, "#page-total"), "/ 12");
    await context.close();
  });
});
