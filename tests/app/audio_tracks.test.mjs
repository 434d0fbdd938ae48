// Audiobook tracks in the real program. Every track choice plays, by a click
// on its row or by the reading keys, in fresh starts of the program (where
// the first choice follows the remembered track). A long track streams from
// the loopback address and seeks far in; a track that cannot be played (an
// empty placeholder) says so by name, two in a row both named, and the next
// one plays; the message goes once another track plays; a finished book
// reopens at its start.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { binaryPath, KEYS, makeHome, startSession } from "./support/driver.mjs";
import { audioTrack, writeZip } from "../support/media_files.mjs";

const skip = !existsSync(binaryPath) ? `the program is not built (${binaryPath})` : false;

function audiobook(path, id, title, tracks) {
  const publication = {
    "@context": ["https://schema.org", "https://www.w3.org/ns/pub-context"],
    conformsTo: "https://www.w3.org/TR/audiobooks/",
    id,
    name: title,
    readingOrder: tracks.map((t, i) => ({ url: `audio/${i + 1}.mp3`, encodingFormat: "audio/mpeg", name: t.name })),
  };
  const entries = { "publication.json": JSON.stringify(publication) };
  tracks.forEach((t, i) => (entries[`audio/${i + 1}.mp3`] = t.bytes));
  // Stored, as audiobooks store their tracks.
  writeZip(path, entries, { stored: true });
}

const AUDIO = `const a = document.querySelector('.audio-viewer audio');
  const rows = [...document.querySelectorAll('.audio-viewer .track-list li')];
  return a && { time: a.currentTime, duration: a.duration, paused: a.paused, ended: a.ended, error: a.error && a.error.code,
    src: a.currentSrc, active: rows.findIndex((r) => r.classList.contains('active')),
    status: document.getElementById('status').textContent };`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function logTail(home) {
  try {
    return readFileSync(home.logFile, "utf8").split("\n").slice(-12).join("\n");
  } catch {
    return "(no log file)";
  }
}

async function openBook(s, title) {
  await s.execute("document.getElementById('status').textContent = ''");
  if (await s.execute("return document.getElementById('library').hidden")) await s.execute("document.getElementById('library-btn').click()");
  await s.waitFor(`const b = document.querySelector('.lib-open[aria-label="${title} 열기"]'); if (b) b.click(); return !!b;`, 20000);
  await s.waitFor("return document.getElementById('status').textContent === '완료' && document.querySelector('.audio-viewer audio')", 20000);
}

// Waits until the player's state meets `condition` (a script expression over `st`); a media error fails at once.
async function until(s, home, condition, what, { errorEnds = true, timeoutMs = 15000 } = {}) {
  const end = Date.now() + timeoutMs;
  let st;
  for (;;) {
    st = await s.execute(AUDIO);
    if (st && errorEnds && st.error !== null) break;
    if (st && (await s.execute(`const st = arguments[0]; return !!(${condition});`, [st]))) return st;
    if (Date.now() > end) break;
    await sleep(100);
  }
  assert.fail(`${what}: ${JSON.stringify(st)}\n${logTail(home)}`);
}

const plays = (index) => `st.active === ${index} && !st.paused && st.time > 0.2`;

async function clickRow(s, index) {
  const id = await s.findElement(`.audio-viewer .track-list li:nth-child(${index + 1})`);
  await s.cmd("POST", `/element/${id}/click`, {});
}

test("twenty track choices in a row, by click and by key, in fresh starts, all play", { skip, timeout: 600000 }, async () => {
  const home = makeHome();
  const books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
  mkdirSync(books, { recursive: true });
  // Tracks of some length: a choice made while the previous one still loads is what went wrong.
  audiobook(join(books, "choices.epub"), "urn:test:track-choices", "트랙 고르기",
    Array.from({ length: 4 }, (_, i) => ({ name: `마당 ${i + 1}`, bytes: audioTrack(240, 300 + 110 * i, "mp3") })));
  // Each start: a click on a row, the Right key, a click further on, the Left key, a click back to the first.
  const plan = [["click", 1], ["right", 2], ["click", 3], ["left", 2], ["click", 0]];
  const keepHome = { ...home, cleanup: async () => {} };
  let choices = 0;
  try {
    for (let run = 0; run < 4; run++) {
      const s = await startSession({ home: keepHome });
      try {
        await openBook(s, "트랙 고르기");
        for (const [how, index] of plan) {
          if (how === "click") await clickRow(s, index);
          else {
            // The keys belong to the page, not to the audio element's controls.
            await s.execute("document.activeElement && document.activeElement.blur()");
            await s.pressKey(how === "right" ? KEYS.ArrowRight : KEYS.ArrowLeft);
          }
          await until(s, home, plays(index), `start ${run + 1}, ${how} to track ${index + 1} does not play`);
          choices++;
        }
      } finally {
        await s.close();
      }
    }
  } finally {
    await home.cleanup();
  }
  assert.equal(choices, 20);
});

test("a long track streams and seeks; an empty track says so and the next plays; a finished book reopens at its start",
  { skip, timeout: 300000 }, async () => {
    const home = makeHome();
    const books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
    mkdirSync(books, { recursive: true });
    audiobook(join(books, "places.epub"), "urn:test:track-places", "자리 책", [
      { name: "긴 마당", bytes: audioTrack(600, 330, "mp3") },
      { name: "빈 마당", bytes: Buffer.alloc(0) },
      { name: "없는 마당", bytes: Buffer.alloc(0) },
      { name: "짧은 마당", bytes: audioTrack(2, 550, "mp3") },
    ]);
    const s = await startSession({ home });
    try {
      await openBook(s, "자리 책");
      await clickRow(s, 0);
      let st = await until(s, home, plays(0), "the long track does not play");
      assert.match(st.src, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/audio\/1\.mp3$/);
      await s.execute("document.querySelector('.audio-viewer audio').currentTime = 500");
      await until(s, home, "st.active === 0 && !st.paused && st.time > 500.2", "the long track does not play on from 500 s");

      // The empty tracks fail, each by name, and the next one plays with the message still up.
      await clickRow(s, 1);
      st = await until(s, home, `${plays(3)} && st.status === "트랙을 재생하지 못했습니다: 빈 마당, 없는 마당"`,
        "the empty tracks are not reported, or the next one does not play", { errorEnds: false });
      // Another track that plays takes the old message away.
      await clickRow(s, 0);
      st = await until(s, home, plays(0), "the long track does not play again");
      await sleep(300);
      assert.equal((await s.execute(AUDIO)).status, "");

      // Near the end of the first track: it ends, the empty ones are passed over, the last one plays to its end.
      await s.execute("const a = document.querySelector('.audio-viewer audio'); a.currentTime = a.duration - 0.5");
      await until(s, home, "st.active === 3 && st.ended", "the book does not play to its end", { errorEnds: false, timeoutMs: 20000 });
      const stored = JSON.parse(await s.execute("return localStorage.getItem('audiobook:urn:test:track-places')"));
      assert.equal(stored.i, 3);
      assert.ok(stored.t > 1, JSON.stringify(stored));

      // Finished: it reopens at the start of the book, paused, and plays from there.
      await openBook(s, "자리 책");
      st = await until(s, home, "st.active === 0 && st.duration > 0", "the finished book does not reopen at its start");
      assert.deepEqual([st.active, st.time, st.paused], [0, 0, true]);
      await s.execute("document.activeElement && document.activeElement.blur()");
      await s.pressKey(KEYS.ArrowLeft); // the first track again, played
      await until(s, home, plays(0), "the reopened book does not play");
    } finally {
      await s.close();
    }
  });
