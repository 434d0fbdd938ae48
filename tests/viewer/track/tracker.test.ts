import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createUsageTracker, type TrackEnv } from "../../../viewer/src/track/tracker";
import { digestLabel, leavesAsDigest } from "../../../viewer/src/track/book_label";
import { platformOf } from "../../../viewer/src/track/platform";

interface Batch {
  sid: string;
  iid: string;
  v: string;
  plat: string;
  events: Record<string, unknown>[];
}

// A page around the recorder: storage in a map, a collector that answers
// when the test says so, a hidden-page signal the test can fire, and the
// test's fake clock for time and timers.
function fakePage(opts: { version?: string; shell?: boolean; stored?: Record<string, string> } = {}) {
  const store = new Map(Object.entries(opts.stored ?? {}));
  const batches: Batch[] = [];
  let answer: (() => Promise<unknown>) | null = null;
  let hidden: (() => void) | null = null;
  const env: TrackEnv = {
    storage: () => ({ getItem: (k) => store.get(k) ?? null, setItem: (k, v) => void store.set(k, v) }),
    inShell: () => opts.shell ?? true,
    version: async () => opts.version ?? "1.9.0-beta.1",
    upload: (text) => {
      batches.push(JSON.parse(text));
      return answer ? answer() : Promise.resolve(null);
    },
    userAgent: () => "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15",
    language: () => "ko-KR",
    now: () => Date.now(),
    after: (ms, callback) => {
      const id = setTimeout(callback, ms);
      return () => clearTimeout(id);
    },
    digest: async (text) => label(text),
    newId: () => `id-${++ids}`,
    onHidden: (cb) => void (hidden = cb),
    info: () => {},
  };
  const tracker = createUsageTracker(env);
  return {
    tracker,
    store,
    batches,
    stored: () => JSON.parse(store.get("track:buf") ?? "null") as Record<string, unknown>[] | null,
    names: (events: Record<string, unknown>[]) => events.map((e) => e.e),
    answerWith: (fn: () => Promise<unknown>) => void (answer = fn),
    hide: () => hidden?.(),
  };
}

let ids = 0;
// A stand-in for the digest (the real one is tested on its own): resolved
// at once, so that the fake clock's steps see it.
const label = (text: string) => "h" + [...text].reduce((h, c) => (h * 31 + c.charCodeAt(0)) >>> 0, 7).toString(16);
const events = (n: number, from = 0) => Array.from({ length: n }, (_, i) => ({ e: "page_turn", t: 1, i: from + i }));
// Lets the upload promise and the recorder's continuation run.
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2025-03-01T09:00:00Z"));
});
afterEach(() => vi.useRealTimers());

describe("collection is decided by the version", () => {
  it.each([
    ["1.8.3", true],
    ["", true],
    ["1.9.0-beta.1", false],
  ])("version %j in the shell: off = %s", async (version, off) => {
    const page = fakePage({ version, stored: { "track:buf": JSON.stringify(events(3)) } });
    page.tracker.record("book_open", { source: "query" });
    await page.tracker.init();
    page.tracker.record("page_turn", { method: "btn", dir: 1 });
    await vi.advanceTimersByTimeAsync(60_000);
    page.hide();
    await settle();
    if (off) {
      expect(page.store.get("track:buf")).toBe("[]");
      expect(page.store.has("track:iid")).toBe(false);
      expect(page.batches).toEqual([]);
    } else {
      expect(page.store.get("track:iid")).toBe(JSON.stringify(page.batches[0].iid));
      // Stored events first; then this start, opened by "app_open".
      expect(page.names(page.batches[0].events)).toEqual(
        ["page_turn", "page_turn", "page_turn", "app_open", "book_open", "page_turn"]);
    }
  });

  it("browser mode collects nothing and leaves storage alone", async () => {
    const page = fakePage({ shell: false, stored: { "track:buf": JSON.stringify(events(2)) } });
    await page.tracker.init();
    page.tracker.record("page_turn", { method: "key", dir: -1 });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(page.batches).toEqual([]);
    expect(page.stored()).toHaveLength(2);
  });

  it("keeps the install id and makes a new session id at every start", async () => {
    const first = fakePage();
    await first.tracker.init();
    await first.tracker.flush();
    const iid = first.store.get("track:iid")!;
    const second = fakePage({ stored: { "track:iid": iid } });
    await second.tracker.init();
    await second.tracker.flush();
    expect(second.batches[0].iid).toBe(JSON.parse(iid));
    expect(second.store.get("track:iid")).toBe(iid);
    expect(second.batches[0].sid).not.toBe(first.batches[0].sid);
  });
});

describe("events and batches", () => {
  it("builds events and batches with their keys in order, the book once one is shown", async () => {
    const page = fakePage();
    await page.tracker.init();
    page.tracker.record("library_show", { count: 0 });
    page.tracker.setBook("urn:isbn:1", true);
    page.tracker.record("page_turn", { method: "tap", dir: -1 });
    page.tracker.record("resume_shown");
    await page.tracker.flush();
    const batch = page.batches[0];
    expect(Object.keys(batch)).toEqual(["sid", "iid", "v", "plat", "events"]);
    expect(batch).toMatchObject({ v: "1.9.0-beta.1", plat: "other" });
    expect(batch.iid).toMatch(/^id-\d+$/);
    expect(batch.sid).toMatch(/^id-\d+$/);
    expect(batch.sid).not.toBe(batch.iid);
    const t = Date.parse("2025-03-01T09:00:00Z");
    expect(batch.events).toEqual([
      { e: "app_open", t, locale: "ko-KR" },
      { e: "library_show", t, count: 0 },
      { e: "page_turn", t, book: "urn:isbn:1", method: "tap", dir: -1 },
      { e: "resume_shown", t, book: "urn:isbn:1" },
    ]);
    expect(Object.keys(batch.events[2])).toEqual(["e", "t", "book", "method", "dir"]);
    expect(page.stored()).toEqual([]);
  });

  it("sends at once on the 20th event, and 19 events only after 30 s", async () => {
    const page = fakePage();
    await page.tracker.init(); // "app_open" is the first
    for (let i = 0; i < 18; i++) page.tracker.record("page_turn", { method: "key", dir: 1 });
    await settle();
    expect(page.batches).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(page.batches).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(page.batches.map((b) => b.events.length)).toEqual([19]);

    for (let i = 0; i < 20; i++) page.tracker.record("page_turn", { method: "key", dir: 1 });
    expect(page.batches.map((b) => b.events.length)).toEqual([19, 20]);
  });

  it("sends 250 buffered events as 100, 100 and 50, 30 s apart", async () => {
    const page = fakePage({ stored: { "track:buf": JSON.stringify(events(249)) } });
    await page.tracker.init();
    await settle();
    expect(page.batches.map((b) => b.events.length)).toEqual([100]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(page.batches.map((b) => b.events.length)).toEqual([100, 100]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(page.batches.map((b) => b.events.length)).toEqual([100, 100, 50]);
    expect(page.batches.flatMap((b) => b.events).map((e) => e.i ?? e.e)).toEqual(
      [...Array.from({ length: 249 }, (_, i) => i), "app_open"]);
    expect(page.stored()).toEqual([]);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(page.batches).toHaveLength(3);
  });

  it("keeps an event recorded during a flush for a later batch", async () => {
    const page = fakePage();
    let release: (v: unknown) => void = () => {};
    page.answerWith(() => new Promise((r) => (release = r)));
    await page.tracker.init();
    void page.tracker.flush();
    page.tracker.record("tts_start");
    page.hide(); // a second flush while one runs does nothing
    release(null);
    await settle();
    expect(page.names(page.batches[0].events)).toEqual(["app_open"]);
    expect(page.batches).toHaveLength(1);
    expect(page.names(page.stored()!)).toEqual(["tts_start"]);
    page.answerWith(() => Promise.resolve(null));
    await vi.advanceTimersByTimeAsync(30_000);
    expect(page.names(page.batches[1].events)).toEqual(["tts_start"]);
  });

  it("loses nothing while the collector is down, and only the oldest past 500", async () => {
    const page = fakePage({ stored: { "track:buf": JSON.stringify(events(480)) } });
    page.answerWith(() => Promise.reject("error sending request: Connection refused"));
    await page.tracker.init();
    await settle();
    expect(page.batches).toHaveLength(1);
    expect(page.stored()).toHaveLength(481);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(page.batches).toHaveLength(2);
    expect(page.stored()).toHaveLength(481);
    for (let i = 0; i < 30; i++) page.tracker.record("page_turn", { method: "btn", dir: 1 });
    const kept = page.stored()!;
    expect(kept).toHaveLength(500);
    expect(kept[0].i).toBe(11);
    expect(kept.at(-1)).toMatchObject({ e: "page_turn", method: "btn" });
  });

  it("removes only the events it sent when the limit dropped some of them meanwhile", async () => {
    const page = fakePage({ stored: { "track:buf": JSON.stringify(events(499)) } });
    let release: (v: unknown) => void = () => {};
    page.answerWith(() => new Promise((r) => (release = r)));
    await page.tracker.init(); // 500 buffered; the first 100 are on their way
    for (let i = 0; i < 10; i++) page.tracker.record("search", { resultCount: i, queryLen: 1 });
    release(null);
    await settle();
    // The limit dropped 10 of the 100 sent; the other 90 leave, and the 10
    // that follow them (never sent) stay.
    const kept = page.stored()!;
    expect(kept).toHaveLength(410);
    expect(kept[0].i).toBe(100);
    expect(kept.at(-1)).toMatchObject({ e: "search", resultCount: 9 });
  });

  it("treats an unreadable stored buffer or install id as none", async () => {
    const page = fakePage({ stored: { "track:buf": "{not json", "track:iid": "42" } });
    await page.tracker.init();
    await page.tracker.flush();
    expect(page.names(page.batches[0].events)).toEqual(["app_open"]);
    expect(page.batches[0].iid).toMatch(/^id-\d+$/);
    expect(page.store.get("track:iid")).toBe(JSON.stringify(page.batches[0].iid));
  });
});

describe("a failing collector", () => {
  const failing = () => Promise.reject("HTTP 500 Internal Server Error");

  it("is asked again after 30 s, then twice as long each time up to 10 minutes, whatever is recorded meanwhile", async () => {
    const page = fakePage();
    page.answerWith(failing);
    await page.tracker.init();
    const burst = async (n: number) => {
      for (let i = 0; i < n; i++) page.tracker.record("page_turn", { method: "key", dir: 1 });
      await settle();
    };
    await burst(19); // the 20th buffered event flushes at once, and fails
    expect(page.batches).toHaveLength(1);
    await burst(80); // one key press after another: no post
    expect(page.batches).toHaveLength(1);
    // Each wait, and what was posted when it ended.
    for (const wait of [30_000, 60_000, 120_000, 240_000, 480_000, 600_000, 600_000]) {
      const posted = page.batches.length;
      await vi.advanceTimersByTimeAsync(wait - 1);
      await burst(25);
      expect(page.batches, `before the ${wait} ms wait ended`).toHaveLength(posted);
      await vi.advanceTimersByTimeAsync(1);
      expect(page.batches, `when the ${wait} ms wait ended`).toHaveLength(posted + 1);
    }
    // Back: the next retry goes through, and the ordinary rules hold again.
    page.answerWith(() => Promise.resolve(null));
    await vi.advanceTimersByTimeAsync(600_000);
    expect(page.batches).toHaveLength(9);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(page.batches).toHaveLength(10);
    expect(page.stored()!.length).toBeGreaterThan(20);
    await burst(1); // the buffer is over the threshold: at once
    expect(page.batches).toHaveLength(11);
  });

  it("still gets the flush of a hidden page, and one that goes through ends the waiting", async () => {
    const page = fakePage();
    page.answerWith(failing);
    await page.tracker.init();
    await page.tracker.flush();
    expect(page.batches).toHaveLength(1);
    page.hide(); // the page may not come back: it is worth one try
    await settle();
    expect(page.batches).toHaveLength(2);
    // Two failures: the next wait is 60 s.
    await vi.advanceTimersByTimeAsync(59_999);
    expect(page.batches).toHaveLength(2);
    page.answerWith(() => Promise.resolve(null));
    page.hide();
    await settle();
    expect(page.batches).toHaveLength(3);
    expect(page.stored()).toEqual([]);
    // No retry timer is left, and twenty events send at once again.
    await vi.advanceTimersByTimeAsync(600_000);
    expect(page.batches).toHaveLength(3);
    for (let i = 0; i < 20; i++) page.tracker.record("page_turn", { method: "key", dir: 1 });
    await settle();
    expect(page.batches).toHaveLength(4);
  });

  it("is posted to one flush at a time", async () => {
    const page = fakePage();
    let release: (v: unknown) => void = () => {};
    page.answerWith(() => new Promise((_, reject) => (release = reject)));
    await page.tracker.init();
    for (let i = 0; i < 60; i++) page.tracker.record("page_turn", { method: "key", dir: 1 });
    page.hide();
    await settle();
    expect(page.batches).toHaveLength(1);
    release("HTTP 500 Internal Server Error");
    await settle();
    expect(page.batches).toHaveLength(1);
  });
});

describe("the book an event names", () => {
  it.each([
    ["", "e3b0c44298fc1c14"],
    ["abc", "ba7816bf8f01cfea"],
  ])("digest of %j: the first 16 hexadecimal digits of its SHA-256", async (text, digest) => {
    expect(await digestLabel(text)).toBe(digest);
  });

  it.each([
    ["urn:uuid:f86268a4-683a-4bba-acf1-f78e8e39e580", true, false],
    ["urn:isbn:9780141439518", true, false],
    ["9780141439518", true, false],
    ["code.google.com.epub-samples.moby-dick-basic", true, false],
    // A publication's own identifier that happens to be an address.
    ["http://www.gutenberg.org/2701", true, false],
    // A PDF (or a DAISY book) names its file.
    ["/home/reader/.local/share/app.brindalvoke/books/My Private Diary.epub", true, true],
    ["file:///home/reader/My Private Diary.pdf", true, true],
    // A book without an identifier is known by its address.
    ["http://192.168.1.20:8000/private/manifest.json", false, true],
    ["epub://localhost/0123456789abcdef0123456789abcdef/", false, true],
  ])("%j (own identifier: %s) leaves as a digest: %s", async (id, own, digest) => {
    expect(leavesAsDigest(id, own)).toBe(digest);
    const page = fakePage();
    await page.tracker.init();
    page.tracker.setBook(id, own);
    page.tracker.record("page_turn", { method: "key", dir: 1 });
    await settle();
    await page.tracker.flush();
    const sent = page.batches[0].events.at(-1)!;
    expect(sent.book).toBe(digest ? label(id) : id);
    expect(JSON.stringify(page.batches)).not.toContain(digest ? "Private" : "\u0000");
  });

  it("keeps events in order while a digest is on its way, each with the book shown when it was recorded", async () => {
    const page = fakePage();
    await page.tracker.init();
    page.tracker.setBook("urn:isbn:1", true);
    page.tracker.record("library_show", { count: 2 });
    page.tracker.setBook("/books/Diary.epub", true);
    page.tracker.record("book_open_ok", { kind: "pdf", ms: 5 });
    page.tracker.setBook("urn:isbn:2", true);
    page.tracker.record("page_turn", { method: "key", dir: 1 });
    await settle();
    await page.tracker.flush();
    const sent = page.batches[0].events;
    expect(sent.map((e) => [e.e, e.book])).toEqual([
      ["app_open", undefined],
      ["library_show", "urn:isbn:1"],
      ["book_open_ok", label("/books/Diary.epub")],
      ["page_turn", "urn:isbn:2"],
    ]);
    expect(Object.keys(sent[2])).toEqual(["e", "t", "book", "kind", "ms"]);
    expect(page.stored()).toEqual([]);
  });
});

describe("platform from the user agent", () => {
  it.each([
    ["Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36", "android"],
    ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15", "ios"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15", "macos"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "other"],
    ["", "other"],
  ])("%j gives %s", (ua, platform) => {
    expect(platformOf(ua)).toBe(platform);
  });
});
