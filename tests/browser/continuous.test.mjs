// The continuous scroll view in Chromium on a generated book of five tall
// chapters, the second with an image that arrives late: only the items on
// view and their neighbours hold frames, an image growing an item above the
// viewport leaves the text in place, links, keys and drags scroll within
// the book, the page buttons reach both ends, search hits are painted in
// its frames, and leaving it returns the navigator to the same chapter.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage, saveScreenshot, serve, waitFor } from "./support/harness.mjs";
import { webpubRoutes } from "./support/webpub.mjs";

const ID = "urn:test:five";
const IMAGE_DELAY_MS = 5000;
// 200 px tall once it has arrived; nothing while it is on its way.
const IMAGE = '<svg xmlns="http://www.w3.org/2000/svg" width="300" height="200"><rect width="300" height="200" fill="#89a"/></svg>';

// The deep paragraph asks for a column break, which a paginated chapter honours and a continuous one must not.
const tall = (n, extra = "") =>
  `<h1 id="top${n}">Chapter ${n}</h1><p id="first${n}">Opening words of chapter ${n}.</p>${extra}` +
  `<div style="height:1800px"></div><p id="deep${n}" style="break-before:column">Deep in chapter ${n}: a needle.</p><div style="height:300px"></div>`;

const CHAPTERS = [
  tall(1, '<p><a id="to4" href="four.xhtml#deep4">to four</a> <a id="frag" href="#deep1">below</a> <a id="web" href="https://example.invalid/">web</a></p>'),
  tall(2, '<img id="late" src="late.svg" alt="" style="display:block"/>'),
  tall(3),
  tall(4),
  tall(5),
];
const NAMES = ["one", "two", "three", "four", "five"];

let server;
let browser;

before(async () => {
  server = await serve({
    ...webpubRoutes("five", {
      id: ID,
      chapters: CHAPTERS.map((body, i) => ({ href: `${NAMES[i]}.xhtml`, title: `Chapter ${i + 1}`, body, positions: 3 })),
    }),
    "/five/late.svg": { type: "image/svg+xml", body: IMAGE, delayMs: IMAGE_DELAY_MS },
  });
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const text = (page, sel) => page.locator(sel).textContent();

// The view's items: which are visible, which hold a frame, and where the view is scrolled.
const layout = (page) =>
  page.evaluate(() => {
    const root = document.querySelector(".cont-scroll");
    if (!root) return null;
    const box = root.getBoundingClientRect();
    const items = [...root.querySelectorAll(".cont-item")].map((el) => {
      const r = el.getBoundingClientRect();
      return { visible: r.bottom > box.top && r.top < box.bottom, framed: !!el.querySelector("iframe"), top: el.offsetTop, height: r.height };
    });
    return { scrollTop: root.scrollTop, viewport: root.clientHeight, scrollHeight: root.scrollHeight, items };
  });

// The on-screen top of an element inside item i's frame.
const screenTop = (page, i, id) =>
  page.evaluate(([i, id]) => {
    const frame = document.querySelector(`.cont-item[data-i="${i}"] iframe`);
    const el = frame?.contentDocument?.getElementById(id);
    return el ? frame.getBoundingClientRect().top + el.getBoundingClientRect().top : null;
  }, [i, id]);

function assertMountedAroundView(l) {
  const visible = l.items.map((it, i) => (it.visible ? i : -1)).filter((i) => i >= 0);
  const framed = l.items.map((it, i) => (it.framed ? i : -1)).filter((i) => i >= 0);
  assert.ok(visible.length > 0, JSON.stringify(l));
  assert.ok(framed.length <= visible.length + 2, `frames ${framed} for visible ${visible}`);
  for (const i of framed) assert.ok(i >= visible[0] - 1 && i <= visible.at(-1) + 1, `item ${i} framed, visible ${visible}`);
}

async function enterScroll(page) {
  await page.locator("#view-btn").click();
  await page.locator('.vs-opt[data-view="scroll"]').click();
  await waitFor(async () => (await text(page, "#status")) === "완료" && (await page.locator(".cont-scroll").count()) === 1, { timeout: 15000 });
  await waitFor(async () => /\d/.test(await text(page, "#page-total")), { timeout: 15000 });
  await page.locator("#view-btn").click();
}

describe("continuous scroll view", () => {
  it("mounts only the items around the view and keeps the text in place when an item above grows", async () => {
    const { context, page, pageErrors } = await openPage(browser);
    await page.goto(`${server.origin}/index.html?manifest=five/manifest.json`);
    await waitFor(async () => (await text(page, "#status")) === "완료", { timeout: 15000 });
    await enterScroll(page);
    assert.equal(await page.locator('.vs-opt[data-view="scroll"]').getAttribute("class"), "vs-opt active");
    assert.equal(await page.locator("#nav-host").getAttribute("class"), "offscreen");

    // Chapter three from the contents: chapter two, above it, holds a frame whose image is still on its way.
    await page.locator("#toc-btn").click();
    await page.locator("#toc-list li", { hasText: "Chapter 3" }).click();
    let l = await waitFor(async () => {
      const now = await layout(page);
      return now && now.scrollTop === now.items[2].top && now.items[1].framed && now.items[2].framed ? now : null;
    });
    assertMountedAroundView(l);
    const before = { scrollTop: l.scrollTop, height: l.items[1].height };
    const textTop = await waitFor(() => screenTop(page, 2, "top3"));
    assert.equal(await page.evaluate(() => document.querySelector('.cont-item[data-i="1"] iframe').contentDocument.getElementById("late").complete), false);

    // The image arrives: chapter two grows by 200 px above the viewport, and the scroll top with it.
    l = await waitFor(async () => {
      const now = await layout(page);
      return now.items[1].height === before.height + 200 ? now : null;
    }, { timeout: IMAGE_DELAY_MS + 8000 });
    assert.equal(l.scrollTop, before.scrollTop + 200);
    assert.equal(await screenTop(page, 2, "top3"), textTop);
    await saveScreenshot(page, "continuous-chapter-three.png");

    // From the end to the start, the frames follow the view.
    await page.locator("#last-btn").click();
    l = await waitFor(async () => {
      const now = await layout(page);
      return now.items[4].framed && now.scrollTop === now.scrollHeight - now.viewport ? now : null;
    });
    assertMountedAroundView(l);
    assert.equal(l.items[1].framed, false, "chapter two left its frame behind");
    const total = (await text(page, "#page-total")).slice(2);
    assert.equal(await page.locator("#page-input").inputValue(), total);
    await page.locator("#next-btn").click();
    assert.equal((await layout(page)).scrollTop, l.scrollTop, "a step on the last page stays there");
    for (const [entered, expected] of [["0", "1"], [String(Number(total) + 5), total], ["2", "2"]]) {
      await page.locator("#page-input").fill(entered);
      await page.locator("#page-input").press("Enter");
      await waitFor(async () => (await page.locator("#page-input").inputValue()) === expected);
    }
    assert.equal((await layout(page)).scrollTop, (await layout(page)).viewport);
    assert.deepEqual(pageErrors, []);
    await context.close();
  });

  it("follows links within the book, scrolls by keys and drags, paints search hits, and gives the place back", async () => {
    const { context, page, pageErrors } = await openPage(browser);
    await page.goto(`${server.origin}/index.html?manifest=five/manifest.json`);
    await waitFor(async () => (await text(page, "#status")) === "완료", { timeout: 15000 });
    await enterScroll(page);
    const one = page.frameLocator('.cont-item[data-i="0"] iframe');

    // A link to the web does nothing; one within the chapter scrolls to its target at once.
    await one.locator("#web").click();
    assert.equal((await layout(page)).scrollTop, 0);
    await one.locator("#frag").click();
    let l = await layout(page);
    assert.ok(l.scrollTop > 1500, `scrolled to #deep1: ${l.scrollTop}`);
    assert.ok(Math.abs(await screenTop(page, 0, "deep1") - (await page.locator(".cont-scroll").boundingBox()).y) <= 1);

    // Keys in the frame scroll by one screen.
    const at = l.scrollTop;
    await page.keyboard.press("PageUp");
    await waitFor(async () => (await layout(page)).scrollTop === at - l.viewport);
    await page.keyboard.press("Home");
    await waitFor(async () => (await layout(page)).scrollTop === 0);

    // A drag scrolls, and a drag that starts on a link does not follow it.
    const box = await one.locator("#to4").boundingBox();
    const [x, y] = [Math.round(box.x) + 5, Math.round(box.y) + 5];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y - 48, { steps: 4 });
    await page.mouse.up();
    assert.equal((await layout(page)).scrollTop, 48);

    // A link to another chapter's element: that chapter's top at once, the element 600 ms later.
    await one.locator("#to4").click();
    l = await layout(page);
    assert.equal(l.scrollTop, l.items[3].top);
    await waitFor(async () => (await layout(page)).scrollTop > l.items[3].top + 1500, { timeout: 3000 });

    // A search marks its hits in the frames on view, and in frames mounted later.
    await page.locator("#search-input").fill("needle");
    await page.locator("#search-input").press("Enter");
    await waitFor(async () => (await text(page, "#status")) === "완료");
    const marks = (i) =>
      page.evaluate((i) => document.querySelector(`.cont-item[data-i="${i}"] iframe`)?.contentWindow?.CSS.highlights.get("search")?.size ?? 0, i);
    await waitFor(async () => (await marks(3)) === 1);
    await page.locator("#search-list li").first().click();
    await waitFor(async () => (await marks(0)) === 1, { timeout: 5000 });
    await page.locator("#search-close").click();
    await waitFor(async () => (await marks(0)) === 0);

    // Back to two pages: the navigator shows the chapter the view showed.
    await page.locator("#toc-btn").click();
    await page.locator("#toc-list li", { hasText: "Chapter 5" }).click();
    await waitFor(async () => (await layout(page)).items[4].framed);
    await page.locator("#view-btn").click();
    await page.locator('.vs-opt[data-view="2col"]').click();
    await waitFor(async () => (await page.locator(".cont-scroll").count()) === 0);
    await waitFor(() =>
      page.evaluate(() => {
        for (const f of document.querySelectorAll("#nav-host iframe")) {
          if (f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== "hidden" && f.contentDocument?.title === "Chapter 5") return true;
        }
        return false;
      }), { timeout: 10000 });
    assert.equal(await page.locator("#nav-host").getAttribute("class"), "");
    await waitFor(async () => /\d/.test(await text(page, "#page-total")), { timeout: 15000 });
    assert.deepEqual(pageErrors, []);
    await context.close();
  });
});
