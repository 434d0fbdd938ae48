// Highlights in Chromium on a generated book: a passage dragged over in
// highlight mode is highlighted in the chosen colour, painted again after a
// reload, and removed by the same selection; a right click takes the word
// under the pointer (a usage event records the action); in the panel a highlight is renamed, the list filtered
// and a row visits its chapter.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage, saveScreenshot, serve, waitFor } from "./support/harness.mjs";
import { webpubRoutes } from "./support/webpub.mjs";

const ID = "urn:test:marks-in-colour";
const KEY = `highlights:${ID}`;
const chapters = [
  {
    href: "one.xhtml",
    title: "One",
    body: "<h1>Loomings</h1><p>Call me Ishmael. Some years ago, never mind how long precisely, having little money in my purse.</p>" +
      "<p>It is a way I have of driving off the spleen and regulating the circulation.</p><p>&#160;</p><p>Whenever I find myself growing grim about the mouth.</p>",
  },
  { href: "two.xhtml", title: "Two", body: "<h1>The Carpet-Bag</h1><p>I stuffed a shirt or two into my old carpet-bag.</p>" },
  { href: "three.xhtml", title: "Three", body: "<p>Nothing here.</p>" },
];

let server;
let browser;

before(async () => {
  server = await serve(webpubRoutes("hl", { id: ID, chapters }));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const text = (page, sel) => page.locator(sel).textContent();
const stored = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), KEY);

async function open(page) {
  await page.goto(`${server.origin}/index.html?manifest=hl/manifest.json`);
  await waitFor(async () => (await text(page, "#status")) === "완료", { timeout: 15000 });
  // Once the book shows, the column rule submits its count and the reader goes
  // back to its place, which clears any selection in the frame: let it pass.
  await page.waitForTimeout(1000);
}

// Where a passage of the visible chapter stands in the page: the left edge of
// its first character and the right edge of its last, at mid-height.
const passage = (page, needle) =>
  page.evaluate((needle) => {
    for (const f of document.querySelectorAll("#nav-host iframe")) {
      if (f.getBoundingClientRect().width === 0 || getComputedStyle(f).visibility === "hidden") continue;
      const doc = f.contentDocument;
      const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const at = n.data.indexOf(needle);
        if (at < 0) continue;
        const range = doc.createRange();
        range.setStart(n, at);
        range.setEnd(n, at + needle.length);
        const rects = range.getClientRects();
        const first = rects[0];
        const last = rects[rects.length - 1];
        const frame = f.getBoundingClientRect();
        return {
          x0: frame.left + first.left, y0: frame.top + first.top + first.height / 2,
          x1: frame.left + last.right, y1: frame.top + last.top + last.height / 2,
        };
      }
    }
    return null;
  }, needle);

async function drag(page, needle) {
  const at = await passage(page, needle);
  assert.ok(at, `no passage "${needle}" on screen`);
  await page.mouse.move(at.x0 + 1, at.y0);
  await page.mouse.down();
  await page.mouse.move((at.x0 + at.x1) / 2, (at.y0 + at.y1) / 2, { steps: 4 });
  await page.mouse.move(at.x1 - 1, at.y1, { steps: 4 });
  await page.mouse.up();
  return at;
}

// The highlight ranges in every navigator frame: {title: {name: [texts]}}.
const painted = (page) =>
  page.evaluate(() => {
    const out = {};
    for (const f of document.querySelectorAll("#nav-host iframe")) {
      const reg = f.contentWindow?.CSS?.highlights;
      if (!reg || !f.contentDocument?.title) continue;
      const names = {};
      for (const [name, hl] of reg) if (name.startsWith("hl-")) names[name] = [...hl].map((r) => r.toString());
      out[f.contentDocument.title] = names;
    }
    return out;
  });

const selected = (page) =>
  page.evaluate(() => [...document.querySelectorAll("#nav-host iframe")].map((f) => f.contentWindow.getSelection().toString()).join(""));

const menuShown = (page) => page.locator("#highlight-menu").isVisible();

describe("highlights", () => {
  it("highlights a dragged passage in the chosen colour, paints it again after a reload, and the same selection removes it", async () => {
    const { context, page, pageErrors } = await openPage(browser);
    await open(page);
    await page.locator("#highlight-btn").click();
    assert.equal(await page.locator("#highlight-btn").getAttribute("aria-pressed"), "true");
    assert.equal(await text(page, "#status"), "하이라이트할 곳을 드래그해 주세요.");
    assert.equal(await page.locator("#highlight-panel").isVisible(), true);
    assert.deepEqual(await page.locator("#highlight-list li").allTextContents(), ["하이라이트 없음"]);
    assert.equal(await page.locator("#highlight-colors .swatch[aria-checked=true]").getAttribute("aria-label"), "색 1");

    // The panel covers the chapter's start; closing it keeps highlight mode on.
    await page.locator("#highlight-close").click();
    assert.equal(await page.locator("#highlight-panel").isHidden(), true);
    assert.equal(await page.locator("#highlight-btn").getAttribute("aria-pressed"), "true");
    const at = await drag(page, "Some years ago");
    await waitFor(() => menuShown(page));
    assert.equal(await text(page, "#highlight-menu-label"), "하이라이트");
    assert.equal(await page.locator("#highlight-menu-colors .swatch").count(), 4);
    // The menu opened under the end of the drag, and highlight mode went off with the panel.
    const menu = await page.locator("#highlight-menu").boundingBox();
    assert.ok(Math.abs(menu.x - (at.x1 - 1)) < 2 && menu.y > at.y1, JSON.stringify({ menu, at }));
    assert.equal(await page.locator("#highlight-btn").getAttribute("aria-pressed"), "false");
    await page.locator('#highlight-menu-colors .swatch[aria-label="색 3"]').click();
    assert.equal(await page.locator('#highlight-menu-colors .swatch[aria-label="색 3"]').getAttribute("aria-checked"), "true");
    assert.equal(await menuShown(page), true, "a colour does not close the menu");
    await saveScreenshot(page, "highlight-menu.png");
    await page.locator("#highlight-menu-action").click();

    assert.equal(await menuShown(page), false);
    assert.equal(await text(page, "#status"), "완료");
    const list = await stored(page);
    assert.equal(list.length, 1);
    assert.deepEqual(Object.keys(list[0]), ["href", "cfi", "text", "progression", "position", "color", "at", "id"]);
    assert.equal(list[0].text, "Some years ago");
    assert.equal(list[0].color, "#a9d4ff");
    assert.equal(list[0].href, "one.xhtml");
    assert.equal(list[0].cfi, "/4/4,/1:17,/1:31");
    assert.match(list[0].id, /^hl-\d+-[0-9a-z]{4}$/);
    assert.equal(await page.evaluate(() => localStorage.getItem("highlight-color")), "#a9d4ff");
    assert.deepEqual((await painted(page)).One, { "hl-2": ["Some years ago"] });
    assert.equal(await page.evaluate(() => [...document.querySelectorAll("#nav-host iframe")]
      .every((f) => f.contentWindow.getSelection().toString() === "")), true, "the selection is cleared");

    await page.reload();
    await open(page);
    await waitFor(async () => (await painted(page)).One?.["hl-2"]?.[0] === "Some years ago", { timeout: 5000 });

    // The same passage selected again, then the context menu: it offers removal only.
    await drag(page, "Some years ago");
    assert.equal(await menuShown(page), false, "outside highlight mode a drag only selects");
    const again = await passage(page, "years");
    await page.mouse.click(again.x0 + 3, again.y0, { button: "right" });
    await waitFor(() => menuShown(page));
    assert.equal(await text(page, "#highlight-menu-label"), "하이라이트 삭제");
    assert.equal(await page.locator("#highlight-menu-colors").isHidden(), true);
    await page.locator("#highlight-menu-action").click();
    assert.deepEqual(await stored(page), []);
    await waitFor(async () => Object.keys((await painted(page)).One ?? { x: 1 }).length === 0);
    assert.deepEqual(pageErrors, []);
    await context.close();
  });

  it("takes the word under a right click, offers nothing on a blank line, and closes on Escape or a press outside", async () => {
    // In the shell of a pre-release version, so that usage events are kept.
    const shell = (cmd) => (cmd === "plugin:app|version" ? "1.9.0-dev.1" : cmd === "library_list" ? [] : null);
    const { context, page } = await openPage(browser, { bridge: shell });
    await open(page);
    const word = await passage(page, "Ishmael");
    await page.mouse.click(word.x0 + 4, word.y0, { button: "right" });
    await waitFor(() => menuShown(page));
    assert.equal(await selected(page), "Ishmael.");
    await page.keyboard.press("Escape");
    assert.equal(await menuShown(page), false);

    // On the blank just after a word: that word.
    const me = await passage(page, "me");
    await page.mouse.click(me.x1 + 1, me.y0, { button: "right" });
    await waitFor(() => menuShown(page));
    assert.equal(await selected(page), "me");
    // A press in the page's right quarter, well after the right click, closes
    // the menu and turns no page.
    await page.waitForTimeout(700);
    await page.mouse.click(1200, 500);
    assert.equal(await menuShown(page), false);
    await page.waitForTimeout(700);
    assert.equal(await page.locator("#page-input").inputValue(), "1");
    await page.mouse.click(me.x1 + 1, me.y0, { button: "right" });
    await waitFor(() => menuShown(page));
    await page.mouse.click(5, 5); // a press in the toolbar
    assert.equal(await menuShown(page), false);
    await page.locator("#highlight-menu-action").evaluate((b) => b.click());
    assert.equal(await stored(page), null, "a closed menu has nothing to apply");

    // The action on a word: highlighted, and recorded as a usage event.
    await page.mouse.click(word.x0 + 4, word.y0, { button: "right" });
    await waitFor(() => menuShown(page));
    await page.locator("#highlight-menu-action").click();
    assert.deepEqual((await stored(page)).map((r) => r.text), ["Ishmael."]);
    const events = await page.evaluate(() => JSON.parse(localStorage.getItem("track:buf") ?? "[]"));
    assert.deepEqual(events.filter((e) => e.e === "highlight").map((e) => [e.op, e.book]), [["add", ID]]);

    // A line of nothing but a no-break space: no word, no menu.
    const blank = await passage(page, "\u00a0");
    await page.mouse.click(blank.x0 + 1, blank.y0, { button: "right" });
    await page.waitForTimeout(300);
    assert.equal(await menuShown(page), false);
    await context.close();
  });

  it("renames a highlight, filters the list, deletes a row and visits a highlight in another chapter", async () => {
    const { context, page } = await openPage(browser);
    await page.addInitScript(([k, list]) => {
      if (sessionStorage.getItem("seeded")) return;
      sessionStorage.setItem("seeded", "1");
      localStorage.setItem(k, JSON.stringify(list));
    }, [KEY, [
      // Made in another order than the book's; the second one's path no longer fits.
      { id: "bag", href: "two.xhtml", text: "old carpet-bag", progression: 0, color: "#f7b1d8", at: 3 },
      { id: "spleen", href: "one.xhtml", cfi: "/4/99,/1:0,/1:3", text: "driving  off\nthe spleen", progression: 0.2, color: "#a8e6a1", at: 2 },
      { id: "call", href: "one.xhtml", text: "Call me Ishmael. Some years ago, never mind how long precisely", progression: 0, color: "#ffe08a", at: 1 },
    ]]);
    await open(page);
    await waitFor(async () => (await painted(page)).One?.["hl-1"]?.[0] === "driving off the spleen");
    await page.locator("#highlight-btn").click();
    const labels = () => page.locator("#highlight-list li .name-box").allTextContents();
    assert.deepEqual(await labels(), ["Call me Ishmael. Some…", "driving off the spleen", "old carpet-bag"]);
    assert.equal(await page.locator("#highlight-list li .name-box").first().getAttribute("title"), "눌러서 별명 붙이기");
    await saveScreenshot(page, "highlight-panel.png");

    await page.locator("#highlight-list li .name-box").first().click();
    const field = page.locator("#highlight-list input.rename");
    assert.equal(await field.getAttribute("placeholder"), "별명 (비우면 본문)");
    await field.fill("  the narrator  ");
    await field.press("Enter");
    assert.deepEqual(await labels(), ["the narrator", "driving off the spleen", "old carpet-bag"]);
    assert.equal((await stored(page)).find((r) => r.id === "call").name, "the narrator");
    assert.match(await page.locator("#highlight-list li .name-box").first().getAttribute("title"), /^Call me Ishmael.* \(눌러서 별명 수정\)$/);

    // Filters: by name, by text with other white space, and a query broken by a blank.
    const filter = page.locator("#highlight-filter");
    await filter.fill("NARR");
    assert.deepEqual(await labels(), ["the narrator"]);
    await filter.fill("off  the");
    assert.deepEqual(await labels(), ["driving off the spleen"]);
    await filter.fill("carp et");
    assert.deepEqual(await labels(), ["old carpet-bag"]);
    await filter.fill("kraken");
    assert.deepEqual(await page.locator("#highlight-list li").allTextContents(), ["찾는 별명·본문이 없음"]);
    await filter.press("Escape");
    assert.equal(await filter.inputValue(), "");
    assert.equal((await labels()).length, 3);

    // A name of blanks only gives the text back; Escape leaves the name as it was.
    await page.locator("#highlight-list li .name-box").first().press("Enter");
    await field.fill("   ");
    await field.press("Enter");
    assert.equal((await labels())[0], "Call me Ishmael. Some…");
    assert.equal("name" in (await stored(page)).find((r) => r.id === "call"), false);
    await page.locator("#highlight-list li .name-box").nth(1).click();
    await field.fill("discarded");
    await field.press("Escape");
    assert.equal((await labels())[1], "driving off the spleen");

    // Trash: gone from the list, the storage and the frame.
    await page.locator("#highlight-list li").nth(1).locator(".del").click();
    assert.deepEqual(await labels(), ["Call me Ishmael. Some…", "old carpet-bag"]);
    assert.deepEqual((await stored(page)).map((r) => r.id), ["bag", "call"]);
    await waitFor(async () => !(await painted(page)).One?.["hl-1"]);

    // A row goes to its highlight, which its chapter paints by its quote.
    await page.locator("#highlight-list li").nth(1).click({ position: { x: 250, y: 10 } });
    await waitFor(async () => (await painted(page)).Two?.["hl-3"]?.[0] === "old carpet-bag", { timeout: 5000 });
    await waitFor(() => page.evaluate(() => [...document.querySelectorAll("#nav-host iframe")].some((f) =>
      f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== "hidden" && f.contentDocument?.title === "Two")));
    for (const [width, height] of [[800, 600], [1024, 700], [1280, 800]]) {
      await page.setViewportSize({ width, height });
      await page.waitForTimeout(600);
      await saveScreenshot(page, `highlight-panel-${width}.png`);
    }
    await context.close();
  });
});
