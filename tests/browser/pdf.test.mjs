// The PDF view in Chromium against loopback servers: how the file is read
// (whole after the probe, or by ranges when large), the password text, page
// memory, zoom and search, and annotations saved and restored through a stub
// bridge, never into another publication.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { serve, launch, openPage, waitFor, saveScreenshot, nonLogCalls } from "./support/harness.mjs";
import { writePdf, encryptPdf } from "./support/pdf_fixtures.mjs";
import { startRangeServer, pdfManifest } from "./support/range_server.mjs";

const PASSWORD_TEXT = "비밀번호가 걸린 PDF 는 이 앱에서 열 수 없습니다.";
let dir, site, pubs, browser;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), "pdf-view-"));
  const words = (i) => [`Page ${i}`, `alpha beta (gamma) ${i}.5 words`, i === 2 ? "needle here and Needle there" : "plain"];
  const small = writePdf(join(dir, "small.pdf"), { pages: 4, text: words });
  const big = writePdf(join(dir, "big.pdf"), { pages: 3, text: words, padBytes: 65 * 1024 * 1024 });
  encryptPdf(small, join(dir, "locked.pdf"));
  pubs = await startRangeServer({
    files: { "/small/doc.pdf": small, "/big/doc.pdf": big, "/locked/doc.pdf": join(dir, "locked.pdf"),
      "/other/doc.pdf": small },
    manifests: {
      "/small/manifest.json": pdfManifest("urn:pdf:small"),
      "/big/manifest.json": pdfManifest("urn:pdf:big"),
      "/locked/manifest.json": pdfManifest("urn:pdf:locked"),
      "/other/manifest.json": pdfManifest("urn:pdf:other"),
    },
  });
  site = await serve();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await site?.close();
  await pubs?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const status = (page) => page.evaluate(() => document.getElementById("status").textContent);

async function openQuery(page, manifestUrl) {
  await page.goto(`${site.origin}/index.html?manifest=${encodeURIComponent(manifestUrl)}`);
  await waitFor(async () => {
    const st = await status(page);
    return st === "완료" || st.startsWith("error");
  }, { timeout: 20000 });
}

const rendered = (page) =>
  waitFor(() => page.evaluate(() => {
    const c = document.querySelector(".pdf-viewer .page canvas");
    const t = document.querySelector(".pdf-viewer .page .textLayer");
    return c && c.width > 0 && t && t.textContent.includes("Page") ? t.textContent : null;
  }), { timeout: 15000 });

// The view module the page loaded, imported again by its own address: a
// second view of the same document answers the search hook that the search
// panel calls.
function searchWithView(page, baseUrl, queries) {
  return page.evaluate(async ([baseUrl, queries]) => {
    const url = performance.getEntriesByType("resource").map((e) => e.name).find((n) => /\/assets\/pdf_view-[^/]*\.js$/.test(n));
    const mod = await import(url);
    const host = document.createElement("div");
    host.style.cssText = "position:absolute;left:-4000px;top:0;width:600px;height:800px";
    document.body.appendChild(host);
    const view = await mod.initPdfViewer({
      container: host, baseUrl, manifest: { readingOrder: [{ href: "doc.pdf", type: "application/pdf" }] },
      bookId: "probe:" + baseUrl, rtl: () => false, setPage: () => {},
    });
    try {
      const out = {};
      for (const q of queries) out[q] = await view.search(q);
      return out;
    } finally {
      await view.cleanup();
      host.remove();
    }
  }, [baseUrl, queries]);
}

test("a small PDF is read whole by its first reads; page memory, zoom and search", async () => {
  const { page, pageErrors } = await openPage(browser, { viewport: { width: 1280, height: 800 } });
  pubs.log.length = 0;
  await openQuery(page, `${pubs.origin}/small/manifest.json`);
  assert.equal(await status(page), "완료");
  await rendered(page);
  // The file's end and its start are asked for at once; the end, a suffix range, holds all of a small file.
  const reads = pubs.log.filter((r) => r.path === "/small/doc.pdf");
  assert.deepEqual(reads.map((r) => r.range).sort(), ["bytes=-262144", "bytes=0-65535"], JSON.stringify(reads));
  assert.equal(await page.evaluate(() => document.getElementById("page-total").textContent), "/ 4");

  // Typing a zoom percentage scales page-fit; out-of-range text puts the shown value back.
  const width = () => page.evaluate(() => document.querySelector(".pdf-viewer .page").getBoundingClientRect().width);
  const fitWidth = await width();
  await page.fill("#zoom-input", "150");
  await page.press("#zoom-input", "Enter");
  await waitFor(async () => Math.abs((await width()) / fitWidth - 1.5) < 0.02);
  for (const bad of ["600", "abc"]) {
    await page.fill("#zoom-input", bad);
    await page.press("#zoom-input", "Enter");
    assert.equal(await page.inputValue("#zoom-input"), "150");
  }
  await page.click("#zoom-width-btn");
  await waitFor(() => page.evaluate(() => document.getElementById("zoom-width-btn").getAttribute("aria-pressed") === "true"));
  await page.click("#zoom-width-btn");
  await waitFor(() => page.evaluate(() => document.getElementById("zoom-input").value === "100")).catch(async () =>
    assert.fail(`zoom after page-fit: ${await page.inputValue("#zoom-input")}, focus ${await page.evaluate(() => document.activeElement?.id)}`));

  // The next button and the page field turn; the page is remembered for the next opening.
  await page.click("#next-btn");
  await waitFor(() => page.evaluate(() => document.getElementById("page-input").value === "2"));
  await page.fill("#page-input", "99");
  await page.press("#page-input", "Enter");
  await waitFor(() => page.evaluate(() => document.getElementById("page-input").value === "4"));
  assert.equal(await page.evaluate(() => localStorage.getItem("pdf:urn:pdf:small")), "4");
  await saveScreenshot(page, "pdf-view-1280.png");
  await openQuery(page, `${pubs.origin}/small/manifest.json`);
  await waitFor(() => page.evaluate(() => document.getElementById("page-input").value === "4"));

  const hits = await searchWithView(page, `${pubs.origin}/small/manifest.json`, ["NEEDLE", "(gamma) 3.5", "  ", "g.mma"]);
  assert.deepEqual(hits.NEEDLE.map((h) => h.page), [2, 2]);
  assert.match(hits.NEEDLE[0].snippet, /needle here/);
  assert.deepEqual(hits["(gamma) 3.5"].map((h) => h.page), [3]);
  assert.deepEqual(hits["  "], []);
  assert.deepEqual(hits["g.mma"], [], "a dot matches only a dot");
  assert.deepEqual(pageErrors, []);
  await page.context().close();
});

test("a 65 MiB PDF is read in ranges after its first reads", async () => {
  const { page } = await openPage(browser, { viewport: { width: 800, height: 600 } });
  pubs.log.length = 0;
  await openQuery(page, `${pubs.origin}/big/manifest.json`);
  assert.equal(await status(page), "완료");
  await rendered(page);
  const reads = pubs.log.filter((r) => r.path === "/big/doc.pdf");
  assert.deepEqual(reads.slice(0, 2).map((r) => r.range).sort(), ["bytes=-262144", "bytes=0-65535"], JSON.stringify(reads));
  const later = reads.slice(2);
  assert.ok(later.every((r) => /^bytes=\d+-\d+$/.test(r.range ?? "")), JSON.stringify(reads));
  const bytes = later.reduce((n, r) => { const [a, b] = r.range.slice(6).split("-").map(Number); return n + b - a + 1; }, 0);
  assert.ok(bytes < 4 * 1024 * 1024, `read ${bytes} bytes of a 65 MiB file`);
  await saveScreenshot(page, "pdf-view-ranges-800.png");
  await page.context().close();
});

test("a password-protected PDF shows the password text and no PDF tools", async () => {
  const { page } = await openPage(browser, { viewport: { width: 1024, height: 700 } });
  await openQuery(page, `${pubs.origin}/locked/manifest.json`);
  assert.ok((await status(page)).startsWith("error: ") && (await status(page)).includes(PASSWORD_TEXT), await status(page));
  const shown = await page.evaluate(() => ({
    mode: document.body.classList.contains("mode-pdf"),
    tools: getComputedStyle(document.getElementById("pdf-annot-tools")).display,
    zoom: getComputedStyle(document.getElementById("zoom-controls")).display,
  }));
  assert.deepEqual(shown, { mode: false, tools: "none", zoom: "none" });
  await page.context().close();
});

test("every PDF opens in the one worker, also after one that could not be opened", async () => {
  const books = { "locked.epub": "locked", "a.epub": "small", "b.epub": "other" };
  const entries = Object.keys(books).map((file) => ({ file, kind: "plain", title: books[file], author: null,
    identifier: `urn:lib:${file}`, cover: null, size: 1000, openedAt: 1, readable: true, current: false }));
  const bridge = (cmd, args) => {
    if (cmd === "library_list") return entries;
    if (cmd === "library_open") return `${pubs.origin}/${books[args.file]}/`;
    return null;
  };
  const { page } = await openPage(browser, { bridge });
  await page.addInitScript(() => {
    window.__workers = 0;
    const Real = window.Worker;
    window.Worker = class extends Real {
      constructor(...args) {
        super(...args);
        window.__workers++;
      }
    };
  });
  await page.goto(`${site.origin}/index.html`);
  await waitFor(() => page.evaluate(() => !document.getElementById("library").hidden && document.querySelector(".lib-card")));
  await page.click('.lib-open[aria-label="locked 열기"]');
  await waitFor(async () => (await status(page)).includes(PASSWORD_TEXT), { timeout: 20000 });
  await openFromLibrary(page, "small");
  await openFromLibrary(page, "other");
  assert.equal(await page.evaluate(() => window.__workers), 1);
  await page.context().close();
});

// A stub shell whose library holds two PDFs; the annotation sidecar of each
// lives in `sidecars`, and `current` is the one the back end has open.
function stubShell(sidecars) {
  const state = { current: null, sidecars, log: [] };
  const entries = ["a", "b"].map((f) => ({ file: `${f}.epub`, kind: "plain", title: f.toUpperCase(), author: null,
    identifier: `urn:lib:${f}`, cover: null, size: 1000, openedAt: 1, readable: true, current: false }));
  const bridge = (cmd, args) => {
    if (cmd === "library_list") return entries;
    if (cmd === "library_open") {
      state.current = args.file;
      state.log.push(`open ${args.file}`);
      return `${pubs.origin}/${args.file === "a.epub" ? "small" : "other"}/`;
    }
    if (cmd === "annots_load") {
      state.log.push(`load ${state.current}`);
      return state.sidecars[state.current] ?? null;
    }
    if (cmd === "annots_set_aside") {
      state.log.push(`set aside ${state.current}`);
      if (!(state.current in state.sidecars)) return null;
      const name = `${state.current}.annots.unreadable.json`;
      state.sidecars[name] = state.sidecars[state.current];
      delete state.sidecars[state.current];
      return name;
    }
    if (cmd === "annots_save") {
      state.log.push(`save ${state.current}`);
      if (args.json.trim() === "[]") delete state.sidecars[state.current];
      else state.sidecars[state.current] = args.json;
      return null;
    }
    return null;
  };
  return { state, bridge };
}

// `shown`: the status line once the opening is done ("완료", unless the view says more right after).
async function openFromLibrary(page, title, shown = "완료") {
  await page.evaluate(() => (document.getElementById("status").textContent = ""));
  if (await page.evaluate(() => document.getElementById("library").hidden)) await page.click("#library-btn");
  await page.click(`.lib-open[aria-label="${title} 열기"]`);
  await waitFor(async () => (await status(page)) === shown, { timeout: 20000 });
  await rendered(page);
}

async function drawStroke(page, dx) {
  const box = await page.locator(".pdf-viewer .page").first().boundingBox();
  const x = box.x + box.width * 0.3 + dx, y = box.y + box.height * 0.4;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= 8; i++) await page.mouse.move(x + i * 12, y + (i % 2) * 10);
  await page.mouse.up();
}

test("annotations are saved after a pause, restored on reopening and never written into another book", async () => {
  const { state, bridge } = stubShell({ "b.epub": "[not json" });
  const { page, calls } = await openPage(browser, { bridge, viewport: { width: 1280, height: 800 } });
  await page.goto(`${site.origin}/index.html`);
  await waitFor(() => page.evaluate(() => !document.getElementById("library").hidden && document.querySelector(".lib-card")));
  await openFromLibrary(page, "A");
  await waitFor(() => state.log.includes("load a.epub"));

  await page.click('#pdf-annot-tools button[data-mode="15"]');
  await waitFor(() => page.evaluate(() => document.getElementById("pdf-annot-tools").classList.contains("annot-editing")));
  assert.equal(await page.evaluate(() => document.querySelector('section[data-for="15"]').hidden), false);
  await drawStroke(page, 0);
  await waitFor(() => state.sidecars["a.epub"], { timeout: 5000 });
  const saved = JSON.parse(state.sidecars["a.epub"]);
  assert.equal(saved.length, 1);
  assert.equal(saved[0].annotationType, 15);
  assert.equal(saved[0].pageIndex, 0);
  for (const k of ["id", "isCopy", "isClone", "popupRef", "structTreeParentId"]) assert.ok(!(k in saved[0]), k);
  assert.ok(Array.isArray(saved[0].paths?.lines?.[0]) || Array.isArray(saved[0].paths?.points?.[0]), JSON.stringify(saved[0]).slice(0, 300));
  assert.equal(calls.filter((c) => c.cmd === "annots_save").length, 1);
  await saveScreenshot(page, "pdf-ink-1280.png");

  // A second stroke, then straight to the other book: it is saved into A first.
  await drawStroke(page, 120);
  await openFromLibrary(page, "B", "주석 파일을 읽지 못해 b.epub.annots.unreadable.json 이름으로 옮겨 두었습니다. 새 주석은 새 파일에 저장합니다.");
  const openB = state.log.indexOf("open b.epub");
  assert.equal(state.log[openB - 1], "save a.epub", state.log.join(", "));
  assert.equal(JSON.parse(state.sidecars["a.epub"]).length, 2);
  // B's stored text is unreadable: it moves aside as it is, the status line
  // says so, and new work goes into a fresh sidecar.
  assert.equal(state.sidecars["b.epub.annots.unreadable.json"], "[not json");
  assert.equal(await page.evaluate(() => document.getElementById("pdf-annot-tools").classList.contains("annot-editing")), false);
  await page.click('#pdf-annot-tools button[data-mode="15"]');
  await drawStroke(page, 0);
  await waitFor(() => state.sidecars["b.epub"], { timeout: 5000 });
  assert.equal(JSON.parse(state.sidecars["b.epub"]).length, 1);
  assert.equal(state.sidecars["b.epub.annots.unreadable.json"], "[not json");
  assert.ok(!state.log.slice(openB).includes("save a.epub"), state.log.join(", "));

  // Back to A: both strokes come back on its first page.
  await openFromLibrary(page, "A");
  await waitFor(() => page.evaluate(() => document.querySelectorAll(".pdf-viewer .page .inkEditor").length === 2), { timeout: 5000 })
    .catch(async () => assert.fail(`restored: ${await page.evaluate(() => document.querySelector(".annotationEditorLayer")?.outerHTML.slice(0, 400))}`));
  const savesBefore = state.log.filter((l) => l === "save a.epub").length;
  // Removing every annotation saves the empty list, which deletes the sidecar.
  await page.click('#pdf-annot-tools button[data-mode="15"]');
  await page.keyboard.press("Control+a");
  await page.click("#pdf-annot-delete");
  await waitFor(() => !("a.epub" in state.sidecars), { timeout: 5000 });
  assert.ok(state.log.filter((l) => l === "save a.epub").length > savesBefore);
  assert.deepEqual(nonLogCalls(calls).filter((c) => c.cmd === "annots_save").at(-1).args, { json: "[]" });
  await page.context().close();
});
