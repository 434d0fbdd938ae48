// PDF documents in the real program: a PDF from the library renders in
// WebKitGTK with its text layer, its text is searchable, an ink stroke drawn
// with the mouse is saved beside the file and comes back after reopening, and
// opening another book writes nothing into that book's sidecar. A PDF that
// fails (damaged, or a page tree that refers back to itself) fails with the
// opening-failure text and leaves nothing of the previous one behind. A
// PDF of tens of megabytes shows its first page while the window keeps
// answering. A page's JPEG picture is drawn upright and in its colours, and
// a damaged one leaves its page's text readable.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, decodePng, repoRoot, binaryPath } from "./support/driver.mjs";
import { makePdf, noiseJpeg, quartersJpeg, QUARTER_COLOURS } from "../browser/support/pdf_fixtures.mjs";

const skip = !existsSync(binaryPath) ? `the program is not built (${binaryPath})` : false;
const shotDir = join(repoRoot, "build", "screenshots");
let s, books;

before(async () => {
  if (skip) return;
  const home = makeHome();
  books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
  mkdirSync(books, { recursive: true });
  const lines = (tag) => (i) => [`${tag} page ${i}`, i === 2 ? "the quick zebra crossing" : "nothing to find here"];
  writeFileSync(join(books, "doc-a.epub"), makePdf({ pages: 3, text: lines("Alpha") }));
  writeFileSync(join(books, "doc-b.epub"), makePdf({ pages: 2, text: lines("Beta") }));
  writeFileSync(join(books, "pages400.epub"), makePdf({ pages: 400 }));
  // 62 MiB of scanned pages, each with its own 650 KB picture.
  writeFileSync(join(books, "scans.epub"), makePdf({ pages: 100, text: lines("Scan"), image: noiseJpeg() }));
  // Pictures in four flat quarters; page 2's is cut short, as in a damaged scan.
  const quarters = quartersJpeg();
  const cut = { ...quarters, data: quarters.data.subarray(0, Math.floor(quarters.data.length * 0.4)) };
  writeFileSync(join(books, "pictures.epub"), makePdf({ pages: 3, text: lines("Picture"), image: (i) => (i === 2 ? cut : quarters) }));
  writeFileSync(join(books, "damaged.epub"), Buffer.concat([Buffer.from("%PDF-1.7\n"), Buffer.alloc(5000, 0x41)]));
  // The page tree's only child is the tree itself (the same length, so the cross-reference table still holds).
  const circular = makePdf({ pages: 1 }).toString("latin1").replace("/Kids [4 0 R]", "/Kids [2 0 R]");
  writeFileSync(join(books, "circular.epub"), Buffer.from(circular, "latin1"));
  s = await startSession({ home, args: ["--size=1280X800"] });
});

after(async () => {
  await s?.close();
});

const sidecar = (name) => join(books, `${name}.epub.annots.json`);
const readSidecar = (name) => (existsSync(sidecar(name)) ? JSON.parse(readFileSync(sidecar(name), "utf8")) : null);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function click(css) {
  const id = await s.findElement(css);
  await s.cmd("POST", `/element/${id}/click`, {});
}

async function waitUntil(fn, what, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) assert.fail(`timed out: ${what}`);
    await sleep(100);
  }
}

async function openFromLibrary(title) {
  await s.execute("document.getElementById('status').textContent = ''");
  if (await s.execute("return document.getElementById('library').hidden")) await click("#library-btn");
  // The grid is rebuilt when the listing arrives: the card is looked up and clicked in one step.
  await s.waitFor(`const b = document.querySelector('.lib-open[aria-label="${title} 열기"]'); if (b) b.click(); return !!b;`);
  await s.waitFor("const t = document.getElementById('status').textContent; return t === '완료' || t.startsWith('error') || /못했|없습니다/.test(t);", 30000);
  assert.equal(await s.execute("return document.getElementById('status').textContent"), "완료");
  return s.waitFor(`const c = document.querySelector('.pdf-viewer .page canvas');
    const t = document.querySelector('.pdf-viewer .page .textLayer');
    return c && c.width > 0 && t && t.textContent.includes('page') ? t.textContent : null;`, 20000);
}

async function screenshot(name) {
  mkdirSync(shotDir, { recursive: true });
  const buf = await s.screenshot();
  writeFileSync(join(shotDir, name), buf);
  const png = decodePng(buf);
  return png;
}

async function drawStroke(dx) {
  const box = await s.execute(`const r = document.querySelector('.pdf-viewer .page').getBoundingClientRect();
    return { x: Math.round(r.left + r.width * 0.3), y: Math.round(r.top + r.height * 0.5) };`);
  const moves = [];
  for (let i = 1; i <= 8; i++) moves.push({ type: "pointerMove", duration: 20, x: box.x + dx + i * 12, y: box.y + (i % 2) * 10, origin: "viewport" });
  await s.cmd("POST", "/actions", {
    actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [
      { type: "pointerMove", duration: 0, x: box.x + dx, y: box.y, origin: "viewport" },
      { type: "pointerDown", button: 0 }, ...moves, { type: "pointerUp", button: 0 }] }],
  });
  await s.cmd("DELETE", "/actions");
}

test("a PDF from the library renders and its text is searchable", { skip }, async () => {
  await s.waitFor("return !document.getElementById('library').hidden && document.querySelector('.lib-card')", 20000);
  const text = await openFromLibrary("doc-a");
  assert.match(text, /Alpha page 1/);
  assert.equal(await s.execute("return document.getElementById('page-total').textContent"), "/ 3");
  // The search hook of the view module the page loaded, run in WebKitGTK on
  // the publication the back end serves (asked directly, so the view on
  // screen hears of no switch).
  const base = (await s.invoke("library_open", { file: "doc-a.epub" })).value;
  const hits = await s.executeAsync(`const done = arguments[arguments.length - 1];
    (async () => {
      const main = document.querySelector('script[type="module"][src]').src;
      const chunk = (await (await fetch(main)).text()).match(/pdf_view-[\\w-]+\\.js/)[0];
      const mod = await import(new URL(chunk, main).href);
      const host = document.createElement('div');
      host.style.cssText = 'position:absolute;left:-4000px;top:0;width:600px;height:800px';
      document.body.appendChild(host);
      const address = new URL('manifest.json', arguments[0]).href;
      const manifest = await (await fetch(address)).json();
      const view = await mod.initPdfViewer({ container: host, baseUrl: address, manifest, bookId: 'probe', rtl: () => false, setPage: () => {} });
      const found = await view.search('ZEBRA');
      await view.cleanup();
      host.remove();
      return found;
    })().then(done, (e) => done({ error: String(e) }));`, [base]);
  assert.deepEqual(hits.map?.((h) => h.page), [2], JSON.stringify(hits));
  assert.match(hits[0].snippet, /quick zebra crossing/);
  // After a resize the page is fitted to the new view again, whole and as
  // large as it fits, and painted at that size.
  for (const [w, h] of [[800, 600], [1024, 700], [1280, 800]]) {
    await s.cmd("POST", "/window/rect", { width: w, height: h });
    const fit = await s.waitFor(`const root = document.querySelector('.pdf-viewer').getBoundingClientRect();
      const page = document.querySelector('.pdf-viewer .page');
      const box = page.getBoundingClientRect();
      const canvas = page.querySelector('canvas');
      const fits = box.width <= root.width + 1 && box.height <= root.height + 1 &&
        (Math.abs(box.width - root.width) <= 2 || Math.abs(box.height - root.height) <= 2);
      return innerWidth === ${w} && fits && page.dataset.loaded === 'true' && canvas && Math.abs(canvas.getBoundingClientRect().width - box.width) <= 1 &&
        page.querySelector('.textLayer')?.textContent.includes('Alpha page 1') ? { x: box.left, y: box.top, w: box.width, h: box.height } : null;`)
      .catch(async () => assert.fail(`at ${w} x ${h} the page is not fitted: ${JSON.stringify(await s.execute(`return {
        view: document.querySelector('.pdf-viewer').getBoundingClientRect(), page: document.querySelector('.pdf-viewer .page').getBoundingClientRect(),
        loaded: document.querySelector('.pdf-viewer .page').dataset.loaded, inner: [innerWidth, innerHeight] }`))}`));
    // Painted: the page is white with its dark title near its top left.
    const png = await screenshot(`app-pdf-${w}.png`);
    const at = (x, y) => {
      const i = (Math.round(y) * png.width + Math.round(x)) * png.channels;
      return [...png.pixels.slice(i, i + 3)];
    };
    assert.deepEqual(at(fit.x + fit.w * 0.9, fit.y + fit.h * 0.5), [255, 255, 255], `at ${w}: the page's middle right`);
    let dark = 0;
    for (let y = fit.y + fit.h * 0.05; y < fit.y + fit.h * 0.15; y += 2) {
      for (let x = fit.x + fit.w * 0.1; x < fit.x + fit.w * 0.4; x += 2) if (Math.max(...at(x, y)) < 100) dark++;
    }
    assert.ok(dark > 10, `at ${w}: ${dark} dark pixels where the title is drawn`);
  }
});

test("the page field takes whole page numbers, full-width digits too, and shows the page again for anything else", { skip }, async () => {
  await openFromLibrary("doc-a");
  const field = await s.findElement("#page-input");
  // Typed as the reader does: into the field, its text replaced, then Enter.
  const enter = async (text) => {
    await s.cmd("POST", `/element/${field}/click`, {});
    await s.execute("document.getElementById('page-input').select()");
    await s.cmd("POST", `/element/${field}/value`, { text: text + "\uE007" });
  };
  const onPage = (n) => `return document.querySelector('.pdf-viewer .page .textLayer')?.textContent.includes('Alpha page ${n}') &&
    document.getElementById('page-input').value === '${n}'`;
  await enter("1");
  await s.waitFor(onPage(1));
  // From page 1: what is no whole page number leaves the view there, and a
  // number in full-width digits is the page it names.
  for (const [text, page] of [["3.7", 1], ["1e2", 1], ["abc", 1], ["", 1], ["-", 1], ["1", 1], ["２", 2], ["３", 3], ["3", 3], ["1", 1]]) {
    await enter(text);
    await s.waitFor(onPage(page))
      .catch(async () => assert.fail(`after "${text}" the field shows "${await s.execute("return document.getElementById('page-input').value")}", ` +
        `the page ${JSON.stringify(await s.execute("return document.querySelector('.pdf-viewer .page .textLayer')?.textContent"))}, not page ${page}`));
    // A move that was not to come would have shown within two frames.
    await s.executeAsync("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));");
    assert.ok(await s.execute(onPage(page)), `"${text}" moved the view off page ${page}`);
  }
});

test("an ink stroke is saved beside the file, never into the next book, and comes back", { skip }, async () => {
  await click('#pdf-annot-tools button[data-mode="15"]');
  await s.waitFor("return document.getElementById('pdf-annot-tools').classList.contains('annot-editing')", 5000);
  await drawStroke(0);
  const saved = await waitUntil(() => readSidecar("doc-a"), "doc-a.epub.annots.json after a stroke");
  assert.equal(saved.length, 1);
  assert.equal(saved[0].annotationType, 15);
  assert.equal(saved[0].pageIndex, 0);
  await screenshot("app-pdf-ink.png");

  // A second stroke and straight to the other book: it lands in doc-a's sidecar.
  await drawStroke(150);
  await openFromLibrary("doc-b");
  assert.equal(readSidecar("doc-a")?.length, 2, JSON.stringify(readSidecar("doc-a")));
  await sleep(1200);
  assert.equal(existsSync(sidecar("doc-b")), false, "doc-b got a sidecar it never had");

  await openFromLibrary("doc-a");
  await s.waitFor("return document.querySelectorAll('.pdf-viewer .page .inkEditor').length === 2", 10000);
  assert.equal(existsSync(sidecar("doc-b")), false);
  await screenshot("app-pdf-restored.png");
});

test("a PDF that fails leaves nothing of the previous one, also one whose page tree refers back to itself", { skip }, async () => {
  const OPEN_FAILED = "책을 열지 못했습니다. 잠시 후 다시 시도해 주세요.";
  const shown = () => s.execute(`return { status: document.getElementById('status').textContent,
    page: document.getElementById('page-input').value, total: document.getElementById('page-total').textContent,
    title: document.getElementById('book-title').textContent, library: !document.getElementById('library').hidden,
    pdf: document.body.classList.contains('mode-pdf'), viewer: !!document.querySelector('.pdf-viewer'),
    numbers: ['page-input', 'page-total'].filter((id) => document.getElementById(id).getClientRects().length > 0) };`);
  for (const broken of ["damaged", "circular"]) {
    await openFromLibrary("pages400");
    assert.equal(await s.execute("return document.getElementById('page-total').textContent"), "/ 400");
    await s.execute("document.getElementById('status').textContent = ''");
    await click("#library-btn");
    await s.waitFor(`const b = document.querySelector('.lib-open[aria-label="${broken} 열기"]'); if (b) b.click(); return !!b;`, 10000);
    // A page tree that refers back to itself once kept the page on "여는 중" for good.
    await s.waitFor(`return document.getElementById('status').textContent === ${JSON.stringify(OPEN_FAILED)}`, 20000)
      .catch(async () => assert.fail(`${broken}: ${JSON.stringify(await shown())}`));
    await s.waitFor("return !document.getElementById('library').hidden", 5000).catch(() => {});
    assert.deepEqual(await shown(), { status: OPEN_FAILED, page: "", total: "/ –", title: "", library: true, pdf: false, viewer: false, numbers: [] }, broken);
    await screenshot(`app-pdf-failed-${broken}.png`);
  }
});

test("the PDF toolbar fits the window: below 1,280 px the width-fit button is its icon, named, and the last tools keep room", { skip }, async () => {
  await openFromLibrary("doc-a");
  for (const [w, h] of [[800, 600], [1024, 700], [1100, 700], [1279, 800], [1280, 800]]) {
    await s.cmd("POST", "/window/rect", { width: w, height: h });
    // The toolbar is laid out again once the window has its new width: measured until it is as it should be, or for 10 s.
    const measure = () => s.execute(`if (innerWidth !== ${w}) return null;
      const shown = [...document.querySelectorAll('#toolbar button, #toolbar input')]
        .filter((e) => e.getClientRects().length && getComputedStyle(e).visibility !== 'hidden' && !e.closest('#overflow-actions:not(.more-open)') || false)
        .filter((e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.top < 56; });
      const right = Math.max(...shown.map((e) => e.getBoundingClientRect().right));
      const btn = document.getElementById('zoom-width-btn');
      const label = btn.querySelector('.button-label');
      return { right, width: innerWidth, clipped: shown.filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.id || e.className),
        labelShown: label.getBoundingClientRect().width > 2, name: btn.getAttribute('aria-label'), title: btn.title,
        icon: !!btn.querySelector('svg use[href="#icon-fit-width"]') && btn.querySelector('svg').getBoundingClientRect().width > 0 };`);
    const fine = (bar) => bar && bar.right <= bar.width - 8 && bar.clipped.length === 0 && bar.labelShown === (w >= 1280);
    let bar = await measure();
    for (const end = Date.now() + 10000; !fine(bar) && Date.now() < end; bar = await measure()) await sleep(100);
    assert.ok(bar, `the window did not become ${w} px wide`);
    assert.ok(bar.right <= bar.width - 8, `at ${w}: the last tool ends at ${bar.right} of ${bar.width}`);
    assert.deepEqual(bar.clipped, [], `at ${w}`);
    assert.deepEqual([bar.labelShown, bar.name, bar.icon], [w >= 1280, "폭 맞춤", true], `at ${w}`);
    assert.match(bar.title, /^폭 맞춤/);
    await screenshot(`app-pdf-toolbar-${w}.png`);
  }
});

// The longest the window may take to answer a WebDriver round trip while a
// large PDF opens. A busy machine answers within a few hundred milliseconds;
// a whole 62 MiB file crossing into the page held the window for seconds.
const ROUND_TRIP_LIMIT_MS = 750;

test("a 62 MiB PDF of scanned pages shows its first page, picture and text, while the window keeps answering", { skip }, async () => {
  await s.cmd("POST", "/window/rect", { width: 1280, height: 800 });
  await s.execute("document.getElementById('status').textContent = ''");
  if (await s.execute("return document.getElementById('library').hidden")) await click("#library-btn");
  await s.waitFor(`const b = document.querySelector('.lib-open[aria-label="scans 열기"]'); if (b) b.click(); return !!b;`);
  const trips = [];
  let shown = null;
  const end = Date.now() + 60000;
  while (!shown) {
    if (Date.now() > end) assert.fail(`the first page did not show within 60 s; round trips ${JSON.stringify(trips)}`);
    const t0 = Date.now();
    shown = await s.execute(`const page = document.querySelector('.pdf-viewer .page[data-loaded="true"]');
      const text = page?.querySelector('.textLayer')?.textContent ?? '';
      return document.getElementById('status').textContent === '완료' && page && page.querySelector('canvas') && text.includes('Scan page 1') ?
        { text, total: document.getElementById('page-total').textContent } : null;`);
    trips.push(Date.now() - t0);
  }
  assert.equal(shown.total, "/ 100");
  assert.ok(Math.max(...trips) < ROUND_TRIP_LIMIT_MS, `the window kept a round trip waiting ${Math.max(...trips)} ms: ${JSON.stringify(trips)}`);
  // The picture is drawn: noise, so a grid of samples across the page's lower half meets many colours.
  const box = await s.execute("const r = document.querySelector('.pdf-viewer .page canvas').getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };");
  const png = await screenshot("app-pdf-scans-1280.png");
  const colours = new Set();
  for (let i = 1; i < 10; i++) {
    for (let j = 1; j < 10; j++) {
      const x = Math.round(box.x + (box.w * i) / 10), y = Math.round(box.y + box.h / 2 + (box.h * j) / 20);
      const at = (y * png.width + x) * png.channels;
      colours.add(png.pixels.slice(at, at + 3).join(","));
    }
  }
  assert.ok(colours.size > 40, `the page's picture shows ${colours.size} colours in 81 samples`);
});

test("a page's JPEG picture is drawn upright in its colours, and a damaged one leaves its page readable", { skip }, async () => {
  await s.cmd("POST", "/window/rect", { width: 1280, height: 800 });
  await openFromLibrary("pictures");
  const shownPage = (n) => s.waitFor(`const page = document.querySelector('.pdf-viewer .page[data-page-number="${n}"][data-loaded="true"]');
    const canvas = page?.querySelector('canvas');
    if (!canvas || !page.querySelector('.textLayer')?.textContent.includes('Picture page ${n}')) return null;
    const r = canvas.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };`, 20000);
  const colourAt = async (page, shot, fx, fy) => {
    const box = await shownPage(page);
    const png = await screenshot(shot);
    const i = (Math.round(box.y + box.h * fy) * png.width + Math.round(box.x + box.w * fx)) * png.channels;
    return [...png.pixels.slice(i, i + 3)];
  };
  const near = (a, b) => a.every((v, k) => Math.abs(v - b[k]) <= 40);
  for (const [name, fx, fy] of [["topLeft", 0.25, 0.3], ["topRight", 0.75, 0.3], ["bottomLeft", 0.25, 0.75], ["bottomRight", 0.75, 0.75]]) {
    const seen = await colourAt(1, "app-pdf-picture-1280.png", fx, fy);
    assert.ok(near(seen, QUARTER_COLOURS[name]), `the picture's ${name} quarter shows ${seen}, not ${QUARTER_COLOURS[name]}`);
  }
  // The picture cut short shows the part that is there, as other readers draw it.
  await click("#next-btn");
  const cutShows = await colourAt(2, "app-pdf-damaged-picture-1280.png", 0.25, 0.2);
  assert.ok(near(cutShows, QUARTER_COLOURS.topLeft), `the damaged picture's top left shows ${cutShows}`);
  assert.equal(await s.execute("return document.getElementById('page-input').value"), "2");
  await click("#next-btn");
  await shownPage(3);
});

test("a PDF opened while the view readies itself after start-up shows, and the readying leaves nothing behind", { skip }, async () => {
  const home = makeHome();
  const library = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
  mkdirSync(library, { recursive: true });
  writeFileSync(join(library, "early.epub"), makePdf({ pages: 3, text: (i) => [`Early page ${i}`] }));
  const early = await startSession({ home, args: ["--size=1024X700"] });
  try {
    await early.waitFor("return !document.getElementById('library').hidden && !!document.querySelector('.lib-open[aria-label=\"early 열기\"]')", 20000);
    // The card is clicked the moment the readying puts its own viewer into the page.
    await early.execute(`new MutationObserver((changes, watch) => {
      if (!changes.some((c) => [...c.addedNodes].some((n) => n.querySelector?.('.pdf-viewer')))) return;
      watch.disconnect();
      window.__clickedWhileReadying = true;
      document.querySelector('.lib-open[aria-label="early 열기"]').click();
    }).observe(document.body, { childList: true });`);
    await early.waitFor("return window.__clickedWhileReadying === true", 30000);
    await early.waitFor(`return document.getElementById('status').textContent === '완료' &&
      !!document.querySelector('#reader-container .pdf-viewer .page[data-loaded="true"] .textLayer')?.textContent.includes('Early page 1')`, 20000);
    await early.waitFor("return document.querySelectorAll('.pdf-viewer').length === 1", 10000)
      .catch(async () => assert.fail(`viewers left in the page: ${await early.execute("return document.querySelectorAll('.pdf-viewer').length")}`));
    const id = await early.findElement("#next-btn");
    await early.cmd("POST", `/element/${id}/click`, {});
    await early.waitFor(`return document.getElementById('page-input').value === '2' &&
      !!document.querySelector('.pdf-viewer .page[data-loaded="true"] .textLayer')?.textContent.includes('Early page 2')`, 20000);
  } finally {
    await early.close();
  }
});
