// Right-to-left books in the real program: the Arabic sample (its `dir` on
// the root element) and a Hebrew book of three chapters of several screens
// (its `dir` on the body), at 800 x 600 and 1024 x 700. Forward is
// ArrowLeft: every press moves exactly one screen on, through every
// chapter, and the page field follows; End reaches the last screen, Home
// the first, back one screen back, a typed page its screen, a tap in the
// left quarter forward, and the resume point names the screen on view.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startSession, repoRoot, KEYS, corpusBook } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";
import { openedWithTotal, reaches, walkToEnd } from "./support/paging.mjs";

const arabic = corpusBook("regime-anticancer-arabic.epub");
const shotDir = join(repoRoot, "build", "screenshots");
const fixtureDir = mkdtempSync(join(tmpdir(), "brindalvoke-rtl-"));
process.on("exit", () => rmSync(fixtureDir, { recursive: true, force: true }));

const para = (c, i) => `<p>פרק ${c}, פסקה ${i}: ${"זהו טקסט עברי שנכתב מימין לשמאל, כדי לבדוק את העימוד של הספר. ".repeat(6)}</p>`;
const chapter = (c, n) => `<h1>פרק ${c}</h1>` + Array.from({ length: n }, (_, i) => para(c, i + 1)).join("");
const hebrew = writeEpub(join(fixtureDir, "hebrew.epub"), {
  title: "ספר בדיקה", language: "he", identifier: "urn:test:hebrew", direction: "rtl", dirOn: "body",
  chapters: [chapter(1, 14), chapter(2, 22), chapter(3, 10)],
});

const built = corpusBook("moby-dick.epub").skip;
const books = [
  { name: "the Arabic sample", tag: "arabic", path: arabic.path, skip: arabic.skip },
  { name: "a Hebrew book", tag: "hebrew", path: hebrew, skip: built && built.includes("not built") ? built : false },
];

for (const book of books) {
  for (const size of ["800x600", "1024x700"]) {
    test(`${book.name} at ${size} pages through every chapter one screen a key`, { skip: book.skip }, async () => {
      const server = await startPublicationServer(book.path, book.name);
      let s;
      try {
        s = await startSession({ args: [`--size=${size}`, `brindalvoke://open?url=${server.manifestUrl}`] });
        const total = await openedWithTotal(s);
        const pps = Number(size.split("x")[0]) >= 1024 ? 2 : 1;
        const seen = await walkToEnd(s, KEYS.ArrowLeft, pps, `${book.name} at ${size}`);
        const chapters = new Set(seen.map((p) => p.href));
        assert.ok(chapters.size >= 3, `only ${chapters.size} chapters seen`);
        assert.ok(seen.some((p) => p.count >= 3 && p.screen === p.count - 1), "no chapter of three screens or more was paged through");
        // Every screen of the book was seen once: the total is the screens walked.
        assert.equal(seen.length * pps, total, `walked ${seen.length} screens, total ${total}`);
        const last = seen.at(-1);
        assert.equal(Number(last.field), total - pps + 1);

        await s.pressKey(KEYS.Home);
        await reaches(s, { ...seen[0], field: "1" }, "Home");
        await s.pressKey(KEYS.End);
        await reaches(s, last, "End");
        await s.pressKey(KEYS.ArrowRight);
        await reaches(s, seen.at(-2), "back from the end");

        // A page in the middle of the longest chapter, typed into the field.
        const middle = seen.filter((p) => p.count === Math.max(...seen.map((q) => q.count)))[1];
        await s.execute(`const i = document.getElementById('page-input'); i.focus(); i.value = ${JSON.stringify(middle.field)};
          i.dispatchEvent(new Event('change'));`);
        let at = await reaches(s, middle, `typing ${middle.field}`);

        // A tap in the left quarter turns forward in right-to-left reading.
        const box = await s.execute(`const r = document.getElementById('nav-host').getBoundingClientRect();
          return { x: r.left + r.width * 0.1, y: r.top + r.height / 2 };`);
        await s.clickAt(box.x, box.y);
        at = await reaches(s, seen[seen.indexOf(middle) + 1], "a tap in the left quarter");

        // The resume point, saved shortly after the move, names that screen.
        const resumeScreen = `const k = Object.keys(localStorage).find((k) => k.startsWith('resume:'));
          const r = k && JSON.parse(localStorage.getItem(k));
          return r && ${JSON.stringify(at.href)}.endsWith(r.href) ? Math.min(${at.count - 1}, Math.floor(r.progression * ${at.count})) : null;`;
        await s.waitFor(`return (() => {${resumeScreen}})() === ${at.screen};`, 5000)
          .catch(async () => assert.fail(`the resume point is screen ${await s.execute(resumeScreen)}, not ${at.screen}`));

        mkdirSync(shotDir, { recursive: true });
        writeFileSync(join(shotDir, `app-rtl-${book.tag}-${size}.png`), await s.screenshot());
      } finally {
        await s?.close();
        await server.close();
      }
    });
  }
}
