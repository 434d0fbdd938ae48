// Where the paginated reader is, as a reader would tell it, and turning its
// pages with the keys until the book ends. A screen is a frame width of
// the visible chapter frame; right-to-left and vertical-rl chapters scroll
// to negative offsets. Vertical text has no columns: its lines run on side
// by side (a ruby's reading with its line), and a reader's next screen
// begins with the first line the screen before did not show whole, the
// last one too.
import assert from "node:assert/strict";

/**
 * Script: {href, screen, count, field, total, vertical, offset (the screen's
 * distance from the chapter's start), starts (of vertical text's screens),
 * frame (its box in the window)}, or null while no chapter frame is shown.
 */
export const PLACE = `
  const shown = [...document.querySelectorAll('#nav-host iframe')].filter((f) =>
    f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body);
  if (shown.length === 0) return null;
  const f = shown[0], doc = f.contentDocument, wnd = f.contentWindow, el = doc.scrollingElement;
  // The bounce at the book's end shifts the text for a moment: no place to read then.
  if (el.classList.contains('readium-bounce-l') || el.classList.contains('readium-bounce-r')) return null;
  const vertical = /^(vertical|sideways)/.test(wnd.getComputedStyle(doc.body).writingMode);
  const w = wnd.innerWidth, sw = el.scrollWidth, at = Math.abs(el.scrollLeft);
  let count = sw <= w + 1 ? 1 : Math.round(sw / w), screen = Math.min(count - 1, Math.round(at / w)), starts = null;
  if (vertical) {
    // Every line's span from the chapter's start (its right edge), then screens packed with whole lines.
    const lines = [], range = doc.createRange(), walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!n.data.trim()) continue;
      range.selectNodeContents(n);
      for (const r of range.getClientRects()) if (r.width > 0) lines.push([w - (el.scrollLeft + r.right), w - (el.scrollLeft + r.left)]);
    }
    // A ruby's reading belongs to its line: a screen shows them together.
    for (const ruby of doc.body.querySelectorAll('ruby')) {
      const own = [...ruby.getClientRects()].filter((r) => r.width > 0);
      if (own.length !== 1) continue;
      const boxes = [own[0], ...[...ruby.querySelectorAll('rt')].flatMap((rt) => [...rt.getClientRects()])].filter((r) => r.width > 0);
      lines.push([w - (el.scrollLeft + Math.max(...boxes.map((r) => r.right))), w - (el.scrollLeft + Math.min(...boxes.map((r) => r.left)))]);
    }
    starts = [0];
    while (starts.at(-1) + w < sw - 1) {
      const from = starts.at(-1), cut = lines.filter(([a, b]) => a > from + 1 && a < from + w && b > from + w + 1).map(([a]) => a);
      starts.push(Math.min(from + w, ...cut));
    }
    count = starts.length;
    screen = at >= sw - w - 1 ? count - 1 : starts.filter((x) => x <= at + 1).length - 1;
  }
  const box = f.getBoundingClientRect();
  return { href: doc.querySelector('base')?.href ?? doc.URL, screen, count, shown: shown.length, vertical, starts, offset: at,
           frame: [box.left, box.top, box.left + w, box.top + wnd.innerHeight],
           field: document.getElementById('page-input').value, total: document.getElementById('page-total').textContent };`;

export const place = (s) => s.execute(PLACE);

/** Waits for the opening to end and the whole-book total to be known; answers the total. */
export async function openedWithTotal(s) {
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
  const total = await s.waitFor(
    "const t = document.getElementById('page-total').textContent; return /^\\/ \\d+$/.test(t) ? Number(t.slice(2)) : null;", 60000);
  await s.waitFor(`const p = (() => {${PLACE}})(); return p && p.field !== '';`, 20000);
  return total;
}

/** Waits until the place differs from `from` and the page field has followed it; answers the new place. */
export async function movedFrom(s, from, what) {
  return s
    .waitFor(`const p = (() => {${PLACE}})(); return p && p.shown === 1 && (p.href !== ${JSON.stringify(from.href)} || p.screen !== ${from.screen}) && p.field !== ${JSON.stringify(from.field)} ? p : null;`, 10000)
    .catch(async () => assert.fail(`${what}: nothing moved on from ${JSON.stringify(from)}; now ${JSON.stringify(await place(s))}`));
}

/** Waits until the reader shows the screen `want` names ({href, screen, field}); fails saying where it is instead. */
export async function reaches(s, want, what) {
  const w = JSON.stringify({ href: want.href, screen: want.screen, field: want.field });
  return s
    .waitFor(`const p = (() => {${PLACE}})(); const w = ${w};
      return p && p.shown === 1 && p.href === w.href && p.screen === w.screen && (w.field === undefined || p.field === w.field) ? p : null;`, 10000)
    .catch(async () => assert.fail(`${what}: wanted ${w}, shows ${JSON.stringify(await place(s))}`));
}

/**
 * Presses `key` from the place on view until the book's last screen,
 * checking that every press moves exactly one screen on (within a chapter,
 * or from a chapter's last screen to the next one's first) and that the page
 * field moves one screen's pages on. Answers the places seen, the first one
 * included.
 */
export async function walkToEnd(s, key, pagesPerScreen, what, limit = 200) {
  const seen = [await place(s)];
  for (let i = 0; i < limit; i++) {
    const at = seen.at(-1);
    await s.pressKey(key);
    const next = await s
      .waitFor(`const p = (() => {${PLACE}})(); return p && p.shown === 1 && (p.href !== ${JSON.stringify(at.href)} || p.screen !== ${at.screen}) ? p : null;`, 4000)
      .catch(() => null);
    if (!next) {
      // The end of the book: nothing moves, and the place is the last screen of its chapter.
      assert.equal(at.screen, at.count - 1, `${what}: stuck on screen ${at.screen + 1} of ${at.count} in ${at.href}`);
      return seen;
    }
    const oneOn = next.href === at.href ? next.screen === at.screen + 1 : at.screen === at.count - 1 && next.screen === 0;
    assert.ok(oneOn, `${what}: press ${i + 1} went from ${JSON.stringify(at)} to ${JSON.stringify(next)}`);
    const field = await s
      .waitFor(`const v = document.getElementById('page-input').value; return v === '${Number(at.field) + pagesPerScreen}' ? v : null;`, 5000)
      .catch(async () => assert.fail(`${what}: the page field shows ${await s.execute("return document.getElementById('page-input').value")} after ${JSON.stringify(at)} -> ${JSON.stringify(next)}`));
    seen.push({ ...next, field });
  }
  assert.fail(`${what}: no end after ${limit} presses`);
}
