// The reader in Chromium (browser mode): the page's own right-to-left fixture
// opens in the Readium navigator, page turns follow the reading direction,
// reading keys keep working after clicks in the text and on the toolbar, keys
// in text fields stay in the field, the library keeps keys from the book
// behind it, and a dead manifest address shows the server sentence.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage, saveScreenshot, serve, waitFor } from "./support/harness.mjs";

let server;
let browser;

before(async () => {
  server = await serve({ "/dead/manifest.json": { status: 404, type: "text/plain", body: "gone" } });
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const text = (page, sel) => page.locator(sel).textContent();

// The href of the chapter the navigator shows, read from the visible frame.
const shownChapter = (page) =>
  page.evaluate(() => {
    for (const f of document.querySelectorAll("#reader-container iframe")) {
      if (f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== "hidden") {
        const h1 = f.contentDocument?.querySelector("h1");
        if (h1) return h1.id ? f.contentDocument.title : null;
      }
    }
    return null;
  });

async function openRtl(options = {}) {
  const opened = await openPage(browser, options);
  const { page } = opened;
  await page.goto(`${server.origin}/index.html?manifest=rtl/manifest.json`);
  await waitFor(async () => (await text(page, "#status")) === "완료", { timeout: 15000 });
  await waitFor(() => shownChapter(page), { timeout: 10000 });
  return opened;
}

// Presses until the chapter is shown, giving each press time to land so
// that a slow turn is not followed by an extra one.
async function turnUntilChapter(page, press, chapter) {
  for (let i = 0; i < 6; i++) {
    const before = await shownChapter(page);
    if (before === chapter) return;
    await press();
    await waitFor(async () => {
      const now = await shownChapter(page);
      return now !== null && now !== before;
    }, { timeout: 3000 }).catch(() => {});
  }
  assert.equal(await shownChapter(page), chapter);
}

describe("reader on the right-to-left fixture", () => {
  it("shows the navigator frame, the title and the done status", async () => {
    const { page, context, pageErrors } = await openRtl();
    assert.equal(await page.locator("#nav-host iframe.readium-navigator-iframe").count() > 0, true);
    assert.equal(await text(page, "#book-title"), "كتاب الاختبار");
    assert.equal(await shownChapter(page), "الفصل الأول");
    const box = await page.locator("#nav-host iframe").first().boundingBox();
    assert.ok(box.width > 300 && box.height > 200, JSON.stringify(box));
    await waitFor(() => page.locator("#open-progress").evaluate((el) => el.hidden));
    await saveScreenshot(page, "reader-rtl.png");
    assert.deepEqual(pageErrors, []);
    await context.close();
  });

  it("ArrowLeft turns forward and ArrowRight back; PageDown still turns forward", async () => {
    const { page, context } = await openRtl();
    await page.locator("body").click({ position: { x: 640, y: 790 } });
    await turnUntilChapter(page, () => page.keyboard.press("ArrowLeft"), "الفصل الثاني");
    await turnUntilChapter(page, () => page.keyboard.press("ArrowRight"), "الفصل الأول");
    await turnUntilChapter(page, () => page.keyboard.press("PageDown"), "الفصل الثاني");
    await context.close();
  });

  it("the next button turns forward and keys typed in the search field stay there", async () => {
    const { page, context } = await openRtl();
    await turnUntilChapter(page, () => page.locator("#next-btn").click(), "الفصل الثاني");
    const field = page.locator("#search-input");
    await field.fill("abc");
    await field.press("ArrowLeft");
    await field.press("ArrowLeft");
    await field.press("Home");
    await field.type("x");
    assert.equal(await field.inputValue(), "xabc");
    await page.waitForTimeout(500);
    assert.equal(await shownChapter(page), "الفصل الثاني");
    await context.close();
  });
});

// One press turns to exactly this chapter (each chapter of the fixture is one screen).
async function pressTo(page, key, chapter) {
  const before = await shownChapter(page);
  await page.keyboard.press(key);
  await waitFor(async () => (await shownChapter(page)) === chapter, { timeout: 4000 }).catch(async () =>
    assert.fail(`${key} from ${before}: shows ${await shownChapter(page)}, expected ${chapter}; ` +
      `focus on ${await page.evaluate(() => document.activeElement?.tagName + "#" + document.activeElement?.id)}`));
}

describe("reading keys", () => {
  it("keep turning after a click in the text and a turn across chapters", async () => {
    const { page, context } = await openRtl();
    const box = await page.locator("#nav-host").boundingBox();
    // The middle of the text: no tap zone, but the chapter's frame takes the focus.
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    assert.equal(await page.evaluate(() => document.activeElement?.tagName), "IFRAME");
    await pressTo(page, "ArrowLeft", "الفصل الثاني");
    await pressTo(page, "ArrowLeft", "الفصل الثالث");
    await pressTo(page, "ArrowRight", "الفصل الثاني");
    await pressTo(page, "Home", "الفصل الأول");
    await context.close();
  });

  it("turn pages while a toolbar button has the focus", async () => {
    const { page, context } = await openRtl();
    await page.locator("#next-btn").click();
    await waitFor(async () => (await shownChapter(page)) === "الفصل الثاني", { timeout: 4000 });
    assert.equal(await page.evaluate(() => document.activeElement?.id), "next-btn");
    await pressTo(page, "ArrowLeft", "الفصل الثالث");
    await pressTo(page, "PageUp", "الفصل الثاني");
    await context.close();
  });

  it("do not turn the book hidden behind the library", async () => {
    const bridge = (cmd) => (cmd === "library_list" ? [] : null);
    const { page, context } = await openRtl({ bridge });
    await page.locator("#library-btn").click();
    await waitFor(async () => !(await page.locator("#library").evaluate((el) => el.hidden)));
    // A click on the empty grid leaves the focus with the page itself.
    await page.mouse.click(640, 500);
    assert.equal(await page.evaluate(() => document.activeElement?.tagName), "BODY");
    for (const key of ["ArrowLeft", "PageDown", "End"]) await page.keyboard.press(key);
    await page.waitForTimeout(1200);
    await page.locator("#library-close").click();
    assert.equal(await shownChapter(page), "الفصل الأول");
    await pressTo(page, "ArrowLeft", "الفصل الثاني");
    await context.close();
  });
});

describe("reader failures", () => {
  it("a dead manifest address shows the server sentence", async () => {
    const { page, context } = await openPage(browser);
    await page.goto(`${server.origin}/index.html?manifest=dead/manifest.json`);
    await waitFor(async () => (await text(page, "#status")).startsWith("error: "));
    assert.equal(await text(page, "#status"), "error: Error: 서버에서 책을 받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.");
    await context.close();
  });
});
