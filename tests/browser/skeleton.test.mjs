// The page skeleton and its style rules in Chromium: the narrow and wide
// toolbars, the mode classes, the `hidden` attribute's priority and the
// stacking of the status line and the progress bar. Screenshots go to
// build/screenshots/ for a look by eye (Korean text must render).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage, saveScreenshot, serve } from "./support/harness.mjs";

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

const TOOLBAR_IDS = [
  "more-btn", "overflow-actions", "book-title", "toc-btn", "search-box", "view-settings", "font-controls",
  "scrap-btn", "bookmark-btn", "highlight-btn", "tts-btn", "zoom-controls", "pdf-annot-tools", "first-btn",
  "last-btn", "page-nav", "zoom-pct",
];

/** Which of the ids are rendered (have a box), after applying body and toolbar classes. */
async function shown(page, { mode, moreOpen = false } = {}) {
  return page.evaluate(
    ([ids, m, open]) => {
      document.body.classList.remove("mode-audio", "mode-divina", "mode-pdf");
      if (m) document.body.classList.add(m);
      document.getElementById("toolbar").classList.toggle("more-open", open);
      const out = {};
      for (const id of ids) {
        const el = document.getElementById(id);
        out[id] = !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
      }
      return out;
    },
    [TOOLBAR_IDS, mode ?? null, moreOpen],
  );
}

async function pageAt(width, query = "") {
  const opened = await openPage(browser, { viewport: { width, height: 720 } });
  await opened.page.goto(`${server.origin}/index.html${query}`);
  await opened.page.waitForLoadState("load");
  await opened.page.evaluate(() => document.fonts.ready);
  return opened;
}

describe("page skeleton", () => {
  it("holds every screen's structure with the Korean texts", async () => {
    const { page, context } = await pageAt(1280);
    const facts = await page.evaluate(() => ({
      symbols: document.querySelectorAll(".icon-sprite symbol").length,
      viewBoxes: [...document.querySelectorAll(".icon-sprite symbol")].every((s) => s.getAttribute("viewBox") === "0 0 24 24"),
      brokenUses: [...document.querySelectorAll("use")].filter((u) => !document.querySelector(u.getAttribute("href"))).length,
      ids: [...document.querySelectorAll("[id]")].map((e) => e.id),
      resume: document.getElementById("resume-ask-text").textContent,
      narrow: document.getElementById("too-narrow").innerHTML,
      pageTotal: document.getElementById("page-total").textContent,
      fontOptions: [...document.querySelectorAll("#font-family-sel option")].map((o) => [o.value, o.textContent]),
      modes: [...document.querySelectorAll("#pdf-annot-tools [data-mode]")].map((b) => b.dataset.mode),
      sections: [...document.querySelectorAll("#pdf-annot-params section")].map((s) => [s.dataset.for, s.hidden]),
      hiddenAtStart: ["open-progress", "toc-panel", "search-panel", "scrap-panel", "highlight-panel", "tts-panel", "resume-ask", "highlight-menu", "library", "about", "too-narrow", "view-panel", "tts-voices", "library-empty"].filter((id) => !document.getElementById(id).hidden),
      disabled: ["pdf-annot-undo", "pdf-annot-redo", "tts-pause", "tts-stop"].filter((id) => !document.getElementById(id).disabled),
      iconStyle: (() => {
        const s = getComputedStyle(document.querySelector("#toc-btn .button-icon"));
        return [s.width, s.height, s.fill, s.strokeWidth, s.strokeLinecap, s.strokeLinejoin];
      })(),
    }));
    assert.equal(facts.symbols, 29);
    assert.ok(facts.viewBoxes);
    assert.equal(facts.brokenUses, 0);
    assert.equal(new Set(facts.ids).size, facts.ids.length, "ids are unique");
    assert.equal(facts.resume, "마지막으로 읽던 곳에서 이어볼까요?");
    assert.equal(facts.narrow, "창이 좁아 본문을 표시할 수 없습니다.<br>가로를 320px 이상으로 넓혀 주세요.");
    assert.equal(facts.pageTotal, "/ ?");
    assert.deepEqual(facts.fontOptions, [["", "원본"], ["Batang, serif", "명조"], ["'Malgun Gothic', sans-serif", "고딕"]]);
    assert.deepEqual(facts.modes, ["9", "3", "15", "13"]);
    assert.deepEqual(facts.sections, [["9", false], ["3", true], ["15", true], ["13", true]]);
    assert.deepEqual(facts.hiddenAtStart, []);
    assert.deepEqual(facts.disabled, []);
    assert.deepEqual(facts.iconStyle, ["18px", "18px", "none", "1.8px", "round", "round"]);
    await context.close();
  });

  it("at 1023 px the narrow toolbar and its drop-down apply", async () => {
    const { page, context } = await pageAt(1023);
    const closed = await shown(page);
    assert.equal(closed["more-btn"], true);
    assert.equal(closed["overflow-actions"], false);
    assert.equal(closed["book-title"], false);
    assert.equal(closed["first-btn"], false);
    assert.equal(closed["last-btn"], false);
    await saveScreenshot(page, "toolbar-1023.png");

    const open = await shown(page, { moreOpen: true });
    assert.equal(open["overflow-actions"], true);
    assert.equal(open["toc-btn"], true);
    // The drop-down pops in with a short transform; measure where it comes to rest.
    await page.locator("#overflow-actions").evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
    const box = await page.locator("#overflow-actions").boundingBox();
    const toolbar = await page.locator("#toolbar").boundingBox();
    assert.ok(Math.abs(box.y - (toolbar.y + toolbar.height + 8)) <= 2, `drop-down 8px under the toolbar: ${box.y}`);
    assert.ok(box.x <= 9);
    assert.equal(await page.locator("#overflow-actions").evaluate((el) => getComputedStyle(el).zIndex), "50");
    await saveScreenshot(page, "toolbar-1023-more-open.png");
    await context.close();
  });

  it("at 1024 px the full toolbar returns and the overflow group shows regardless of more-open", async () => {
    const { page, context } = await pageAt(1024);
    for (const moreOpen of [false, true]) {
      const s = await shown(page, { moreOpen });
      assert.equal(s["more-btn"], false);
      assert.equal(s["overflow-actions"], true);
      assert.equal(s["book-title"], true);
      assert.equal(s["first-btn"], true);
      assert.equal(s["zoom-controls"], false);
      assert.equal(s["pdf-annot-tools"], false);
    }
    await page.evaluate(() => (document.getElementById("book-title").textContent = "모비 딕: 고래 이야기"));
    await saveScreenshot(page, "toolbar-1024.png");
    await context.close();
  });

  for (const width of [1023, 1024]) {
    it(`mode classes at ${width} px decide which controls show`, async () => {
      const { page, context } = await pageAt(width);
      const moreOpen = width === 1023;
      const pdf = await shown(page, { mode: "mode-pdf", moreOpen });
      for (const id of ["search-box", "toc-btn", "zoom-controls", "pdf-annot-tools"]) assert.equal(pdf[id], true, id);
      for (const id of ["font-controls", "view-settings", "scrap-btn", "bookmark-btn", "highlight-btn", "tts-btn"]) {
        assert.equal(pdf[id], false, id);
      }
      // Below 1,280 px a PDF's zoom field drops its "%" to give its tools room.
      assert.equal(pdf["zoom-pct"], false);
      await saveScreenshot(page, `mode-pdf-${width}.png`);

      for (const mode of ["mode-audio", "mode-divina"]) {
        const s = await shown(page, { mode, moreOpen });
        for (const id of ["search-box", "toc-btn", "font-controls", "view-settings", "scrap-btn", "bookmark-btn", "highlight-btn", "tts-btn", "pdf-annot-tools"]) {
          assert.equal(s[id], false, `${mode} ${id}`);
        }
        assert.equal(s["zoom-controls"], mode === "mode-divina", `${mode} zoom`);
      }
      const book = await shown(page, { moreOpen });
      for (const id of ["search-box", "toc-btn", "view-settings", "bookmark-btn", "tts-btn"]) assert.equal(book[id], true, id);
      await saveScreenshot(page, `mode-audio-${width}.png`);
      await context.close();
    });
  }

  it("a hidden attribute always wins over display rules", async () => {
    const { page, context } = await pageAt(1280);
    const s = await page.evaluate(() => {
      document.body.classList.add("mode-pdf");
      for (const id of ["zoom-controls", "pdf-annot-tools", "overflow-actions"]) document.getElementById(id).hidden = true;
      return ["zoom-controls", "pdf-annot-tools", "overflow-actions"].map((id) => getComputedStyle(document.getElementById(id)).display);
    });
    assert.deepEqual(s, ["none", "none", "none"]);
    await context.close();
  });

  it("the status line stays above the library and the progress bar above the narrow notice", async () => {
    const { page, context } = await pageAt(1280);
    await page.evaluate(() => {
      document.getElementById("library").hidden = false;
      document.getElementById("status").textContent = "서재를 불러오는 중";
    });
    const statusBox = await page.locator("#status").boundingBox();
    const onTop = await page.evaluate(
      ([x, y]) => document.elementFromPoint(x, y)?.closest("#status") !== null,
      [statusBox.x + 40, statusBox.y + statusBox.height / 2],
    );
    assert.ok(onTop, "status line visible over the library");
    await saveScreenshot(page, "library-1280.png");

    await page.evaluate(() => {
      document.getElementById("too-narrow").hidden = false;
      const bar = document.getElementById("open-progress");
      bar.hidden = false;
      document.getElementById("open-progress-fill").style.width = "60%";
    });
    const barOnTop = await page.evaluate(() => document.elementFromPoint(10, 1)?.closest("#open-progress") !== null ||
      getComputedStyle(document.getElementById("open-progress")).zIndex === "65");
    assert.ok(barOnTop);
    const z = await page.evaluate(() => ["library", "about", "status", "too-narrow", "open-progress", "resume-ask", "highlight-menu", "toc-panel", "view-panel"].map((id) => getComputedStyle(document.getElementById(id)).zIndex));
    assert.deepEqual(z, ["55", "55", "56", "60", "65", "45", "40", "25", "40"]);
    // The toolbar makes no stacking context of its own, or its drop-down (50)
    // and the view panel could never rise above the resume prompt (45).
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("toolbar")).zIndex), "auto");
    await saveScreenshot(page, "too-narrow-1280.png");
    await context.close();
  });

  it("the library head wraps at narrow widths and the About screen renders", async () => {
    const { page, context } = await pageAt(800);
    await page.evaluate(() => (document.getElementById("library").hidden = false));
    const search = await page.locator("#library-search").boundingBox();
    const heading = await page.locator(".lib-h1").boundingBox();
    assert.ok(search.y > heading.y + heading.height - 1, "search field on its own row");
    await saveScreenshot(page, "library-800.png");
    await page.evaluate(() => {
      document.getElementById("library").hidden = true;
      document.getElementById("about").hidden = false;
    });
    await saveScreenshot(page, "about-800.png");
    await context.close();
  });
});
