// Peers that would hold a slot of the program for ever, met in the real
// window: a crowd of idle connections and readers that take nothing on the
// audio address while an audiobook plays, and a publication server that
// trickles its file while the one download slot waits on it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { connect } from "node:net";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { binaryPath, corpusBook, libraryFolder, makeHome, startSession, until, WAIT_LIMIT_MS } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { audioTrack, writeZip } from "../support/media_files.mjs";

const skip = !existsSync(binaryPath) ? `the program is not built (${binaryPath})` : false;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const AUDIO = `const a = document.querySelector('.audio-viewer audio');
  const rows = [...document.querySelectorAll('.audio-viewer .track-list li')];
  return a && { time: a.currentTime, paused: a.paused, error: a.error && a.error.code, src: a.currentSrc,
    active: rows.findIndex((r) => r.classList.contains('active')), status: document.getElementById('status').textContent };`;

async function clickRow(s, index) {
  const id = await s.findElement(`.audio-viewer .track-list li:nth-child(${index + 1})`);
  await s.cmd("POST", `/element/${id}/click`, {});
}

// The program's last log lines, for a failure's message.
function logTail(home) {
  try {
    return readFileSync(home.logFile, "utf8").split("\n").slice(-20).join("\n");
  } catch {
    return "(no log file)";
  }
}

async function playing(s, index, what) {
  const end = Date.now() + WAIT_LIMIT_MS;
  let st;
  while (Date.now() < end) {
    st = await s.execute(AUDIO);
    if (st && st.active === index && !st.paused && st.time > 1) return st;
    await sleep(100);
  }
  assert.fail(`${what}: ${JSON.stringify(st)}\n${logTail(s.home)}`);
}

// Keeps `count` connections to the port open, each doing `start(socket)`,
// and opens a new one whenever one is closed; `stop` ends them all.
function crowd(port, count, start) {
  const sockets = new Set();
  let stopped = false;
  let opened = 0;
  const open = () => {
    if (stopped) return;
    const socket = connect(port, "127.0.0.1");
    sockets.add(socket);
    socket.on("connect", () => {
      opened++;
      start(socket);
    });
    socket.on("error", () => {});
    socket.on("close", () => {
      sockets.delete(socket);
      setTimeout(open, 250);
    });
  };
  for (let i = 0; i < count; i++) open();
  return {
    opened: () => opened,
    stop() {
      stopped = true;
      for (const socket of sockets) socket.destroy();
    },
  };
}

test("crowds of idle connections and of readers that take nothing do not keep the chosen track from playing", { skip, timeout: 300000 }, async () => {
  const home = makeHome();
  const books = libraryFolder(home);
  const tracks = [
    { name: "큰 마당", bytes: audioTrack(700, 300, "wav") }, // some 30 MB: more than a stalled reader's buffers hold
    { name: "둘째 마당", bytes: audioTrack(20, 420, "mp3") },
    { name: "셋째 마당", bytes: audioTrack(20, 540, "mp3") },
  ];
  const publication = {
    "@context": ["https://schema.org", "https://www.w3.org/ns/pub-context"],
    conformsTo: "https://www.w3.org/TR/audiobooks/",
    id: "urn:test:crowded",
    name: "붐비는 책",
    readingOrder: tracks.map((t, i) => ({ url: `audio/${i + 1}.${i === 0 ? "wav" : "mp3"}`, encodingFormat: i === 0 ? "audio/wav" : "audio/mpeg", name: t.name })),
  };
  const entries = { "publication.json": JSON.stringify(publication) };
  tracks.forEach((t, i) => (entries[publication.readingOrder[i].url] = t.bytes));
  writeZip(join(books, "crowded.epub"), entries, { stored: true });

  const crowds = [];
  let s;
  try {
    s = await startSession({ home });
    await s.execute("document.getElementById('library-btn').click()");
    await s.waitFor(`const b = document.querySelector('.lib-open[aria-label="붐비는 책 열기"]'); if (b) b.click(); return !!b;`, 20000);
    await s.waitFor("return document.getElementById('status').textContent === '완료' && document.querySelector('.audio-viewer audio')", 20000);
    await clickRow(s, 1);
    const first = await playing(s, 1, "the second track does not play before the crowd comes");
    const address = new URL(first.src);
    const port = Number(address.port);
    const big = address.pathname.replace(/[^/]+\/[^/]+$/, "audio/1.wav");

    // Readers that ask for the large track and never read, and idle connections that never ask;
    // the program holds some 64 connections at once.
    const cases = [
      { what: "ten readers that take nothing and a hundred idle connections", stalled: 10, idle: 100 },
      { what: "two hundred readers that take nothing", stalled: 200, idle: 0 },
    ];
    for (const c of cases) {
      const here = [];
      crowds.push(...[
        crowd(port, c.stalled, (socket) => {
          socket.write(`GET ${big} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`);
          socket.pause();
        }),
        crowd(port, c.idle, () => {}),
      ]);
      here.push(...crowds.slice(-2));
      const end = Date.now() + 30000;
      while (here[0].opened() < c.stalled || here[1].opened() < c.idle) {
        assert.ok(Date.now() < end, `${c.what}: the crowd could not connect`);
        await sleep(50);
      }

      // Each choice plays.
      for (const index of [2, 1, 2]) {
        await clickRow(s, index);
        const st = await playing(s, index, `${c.what}: track ${index + 1} does not play among the crowd`);
        assert.doesNotMatch(st.status, /재생하지 못했습니다/);
      }
      for (const h of here) h.stop();
    }
    await s.saveScreenshot("slow-peers-audio.png");
  } finally {
    for (const c of crowds) c.stop();
    await s?.close();
  }
});

test("a server that trickles its file fails the download, frees the slot and leaves no .part; the next remote opening works", { skip: corpusBook("moby-dick.epub").skip, timeout: 240000 }, async () => {
  const bytes = readFileSync(corpusBook("moby-dick.epub").path);
  const digest = createHash("sha256").update(bytes).digest("hex");
  const timers = new Set();
  // A hundred bytes a second (fifty every half second), as long as the reader stays.
  const trickle = createServer((req, res) => {
    const cors = { "access-control-allow-origin": "*", "access-control-expose-headers": "x-local-openable, x-content-sha256" };
    if (req.url === "/pub/manifest.json") {
      res.writeHead(200, { ...cors, "content-type": "application/webpub+json", "x-local-openable": "1", "x-content-sha256": digest });
      res.end(JSON.stringify({ metadata: { title: "Moby-Dick" }, readingOrder: [] }));
    } else if (req.url === "/pub/file") {
      res.writeHead(200, { ...cors, "content-type": "application/epub+zip", "content-length": bytes.length });
      let at = 0;
      const timer = setInterval(() => res.write(bytes.subarray(at, (at += 50))), 500);
      timers.add(timer);
      res.on("close", () => {
        clearInterval(timer);
        timers.delete(timer);
      });
    } else {
      res.writeHead(404, cors);
      res.end();
    }
  });
  await new Promise((r) => trickle.listen(0, "127.0.0.1", r));
  const good = await startPublicationServer(corpusBook("moby-dick.epub").path);
  const home = makeHome();
  const books = libraryFolder(home);
  let s;
  try {
    s = await startSession({ home, args: [`brindalvoke://open?url=http://127.0.0.1:${trickle.address().port}/pub/manifest.json`] });
    await s.waitFor("return document.getElementById('status').textContent === '다운로드 중'", 20000);
    await until(() => readdirSync(books).some((n) => n.endsWith(".part")), "the partial file", 20000);
    // Thirty seconds below the minimum rate, then the page says so: the server was on, only too slow.
    await s.waitFor("return document.getElementById('status').textContent.startsWith('서버가 너무 느리게 보내 책을 받지 못했습니다')", 120000);
    assert.deepEqual(readdirSync(books).filter((n) => n.endsWith(".part")), []);
    const log = readFileSync(home.logFile, "utf8");
    assert.match(log, /서버가 너무 느리게 보내 책을 받지 못했습니다/);

    // The slot is free: another remote opening downloads and shows its book.
    await s.execute("window.__brindalvokeEvent('open-manifest', JSON.stringify(arguments[0]))", [good.manifestUrl]);
    await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
    assert.match(await s.execute("return document.getElementById('book-title').textContent"), /Moby/);
    assert.ok(good.served.includes("/pub/file"));
    await s.saveScreenshot("slow-peers-download.png");
  } finally {
    await s?.close();
    for (const t of timers) clearInterval(t);
    trickle.closeAllConnections();
    await new Promise((r) => trickle.close(r));
    await good.close();
  }
});
