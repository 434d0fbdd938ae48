// The audiobook player and the image-sequence viewer in Chromium (browser
// mode), on generated WAV tracks and PNG images served from 127.0.0.1: track
// rows and times, auto-advance, the remembered track and time restored
// paused; image taps, swipes and keys, zoom steps and limits, the zoom field,
// width mode, double tap and pinch.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage, saveScreenshot, serve, waitFor } from "./support/harness.mjs";
import { pngImage, wavTrack } from "../support/media_files.mjs";

let server;
let browser;

const AUDIO_ID = "urn:test:audiobook";
const DIVINA_ID = "urn:test:divina";

const audioManifest = {
  metadata: { identifier: AUDIO_ID, title: "소리 시험책" },
  readingOrder: [
    { href: "t1.wav", type: "audio/wav", title: "첫째 마당", duration: 3599.9 },
    { href: "t2.wav", type: "audio/wav", duration: 75.5 },
    { href: "t3.wav", type: "audio/wav", title: "셋째 마당" },
  ],
};

// Portrait, landscape and square, so page fit is limited by height, width or both.
const IMAGES = [
  ["p1.png", 600, 900, [200, 60, 60]],
  ["p2.png", 900, 500, [60, 160, 60]],
  ["p3.png", 700, 700, [60, 90, 200]],
];

const divinaManifest = (id, extra = {}) => ({
  metadata: { identifier: id, title: "그림 시험책", ...extra },
  readingOrder: IMAGES.map(([href, width, height]) => ({ href, type: "image/png", width, height })),
});

before(async () => {
  const routes = {
    "/audio/manifest.json": { body: audioManifest },
    "/audio/t1.wav": { type: "audio/wav", body: wavTrack(1.2, 440) },
    "/audio/t2.wav": { type: "audio/wav", body: wavTrack(1.2, 550) },
    "/audio/t3.wav": { type: "audio/wav", body: wavTrack(1.2, 660) },
    "/audio-slow/manifest.json": { body: { metadata: { identifier: "urn:test:slow", title: "느린 소리" },
      readingOrder: [{ href: "quick.wav", type: "audio/wav" }, { href: "slow.wav", type: "audio/wav" },
        { href: "flaky.wav", type: "audio/wav", title: "셋째" }] } },
    "/audio-slow/flaky.wav": { type: "audio/wav", body: wavTrack(1.2, 660), failTimes: 1 },
    "/audio-slow/quick.wav": { type: "audio/wav", body: wavTrack(1.2, 440) },
    "/audio-slow/slow.wav": { type: "audio/wav", body: wavTrack(1.2, 550), delayMs: 1500 },
    "/divina/manifest.json": { body: divinaManifest(DIVINA_ID) },
    "/divina-rtl/manifest.json": { body: divinaManifest(`${DIVINA_ID}:rtl`, { readingProgression: "rtl" }) },
  };
  for (const [name, w, h, rgb] of IMAGES) {
    const png = pngImage(w, h, rgb);
    routes[`/divina/${name}`] = { type: "image/png", body: png };
    routes[`/divina-rtl/${name}`] = { type: "image/png", body: png };
  }
  server = await serve(routes);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const text = (page, sel) => page.locator(sel).textContent();

async function openBook(folder, { viewport, stored = {} } = {}) {
  const opened = await openPage(browser, viewport ? { viewport } : {});
  const { page } = opened;
  if (Object.keys(stored).length) {
    await page.goto(`${server.origin}/index.html`);
    await page.evaluate((entries) => {
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, stored);
  }
  await page.goto(`${server.origin}/index.html?manifest=${folder}/manifest.json`);
  await waitFor(async () => (await text(page, "#status")) === "완료", { timeout: 15000 });
  return opened;
}

// ---------- audiobook ----------

const audioState = (page) =>
  page.evaluate(() => {
    const audio = document.querySelector(".audio-viewer audio");
    const rows = [...document.querySelectorAll(".audio-viewer .track-list li")];
    return {
      active: rows.findIndex((r) => r.classList.contains("active")),
      activeCount: rows.filter((r) => r.classList.contains("active")).length,
      src: audio.src.split("/").pop(),
      paused: audio.paused,
      ended: audio.ended,
      time: audio.currentTime,
      ready: audio.readyState,
      nowPlaying: document.querySelector(".audio-viewer .now-playing").textContent,
      page: document.getElementById("page-input").value,
    };
  });

const storedAudio = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), `audiobook:${AUDIO_ID}`);

describe("audiobook player", () => {
  it("lists the tracks with their times, plays a clicked track and follows it with the next", async () => {
    const { page, context, pageErrors } = await openBook("audio");
    const rows = await page.locator(".audio-viewer .track-list li").allTextContents();
    assert.deepEqual(rows, ["첫째 마당 (59:59)", "t2.wav (1:15)", "셋째 마당"]);
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelector(".audio-viewer").children].map((c) => c.tagName + "." + c.className)),
      ["DIV.now-playing", "AUDIO.", "OL.track-list"],
    );
    assert.equal(await page.evaluate(() => document.body.classList.contains("mode-audio")), true);
    assert.equal(await page.locator("#zoom-controls").isVisible(), false);
    assert.equal(await page.locator("#search-box").isVisible(), false);
    assert.equal(await text(page, "#page-total"), "/ 3");
    let st = await audioState(page);
    assert.deepEqual([st.active, st.src, st.paused, st.nowPlaying, st.page], [0, "t1.wav", true, "첫째 마당", "1"]);

    await page.locator(".audio-viewer .track-list li").nth(1).click();
    st = await waitFor(async () => {
      const s = await audioState(page);
      return s.src === "t2.wav" && !s.paused && s.time > 0.2 ? s : null;
    });
    assert.deepEqual([st.active, st.activeCount, st.nowPlaying, st.page], [1, 1, "t2.wav", "2"]);
    assert.deepEqual(await storedAudio(page), { i: 1, t: 0 });

    // The end of the second track starts the third; the end of the last plays nothing more.
    st = await waitFor(async () => {
      const s = await audioState(page);
      return s.src === "t3.wav" && s.time > 0.1 ? s : null;
    }, { timeout: 8000 });
    assert.deepEqual([st.active, st.nowPlaying, st.page], [2, "셋째 마당", "3"]);
    st = await waitFor(async () => {
      const s = await audioState(page);
      return s.ended ? s : null;
    }, { timeout: 8000 });
    await page.waitForTimeout(400);
    st = await audioState(page);
    assert.deepEqual([st.src, st.paused, st.active], ["t3.wav", true, 2]);
    assert.equal((await storedAudio(page)).i, 2);
    assert.deepEqual(pageErrors, []);
    await context.close();
  });

  it("reopens on the saved track at the saved time without playing; damaged memory starts at the top", async () => {
    const { page, context } = await openBook("audio", { stored: { [`audiobook:${AUDIO_ID}`]: '{"i":1,"t":0.8}' } });
    const st = await waitFor(async () => {
      const s = await audioState(page);
      return s.ready >= 1 && s.time > 0 ? s : null;
    });
    assert.deepEqual([st.active, st.src, st.paused, st.page], [1, "t2.wav", true, "2"]);
    assert.ok(Math.abs(st.time - 0.8) < 0.05, `seeked to ${st.time}`);
    await page.waitForTimeout(500);
    assert.equal((await audioState(page)).paused, true);
    assert.deepEqual(await storedAudio(page), { i: 1, t: 0.8 });

    // The reader's page controls go through the player: next track, then a typed track number.
    await page.locator("#next-btn").click();
    await waitFor(async () => (await audioState(page)).src === "t3.wav");
    await page.locator("#page-input").fill("1");
    await page.locator("#page-input").press("Enter");
    await waitFor(async () => {
      const s = await audioState(page);
      return s.src === "t1.wav" && s.active === 0;
    });
    await context.close();

    // A time at (or past) the end of a track that never played does not move on to the next.
    const atEnd = await openBook("audio", { stored: { [`audiobook:${AUDIO_ID}`]: '{"i":0,"t":5}' } });
    await waitFor(async () => (await audioState(atEnd.page)).ended);
    await atEnd.page.waitForTimeout(500);
    const end = await audioState(atEnd.page);
    assert.deepEqual([end.active, end.src, end.paused], [0, "t1.wav", true]);
    await atEnd.context.close();

    for (const damaged of ["{oops", '{"i":"x","t":null}']) {
      const again = await openBook("audio", { stored: { [`audiobook:${AUDIO_ID}`]: damaged } });
      const s = await audioState(again.page);
      assert.deepEqual([s.active, s.src, s.paused, s.time], [0, "t1.wav", true, 0], damaged);
      await again.context.close();
    }
  });
});

describe("audiobook player while a track loads", () => {
  it("shows the progress bar, without a fraction, until the chosen track plays", async () => {
    const { page, context } = await openBook("audio-slow");
    const bar = () => page.evaluate(() => {
      const el = document.getElementById("open-progress");
      return { shown: !el.hidden, indeterminate: el.classList.contains("indeterminate") };
    });
    await waitFor(async () => !(await bar()).shown);
    await page.locator(".audio-viewer .track-list li").nth(1).click();
    assert.deepEqual(await waitFor(async () => { const b = await bar(); return b.shown ? b : null; }), { shown: true, indeterminate: true });
    await waitFor(async () => {
      const s = await audioState(page);
      return s.src === "slow.wav" && !s.paused && s.time > 0.1;
    }, { timeout: 10000 });
    await waitFor(async () => !(await bar()).shown, { timeout: 2000 });
    await context.close();
  });

  it("a track whose first load fails is loaded once more and plays, with nothing said", async () => {
    const { page, context } = await openBook("audio-slow");
    await page.locator(".audio-viewer .track-list li").nth(2).click();
    await waitFor(async () => {
      const s = await audioState(page);
      return s.src === "flaky.wav" && !s.paused && s.time > 0.1;
    }, { timeout: 10000 });
    assert.equal(await text(page, "#status"), "완료");
    await context.close();
  });
});

// ---------- image sequence ----------

const shown = (page) =>
  page.evaluate(() => {
    const wrap = document.querySelector(".divina-viewer");
    if (!wrap) return null; // not built yet, as after a reload
    const img = wrap.querySelector("img");
    const box = { width: wrap.clientWidth, height: wrap.offsetHeight };
    const fit = Math.min(box.width / img.naturalWidth, box.height / img.naturalHeight);
    return {
      src: img.src.split("/").pop(),
      loaded: img.complete && img.naturalWidth > 0,
      ratio: img.getBoundingClientRect().width / (img.naturalWidth * fit),
      imgWidth: img.getBoundingClientRect().width,
      wrapWidth: wrap.clientWidth,
      zoom: document.getElementById("zoom-input").value,
      dec: document.getElementById("zoom-dec-btn").disabled,
      inc: document.getElementById("zoom-inc-btn").disabled,
      width: document.getElementById("zoom-width-btn").getAttribute("aria-pressed"),
      page: document.getElementById("page-input").value,
      scrollable: wrap.scrollWidth > wrap.clientWidth || wrap.scrollHeight > wrap.clientHeight,
    };
  });

async function shownImage(page, src) {
  return waitFor(async () => {
    const s = await shown(page);
    return s && s.src === src && s.loaded ? s : null;
  });
}

const wrapBox = (page) => page.locator(".divina-viewer").boundingBox();

async function clickAt(page, fraction, { count = 1 } = {}) {
  const b = await wrapBox(page);
  await page.mouse.click(b.x + b.width * fraction, b.y + b.height / 2, { clickCount: count });
}

// Touch gestures through the browser's own input pipeline.
async function touch(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 2 });
  const send = (type, touchPoints) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints });
  return {
    async swipe(x0, y, dx) {
      await send("touchStart", [{ x: x0, y }]);
      for (let i = 1; i <= 4; i++) await send("touchMove", [{ x: x0 + (dx * i) / 4, y }]);
      await send("touchEnd", []);
    },
    async pinch(cx, cy, from, to) {
      await send("touchStart", [{ x: cx - from, y: cy, id: 0 }, { x: cx + from, y: cy, id: 1 }]);
      for (let i = 1; i <= 5; i++) {
        const d = from + ((to - from) * i) / 5;
        await send("touchMove", [{ x: cx - d, y: cy, id: 0 }, { x: cx + d, y: cy, id: 1 }]);
      }
      await send("touchEnd", [{ x: cx + to, y: cy, id: 1 }]);
      await send("touchEnd", []);
    },
  };
}

const near = (a, b, what) => assert.ok(Math.abs(a - b) < 0.01, `${what}: ${a} vs ${b}`);

describe("image-sequence viewer", () => {
  it("turns by taps in the outer quarters and by keys, and reopens on the remembered image", async () => {
    const { page, context, pageErrors } = await openBook("divina");
    let s = await shownImage(page, "p1.png");
    assert.equal(await text(page, "#page-total"), "/ 3");
    assert.equal(s.page, "1");
    near(s.ratio, 1, "page fit");
    assert.equal(await page.locator("#zoom-controls").isVisible(), true);
    assert.equal(await page.locator(".divina-viewer img").getAttribute("alt"), "");

    await clickAt(page, 0.9);
    s = await shownImage(page, "p2.png");
    near(s.ratio, 1, "page fit of the wide image");
    assert.equal(await page.evaluate(() => localStorage.getItem("divina:urn:test:divina")), "1");
    await clickAt(page, 0.5);
    await page.waitForTimeout(400);
    assert.equal((await shown(page)).src, "p2.png", "a tap in the middle does not turn");
    await clickAt(page, 0.1);
    await shownImage(page, "p1.png");
    await page.keyboard.press("End");
    await shownImage(page, "p3.png");
    await page.keyboard.press("ArrowRight");
    await page.waitForTimeout(300);
    assert.equal((await shown(page)).src, "p3.png", "the last image stays");
    await page.keyboard.press("ArrowLeft");
    await shownImage(page, "p2.png");
    await page.keyboard.press("ArrowRight");
    await shownImage(page, "p3.png");

    await page.reload();
    s = await shownImage(page, "p3.png");
    assert.equal(s.page, "3");
    assert.deepEqual(pageErrors, []);
    await context.close();
  });

  it("steps the zoom between its levels, stops at both limits and reads the zoom field", async () => {
    const { page, context } = await openBook("divina");
    let s = await shownImage(page, "p1.png");
    assert.deepEqual([s.zoom, s.dec, s.inc, s.width], ["100", false, false, "false"]);
    const steps = [];
    for (let i = 0; i < 5; i++) {
      await page.locator("#zoom-inc-btn").click();
      s = await shown(page);
      steps.push(s.zoom);
      near(s.ratio, Number(s.zoom) / 100, `image at ${s.zoom}`);
    }
    assert.deepEqual(steps, ["125", "150", "200", "300", "400"]);
    assert.equal(s.inc, true, "the plus button stops at 400");
    assert.equal(s.scrollable, true);
    assert.equal(await page.evaluate(() => localStorage.getItem("zoom:urn:test:divina")), "4");

    const down = [];
    for (let i = 0; i < 8 && !s.dec; i++) {
      await page.locator("#zoom-dec-btn").click();
      s = await shown(page);
      down.push(s.zoom);
    }
    assert.deepEqual(down, ["300", "200", "150", "125", "100", "75", "50"]);
    near(s.ratio, 0.5, "image at 50");

    const field = page.locator("#zoom-input");
    for (const [typed, expected] of [["150 %", "150"], ["900", "400"], ["abc", "400"], ["", "400"], ["80", "80"]]) {
      await field.fill(typed);
      await field.press("Enter");
      s = await shown(page);
      assert.equal(s.zoom, expected, `typed ${JSON.stringify(typed)}`);
      near(s.ratio, Number(expected) / 100, `image after ${JSON.stringify(typed)}`);
    }
    // Escape puts the shown factor back; leaving the field with a new number applies it.
    await field.fill("250");
    await field.press("Escape");
    assert.equal((await shown(page)).zoom, "80");
    await field.fill("125");
    await page.locator("#book-title").click();
    assert.equal((await shown(page)).zoom, "125");

    // Keys with Control: "=" up, "-" down, "0" page fit; the wheel with Control steps too.
    await page.locator(".divina-viewer").hover();
    await page.keyboard.press("Control+Equal");
    assert.equal((await shown(page)).zoom, "150");
    await page.keyboard.press("Control+Minus");
    await page.keyboard.press("Control+Minus");
    assert.equal((await shown(page)).zoom, "100");
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -100);
    await page.keyboard.up("Control");
    assert.equal((await waitFor(async () => ((await shown(page)).zoom === "125" ? "125" : null))), "125");
    await page.keyboard.press("Control+Digit0");
    s = await shown(page);
    assert.equal(s.zoom, "100");
    assert.equal(await page.evaluate(() => localStorage.getItem("zoom:urn:test:divina")), "page");
    await context.close();
  });

  it("keeps the width mode across reopening and window sizes; pressed again it returns to page fit", async () => {
    const { page, context } = await openBook("divina", { viewport: { width: 1024, height: 700 } });
    await shownImage(page, "p1.png");
    await page.locator("#zoom-width-btn").click();
    let s = await shown(page);
    assert.equal(s.width, "true");
    assert.ok(Math.abs(s.imgWidth - s.wrapWidth) < 1, `fills the width: ${s.imgWidth} of ${s.wrapWidth}`);
    assert.equal(await page.evaluate(() => localStorage.getItem("zoom:urn:test:divina")), "width");

    await page.reload();
    await shownImage(page, "p1.png");
    await page.setViewportSize({ width: 800, height: 600 });
    s = await waitFor(async () => {
      const now = await shown(page);
      return now && now.wrapWidth < 800 && Math.abs(now.imgWidth - now.wrapWidth) < 1 ? now : null;
    });
    assert.equal(s.width, "true");
    assert.equal(s.zoom, String(Math.round(s.ratio * 100)));
    await page.locator("#zoom-width-btn").click();
    s = await shown(page);
    assert.deepEqual([s.width, s.zoom], ["false", "100"]);
    await context.close();
  });

  it("a double tap in the middle zooms to 2× and back; quick clicks in an outer quarter turn twice", async () => {
    const { page, context } = await openBook("divina");
    await shownImage(page, "p1.png");
    await clickAt(page, 0.5, { count: 2 });
    let s = await shown(page);
    assert.equal(s.zoom, "200");
    near(s.ratio, 2, "double tap");
    await page.waitForTimeout(400);
    await clickAt(page, 0.5, { count: 2 });
    assert.equal((await shown(page)).zoom, "100");

    await page.waitForTimeout(400);
    await clickAt(page, 0.9, { count: 2 });
    s = await shownImage(page, "p3.png");
    assert.equal(s.zoom, "100");
    await context.close();
  });

  it("a swipe turns at page fit but not while zoomed in, where a tap still turns", async () => {
    const { page, context } = await openBook("divina");
    await shownImage(page, "p1.png");
    const t = await touch(page);
    const b = await wrapBox(page);
    const y = b.y + b.height / 2;
    await t.swipe(b.x + b.width * 0.7, y, -200);
    await shownImage(page, "p2.png");

    await page.locator("#zoom-inc-btn").click();
    await page.waitForTimeout(100);
    await t.swipe(b.x + b.width * 0.7, y, -200);
    await page.waitForTimeout(400);
    assert.equal((await shown(page)).src, "p2.png", "no turn while zoomed in");
    await clickAt(page, 0.9);
    await shownImage(page, "p3.png");
    await context.close();
  });

  it("a pinch zooms, settles on a 0.05 step and is remembered; the swipe right after it does not turn", async () => {
    const { page, context } = await openBook("divina");
    await shownImage(page, "p1.png");
    const t = await touch(page);
    const b = await wrapBox(page);
    await t.pinch(b.x + b.width / 2, b.y + b.height / 2, 60, 84);
    const s = await shown(page);
    assert.equal(s.zoom, "140");
    near(s.ratio, 1.4, "pinched image");
    assert.equal(await page.evaluate(() => localStorage.getItem("zoom:urn:test:divina")), "1.4");

    await page.reload();
    await waitFor(async () => (await text(page, "#status")) === "완료");
    assert.equal((await shownImage(page, "p1.png")).zoom, "140");
    // Pinch back to page fit, then swipe at once: the pinch's end holds swipes off for a moment.
    const t2 = await touch(page);
    await t2.pinch(b.x + b.width / 2, b.y + b.height / 2, 84, 60);
    await t2.swipe(b.x + b.width * 0.7, b.y + b.height / 2, -200);
    await page.waitForTimeout(300);
    const after = await shown(page);
    assert.deepEqual([after.src, after.zoom], ["p1.png", "100"]);
    await context.close();
  });

  it("in a right-to-left sequence a tap in the left quarter goes forward", async () => {
    const { page, context } = await openBook("divina-rtl");
    await shownImage(page, "p1.png");
    await clickAt(page, 0.1);
    await shownImage(page, "p2.png");
    await clickAt(page, 0.9);
    await shownImage(page, "p1.png");
    await page.keyboard.press("ArrowLeft");
    await shownImage(page, "p2.png");
    await context.close();
  });
});

// What a window of each size shows of the media views: the audiobook's
// column centred and no wider than 480 px with every track row inside it; the
// image at page fit whole and centred; zoomed in, the viewer scrolls to every
// part of it; and no toolbar control, nor the page, reaching past the window.
const layout = (page) =>
  page.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    const controls = [...document.querySelectorAll("#toolbar button, #toolbar input")].filter((e) => e.getClientRects().length > 0);
    return {
      innerWidth,
      sideways: document.scrollingElement.scrollWidth > innerWidth,
      pastWindow: controls.filter((e) => box(e).right > innerWidth + 0.5 || box(e).left < -0.5).map((e) => e.id || e.className),
      container: box(document.getElementById("reader-container")),
      audio: document.querySelector(".audio-viewer") && box(document.querySelector(".audio-viewer")),
      rows: [...document.querySelectorAll(".audio-viewer .track-list li")].map(box),
      // The viewer's inside, without the gutter it keeps for a scroll bar.
      wrap: document.querySelector(".divina-viewer") && (({ left, top }, e) => ({ left, top, right: left + e.clientWidth, bottom: top + e.clientHeight }))(
        document.querySelector(".divina-viewer").getBoundingClientRect(), document.querySelector(".divina-viewer")),
      img: document.querySelector(".divina-viewer img") && box(document.querySelector(".divina-viewer img")),
    };
  });

describe("media views at the three window sizes", () => {
  for (const [width, height] of [[800, 600], [1024, 700], [1280, 800]]) {
    it(`${width} x ${height}: the audiobook's column and the image fit the window, and a zoomed image scrolls`, async () => {
      const audio = await openBook("audio", { viewport: { width, height } });
      await audio.page.locator(".audio-viewer .track-list li").first().waitFor();
      let l = await layout(audio.page);
      await saveScreenshot(audio.page, `media-audio-${width}x${height}.png`);
      assert.deepEqual([l.sideways, l.pastWindow], [false, []], "audio: nothing past the window");
      assert.ok(l.audio.width <= 480.5, `audio: the column is ${l.audio.width} px wide`);
      const centre = (l.container.left + l.container.right) / 2;
      assert.ok(Math.abs((l.audio.left + l.audio.right) / 2 - centre) < 1, `audio: the column is off centre: ${JSON.stringify(l.audio)} in ${JSON.stringify(l.container)}`);
      assert.equal(l.rows.length, 3);
      for (const r of l.rows) assert.ok(r.left >= l.audio.left - 0.5 && r.right <= l.audio.right + 0.5 && r.height > 0, `audio: a row outside its column: ${JSON.stringify(r)}`);
      await audio.context.close();

      const divina = await openBook("divina", { viewport: { width, height } });
      await shownImage(divina.page, "p1.png");
      const fit = await waitFor(async () => {
        const s = await shown(divina.page);
        return Math.abs(s.ratio - 1) < 0.01 ? s : null;
      }).catch(async () => assert.fail(`never at page fit: ${JSON.stringify(await shown(divina.page))}`));
      near(fit.ratio, 1, "page fit");
      l = await layout(divina.page);
      await saveScreenshot(divina.page, `media-divina-${width}x${height}.png`);
      assert.deepEqual([l.sideways, l.pastWindow], [false, []], "image: nothing past the window");
      assert.ok(l.img.left >= l.wrap.left - 0.5 && l.img.right <= l.wrap.right + 0.5 && l.img.top >= l.wrap.top - 0.5 && l.img.bottom <= l.wrap.bottom + 0.5,
        `the image at page fit is not whole: ${JSON.stringify(l.img)} in ${JSON.stringify(l.wrap)}`);
      const wrapCentre = (l.wrap.left + l.wrap.right) / 2;
      assert.ok(Math.abs((l.img.left + l.img.right) / 2 - wrapCentre) < 1, `the image is off centre: ${JSON.stringify(l.img)} in ${JSON.stringify(l.wrap)}`);

      await divina.page.locator("#zoom-inc-btn").click();
      await divina.page.locator("#zoom-inc-btn").click();
      const zoomed = await waitFor(async () => {
        const s = await shown(divina.page);
        return s.zoom === "150" ? s : null;
      });
      near(zoomed.ratio, 1.5, "two steps in");
      assert.equal(zoomed.scrollable, true, "the zoomed image scrolls");
      // Every part of it within reach: from the top left corner to the bottom right one.
      const ends = await divina.page.evaluate(() => {
        const wrap = document.querySelector(".divina-viewer"), img = wrap.querySelector("img");
        wrap.scrollTo(0, 0);
        const w = wrap.getBoundingClientRect(), first = img.getBoundingClientRect();
        wrap.scrollTo(wrap.scrollWidth, wrap.scrollHeight);
        const last = img.getBoundingClientRect();
        return { top: first.top - w.top, left: first.left - w.left, bottom: w.top + wrap.clientHeight - last.bottom, right: w.left + wrap.clientWidth - last.right };
      });
      for (const [side, gap] of Object.entries(ends)) assert.ok(gap >= -0.5, `the zoomed image's ${side} edge is out of reach by ${-gap} px`);
      await saveScreenshot(divina.page, `media-divina-zoomed-${width}x${height}.png`);
      await divina.context.close();
    });
  }
});
