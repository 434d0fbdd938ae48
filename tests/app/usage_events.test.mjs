// Usage events in the real program, built with a pre-release version and
// pointed at a loopback collector through TRACK_SERVER: page turns in the
// reader go out as a batch once twenty events are buffered; while the
// collector is down the events stay in the page's buffer, and they reach it
// when it is back and the page is hidden. A collector that answers errors is
// not asked again at every page turn, and a PDF's file name never leaves.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import { join } from "node:path";
import { startSession, makeHome, repoRoot, corpusBook } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { buildPrerelease, PRERELEASE_VERSION } from "./support/prerelease_build.mjs";
import { makePdf } from "../browser/support/pdf_fixtures.mjs";

const { path: moby, skip } = corpusBook("moby-dick.epub");

// A collector as the program meets one: POST /events with a JSON body. It
// answers `status` (204 unless a test says otherwise).
function startCollector(port = 0) {
  const batches = [];
  const requests = [];
  const state = { status: 204 };
  const server = http.createServer((req, res) => {
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      requests.push({ method: req.method, url: req.url, type: req.headers["content-type"] });
      try {
        batches.push(JSON.parse(body));
      } catch {
        batches.push({ unreadable: body });
      }
      res.writeHead(state.status);
      res.end();
    });
  });
  return new Promise((resolve) =>
    server.listen(port, "127.0.0.1", () =>
      resolve({
        port: server.address().port,
        batches,
        requests,
        state,
        close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }),
      })));
}

let s, server, collector, port, diary;

before(async () => {
  if (skip) return;
  const binary = buildPrerelease();
  server = await startPublicationServer(moby);
  collector = await startCollector();
  port = collector.port;
  const home = makeHome();
  // A PDF in the library, named after what its reader keeps in it.
  const books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
  mkdirSync(books, { recursive: true });
  diary = join(books, "My Private Diary.epub");
  writeFileSync(diary, makePdf({ pages: 2 }));
  // Trailing slashes are the deployment's business; the program trims them.
  home.env.TRACK_SERVER = `http://127.0.0.1:${port}/`;
  s = await startSession({ binary, home, args: ["--size=1024x700", `brindalvoke://open?url=${server.manifestUrl}`] });
});

after(async () => {
  await s?.close();
  await collector?.close();
  await server?.close();
});

function logTail() {
  try {
    return readFileSync(s.home.logFile, "utf8").split("\n").slice(-25).join("\n");
  } catch {
    return "(no log file)";
  }
}

const buffered = async () => JSON.parse((await s.execute("return localStorage.getItem('track:buf')")) ?? "null");

async function waitForCollector(what, check, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) assert.fail(`${what}: ${JSON.stringify(collector.batches).slice(0, 2000)}\n${logTail()}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function turnPages(n) {
  const id = await s.findElement("#next-btn");
  for (let i = 0; i < n; i++) await s.cmd("POST", `/element/${id}/click`, {});
}

test("twenty page turns send a batch with its keys in order", { skip }, async () => {
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000).catch(async () =>
    assert.fail(`the book did not open: ${await s.execute("return document.getElementById('status').textContent")}\n${logTail()}`));
  // The start and the opening recorded "app_open", "book_open" and "book_open_ok".
  const before = await buffered();
  assert.deepEqual(before.map((e) => e.e), ["app_open", "book_open", "book_open_ok"]);
  assert.equal(collector.batches.length, 0);

  await turnPages(20);
  await waitForCollector("no batch after twenty page turns", () => collector.batches.length >= 1);
  assert.deepEqual(collector.requests[0], { method: "POST", url: "/events", type: "application/json" });
  const batch = collector.batches[0];
  assert.deepEqual(Object.keys(batch), ["sid", "iid", "v", "plat", "events"]);
  assert.equal(batch.v, PRERELEASE_VERSION);
  assert.equal(batch.iid, JSON.parse(await s.execute("return localStorage.getItem('track:iid')")));
  assert.notEqual(batch.sid, batch.iid);
  // WebKitGTK names X11 and Linux, none of the listed platforms.
  assert.equal(batch.plat, "other");

  // The twentieth buffered event sends at once: three from the opening, then turns.
  const names = batch.events.map((e) => e.e);
  assert.deepEqual(names, ["app_open", "book_open", "book_open_ok", ...Array(17).fill("page_turn")]);
  assert.deepEqual(Object.keys(batch.events[0]), ["e", "t", "locale"]);
  assert.deepEqual(batch.events[1], { e: "book_open", t: batch.events[1].t, source: "deeplink" });
  const turn = batch.events[3];
  assert.deepEqual(Object.keys(turn), ["e", "t", "book", "method", "dir"]);
  assert.equal(turn.method, "btn");
  assert.equal(turn.dir, 1);
  assert.equal(typeof turn.book, "string");
  assert.ok(turn.book.length > 0);
  assert.equal(batch.events[2].book, turn.book, "book_open_ok already carries the book shown");
  // The other three turns wait for the next flush.
  assert.deepEqual((await buffered()).map((e) => e.e), ["page_turn", "page_turn", "page_turn"]);
});

test("a collector that is down loses nothing, and gets it all once back", { skip }, async () => {
  await collector.close();
  const sentBefore = collector.batches.length;
  await turnPages(20);
  // 23 buffered events reach the threshold; the upload fails and keeps them.
  await s.waitFor("return (JSON.parse(localStorage.getItem('track:buf')) || []).length === 23", 10000);
  await new Promise((r) => setTimeout(r, 1000));
  const kept = await buffered();
  assert.equal(kept.length, 23, JSON.stringify(kept.map((e) => e.e)));
  assert.ok(kept.every((e) => e.e === "page_turn"));

  const back = await startCollector(port);
  back.batches.unshift(...collector.batches.slice(0, sentBefore));
  collector = back;
  await s.execute("window.dispatchEvent(new PageTransitionEvent('pagehide'))");
  await waitForCollector("nothing arrived after the page was hidden", () => collector.batches.length > sentBefore);
  const arrived = collector.batches[sentBefore].events;
  assert.equal(arrived.length, 23);
  assert.deepEqual(arrived.map((e) => e.t), kept.map((e) => e.t));
  await s.waitFor("return localStorage.getItem('track:buf') === '[]'", 10000);
});

test("a font size step and the view modes are recorded with their fields", { skip }, async () => {
  const click = async (css) => s.cmd("POST", `/element/${await s.findElement(css)}/click`, {});
  // No such event came before; a flush may come in between, so what was sent meanwhile counts too.
  const sentBefore = collector.batches.length;
  await click("#view-btn");
  await click("#font-inc-btn");
  await s.waitFor("return document.getElementById('font-size-label').textContent === '110%'", 20000);
  await click('.vs-opt[data-view="scroll"]');
  await s.waitFor("return !!document.querySelector('.cont-scroll') && document.getElementById('status').textContent === '완료'", 60000);
  await click('.vs-opt[data-view="1col"]');
  await s.waitFor("return !document.querySelector('.cont-scroll')", 20000);
  const seen = new Set();
  const recorded = [...collector.batches.slice(sentBefore).flatMap((b) => b.events), ...(await buffered())]
    .filter((e) => (e.e === "font_change" || e.e === "view_change") && !seen.has(JSON.stringify(e)) && seen.add(JSON.stringify(e)));
  assert.deepEqual(recorded.map((e) => Object.keys(e)), [["e", "t", "book", "size"], ["e", "t", "book", "mode"], ["e", "t", "book", "mode"]]);
  assert.deepEqual(recorded.map(({ e, size, mode }) => ({ e, size, mode })), [
    { e: "font_change", size: 1.1, mode: undefined },
    { e: "view_change", size: undefined, mode: "scroll" },
    { e: "view_change", size: undefined, mode: "1col" },
  ]);
});

test("a collector that answers 500 is posted to once, not at every page turn", { skip }, async () => {
  await s.execute("window.dispatchEvent(new PageTransitionEvent('pagehide'))");
  await s.waitFor("return localStorage.getItem('track:buf') === '[]'", 10000);
  collector.state.status = 500;
  const postedBefore = collector.requests.length;
  // Twenty turns reach the threshold and the flush fails; forty more, one
  // after another, would each have posted the same batch again.
  await turnPages(60);
  await s.waitFor("return (JSON.parse(localStorage.getItem('track:buf')) || []).length >= 60", 10000);
  await new Promise((r) => setTimeout(r, 2000));
  assert.equal(collector.requests.length - postedBefore, 1, `posts: ${JSON.stringify(collector.requests.slice(postedBefore))}`);
  assert.ok((await buffered()).length >= 60, "the failed batch stays in the buffer");

  // Back: the events go out when the page is hidden, and nothing is lost.
  collector.state.status = 204;
  const sent = collector.batches.length;
  await s.execute("window.dispatchEvent(new PageTransitionEvent('pagehide'))");
  await s.waitFor("return localStorage.getItem('track:buf') === '[]'", 10000);
  const arrived = collector.batches.slice(sent).flatMap((b) => b.events);
  assert.equal(arrived.filter((e) => e.e === "page_turn").length, 60);
});

test("a PDF's events name its book by a digest of its path, never by its file name", { skip }, async () => {
  const click = async (css) => s.cmd("POST", `/element/${await s.findElement(css)}/click`, {});
  const sent = collector.batches.length;
  await click("#library-btn");
  await s.waitFor('return document.querySelector(\'.lib-open[aria-label="My Private Diary 열기"]\')', 20000);
  await click('.lib-open[aria-label="My Private Diary 열기"]');
  await s.waitFor("return document.getElementById('status').textContent === '완료' && !!document.querySelector('.pdf-viewer .page canvas')", 30000);
  await s.execute("window.dispatchEvent(new PageTransitionEvent('pagehide'))");
  await waitForCollector("the PDF's events did not arrive", () =>
    collector.batches.slice(sent).some((b) => b.events.some((e) => e.e === "book_open_ok" && e.kind === "pdf")));
  const text = JSON.stringify(collector.batches.slice(sent));
  for (const word of ["Private", "Diary", diary]) assert.ok(!text.includes(word), `${word} left the machine: ${text}`);
  const opened = collector.batches.slice(sent).flatMap((b) => b.events).find((e) => e.e === "book_open_ok");
  assert.equal(opened.book, createHash("sha256").update(diary).digest("hex").slice(0, 16));
});
