// Window-free rules of the PDF view: how a file is read, search, the stored
// annotation list, zoom input, the outline, page memory and the stream polyfill.
import { describe, expect, it, vi } from "vitest";
import { contentRangeStart, contentRangeTotal, documentAddress, loadPlan, rangeHeader, RANGE_MIN_BYTES } from "../../../viewer/src/pdf/range_plan";
import { endsWholeJpeg } from "../../../viewer/src/pdf/jpeg_decoder_polyfill";
import { pageText, searchTexts, SEARCH_LIMIT } from "../../../viewer/src/pdf/search";
import { groupByPage, parseStoredList, storedForm, unchangedSince } from "../../../viewer/src/pdf/annotation_list";
import { placeAsStored } from "../../../viewer/src/pdf/restore_place";
import { FIRST_PAGE_WAIT_MS, pagesLaidOut } from "../../../viewer/src/pdf/first_page";
import { parseZoomInput, zoomPercent } from "../../../viewer/src/pdf/zoom_rules";
import { outlineToToc, UNTITLED } from "../../../viewer/src/pdf/outline";
import { clampPage } from "../../../viewer/src/pdf/page_memory";
import { followParams, PARAM, START_PARAMS } from "../../../viewer/src/pdf/annot_tools";
import { installStreamIterator } from "../../../viewer/src/pdf/stream_polyfill";

describe("reading plan", () => {
  it.each([
    [206, "bytes 0-0/1000", { kind: "whole" }],
    [206, `bytes 0-0/${RANGE_MIN_BYTES - 1}`, { kind: "whole" }],
    [206, `bytes 0-0/${RANGE_MIN_BYTES}`, { kind: "ranges", length: RANGE_MIN_BYTES }],
    // Tens of megabytes are never read whole: the file would hold up the window while it crosses.
    [206, "bytes 0-0/4000000", { kind: "ranges", length: 4_000_000 }],
    [206, "bytes 0-0/65200919", { kind: "ranges", length: 65_200_919 }],
    [200, `bytes 0-0/${RANGE_MIN_BYTES * 2}`, { kind: "plain" }],
    [206, null, { kind: "plain" }],
    [206, "bytes 0-0/*", { kind: "plain" }],
  ])("status %i with %s", (status, header, plan) => {
    expect(loadPlan(status, header)).toEqual(plan);
  });
  it("asks pdf.js's half-open ranges as inclusive byte ranges", () => {
    expect(rangeHeader(65536, 131072)).toBe("bytes=65536-131071");
    expect(contentRangeTotal("bytes 0-0/ 42 ")).toBe(42);
  });
  it.each([
    ["bytes 1000-1999/2000", 1000],
    ["bytes 0-0/1", 0],
    ["Bytes 7-9/10", 7],
    ["bytes */2000", null],
    ["bytes 5/10", null],
    [null, null],
  ])("the first byte of %s is %s", (header, first) => {
    expect(contentRangeStart(header)).toBe(first);
  });
  it("resolves the first reading-order item, else publication.pdf", () => {
    const base = "epub://localhost/abc/manifest.json";
    expect(documentAddress({ readingOrder: [{ href: "a%20b.pdf" }] }, base)).toBe("epub://localhost/abc/a%20b.pdf");
    expect(documentAddress({ readingOrder: [] }, base)).toBe("epub://localhost/abc/publication.pdf");
    expect(documentAddress(null, base)).toBe("epub://localhost/abc/publication.pdf");
  });
});

describe("search", () => {
  it("joins items with single blanks", () => {
    expect(pageText([{ str: "a\n b" }, { str: "c" }, { type: "x" }])).toBe("a b c");
  });
  it("matches literally and case-insensitively with 30 characters around", () => {
    const text = "x".repeat(40) + "Find [it]. here" + "y".repeat(40);
    const hits = searchTexts(["nothing", text], " FIND [IT]. ");
    expect(hits).toEqual([{ page: 2, snippet: "x".repeat(30) + "Find [it]." + " here" + "y".repeat(25) }]);
    expect(searchTexts([text], "f.nd")).toEqual([]);
    expect(searchTexts([text], "   ")).toEqual([]);
  });
  it("stops at the limit and never overlaps matches", () => {
    expect(searchTexts(["word ".repeat(150)], "word")).toHaveLength(SEARCH_LIMIT);
    expect(searchTexts(["aaaa"], "aa")).toHaveLength(2);
  });
});

describe("stored annotation list", () => {
  it("drops the session keys and writes typed arrays as plain arrays", () => {
    const el = storedForm({
      id: "x", isCopy: true, isClone: true, popupRef: "", structTreeParentId: null,
      annotationType: 15, pageIndex: 0, rect: new Float32Array([1, 2]),
      paths: { lines: [new Float32Array([NaN, 0.5])], points: [new Float64Array([3])] },
    });
    expect(el).toEqual({ annotationType: 15, pageIndex: 0, rect: [1, 2], paths: { lines: [[NaN, 0.5]], points: [[3]] } });
    expect(JSON.stringify(el.paths)).toBe('{"lines":[[null,0.5]],"points":[[3]]}');
  });
  it("keeps objects, refuses what is not an array and groups by whole page index", () => {
    expect(parseStoredList('{"a":1}')).toEqual({ error: "not a JSON array" });
    expect("error" in (parseStoredList("[oops") as object)).toBe(true);
    const list = parseStoredList('[{"pageIndex":1,"id":"z"}, 3, null, [1], {"pageIndex":-1}, {"pageIndex":1.5}, {"pageIndex":0}]');
    expect(list).toEqual([{ pageIndex: 1 }, { pageIndex: -1 }, { pageIndex: 1.5 }, { pageIndex: 0 }]);
    expect([...groupByPage(list as never).entries()]).toEqual([[1, [{ pageIndex: 1 }]], [0, [{ pageIndex: 0 }]]]);
  });

  it("an annotation serialised again is unchanged within a hundredth of a point, its image's session keys aside", () => {
    const ink = { annotationType: 15, pageIndex: 0, rect: [178.7768987, 382.869, 288.2, 400.8], paths: { lines: [[null, 1.5]] }, color: [34, 34, 34] };
    const stamp = { annotationType: 13, pageIndex: 0, rect: [1, 2, 3, 4], bitmapId: "image_a", bitmapUrl: "data:a" };
    const cases: Array<[string, unknown, unknown, boolean]> = [
      ["the same", ink, structuredClone(ink), true],
      ["float noise", ink, { ...ink, rect: [178.7768805, 382.8692311, 288.2, 400.8] }, true],
      ["moved a point", ink, { ...ink, rect: [179.7768987, 382.869, 289.2, 400.8] }, false],
      ["another colour", ink, { ...ink, color: [0, 0, 0] }, false],
      ["a key more", ink, { ...ink, opacity: 1 }, false],
      ["a gap in a stroke", ink, { ...ink, paths: { lines: [[0, 1.5]] } }, false],
      ["a longer stroke", ink, { ...ink, paths: { lines: [[null, 1.5, 2]] } }, false],
      ["a new image id", stamp, { ...stamp, bitmapId: "image_b", bitmapUrl: "data:b" }, true],
      ["an image moved", stamp, { ...stamp, bitmapId: "image_b", rect: [2, 2, 4, 4] }, false],
    ];
    for (const [what, stored, now, same] of cases) expect(unchangedSince(stored, now), what).toBe(same);
  });

  it("a rebuilt editor is moved so that it would be saved where it was stored, whatever the page's turn", () => {
    // A stand-in for pdf.js's arithmetic: the rectangle follows the corner by
    // a scaled, turned map, and reads 10 points off, as a typed note did.
    const turns: Array<(x: number, y: number) => number[]> = [
      (x, y) => [x * 612, 792 - y * 792 - 30 + 10, x * 612 + 50, 792 - y * 792 + 10],
      (x, y) => [y * 792 + 10, x * 612 - 30, y * 792 + 60, x * 612],
    ];
    for (const [i, rectAt] of turns.entries()) {
      const editor = { mode: 3, x: 0.4, y: 0.3, serialize: () => null, getPDFRect: () => rectAt(editor.x, editor.y), fixAndSetPosition: () => {} };
      const stored = rectAt(0.25, 0.6);
      placeAsStored(editor, stored);
      const now = editor.getPDFRect();
      expect(Math.abs(now[0] - stored[0]) + Math.abs(now[1] - stored[1]), `turn ${i}`).toBeLessThan(1e-6);
    }
    const untouched = { mode: 15, x: 0.1, y: 0.2, serialize: () => null, getPDFRect: () => [61.2, 633.6, 70, 640] };
    placeAsStored(untouched, [61.2, 633.6, 70, 640]);
    placeAsStored(untouched, "not a rectangle");
    expect([untouched.x, untouched.y]).toEqual([0.1, 0.2]);
  });
});

describe("zoom field and tool parameters", () => {
  it.each([["150", 150], ["1 5 0 %", 150], ["25", 25], ["500", 500], ["600", null], ["24", null], ["abc", null], ["", null], ["1.2.3", null]])(
    "%s", (text, value) => expect(parseZoomInput(text)).toBe(value));
  it("shows the scale as a percentage of page fit", () => {
    expect(zoomPercent(1.5, 1)).toBe(150);
    expect(zoomPercent(0.8333, 0.8333)).toBe(100);
  });
  it("follows pdf.js's reported parameters, opacity above 1 as a percentage", () => {
    const p = followParams(START_PARAMS, [[PARAM.INK_OPACITY, 40], [PARAM.INK_THICKNESS, 7], [PARAM.FREETEXT_COLOR, "#ff0000"], [99, 1]]);
    expect(p).toMatchObject({ inkOpacity: 0.4, inkThickness: 7, textColor: "#ff0000", highlightColor: "#ffe08a" });
    expect(followParams(START_PARAMS, [[PARAM.INK_OPACITY, 0.5]]).inkOpacity).toBe(0.5);
  });
});

describe("outline", () => {
  it("resolves named and explicit destinations, untitled items and failures", async () => {
    const ref = { num: 7, gen: 0 };
    const doc = {
      getDestination: async (name: string) => (name === "second" ? [ref, { name: "Fit" }] : null),
      getPageIndex: async (r: unknown) => (r === ref ? 1 : Promise.reject(new Error("bad ref"))),
    };
    const toc = await outlineToToc([
      { title: "One", dest: [{ num: 1, gen: 0 }], items: [{ title: "", dest: "second" }] },
      { title: "Gone", dest: "missing" },
      { title: "Index", dest: [4] },
    ], {
      ...doc,
      getPageIndex: async (r: unknown) => (r === ref ? 1 : Promise.reject(new Error("bad ref"))),
    });
    expect(toc).toEqual([
      { title: "One", page: 1, children: [{ title: UNTITLED, page: 2 }] },
      { title: "Gone", page: 1 },
      { title: "Index", page: 5 },
    ]);
  });
});

describe("page numbers and streams", () => {
  it.each([[0, 1], [2.6, 3], [99, 10], [NaN, 1], [-3, 1]])("page %s of 10 is %s", (n, page) => expect(clampPage(n, 10)).toBe(page));
  it("iterates a stream that lacks async iteration, and cancels it when left early", async () => {
    let cancelled = false;
    class Stream {
      private i = 0;
      getReader() {
        return {
          read: async () => (this.i < 3 ? { done: false, value: this.i++ } : { done: true, value: undefined }),
          cancel: async () => void (cancelled = true),
          releaseLock: () => {},
        };
      }
    }
    installStreamIterator(Stream.prototype as never);
    const seen: number[] = [];
    for await (const v of new Stream() as unknown as AsyncIterable<number>) seen.push(v);
    expect(seen).toEqual([0, 1, 2]);
    for await (const v of new Stream() as unknown as AsyncIterable<number>) if (v === 0) break;
    expect(cancelled).toBe(true);
  });
});

describe("waiting for the pages", () => {
  it("ends with the pages laid out, with the first page's own error, or after the time limit", async () => {
    vi.useFakeTimers();
    try {
      const never = new Promise<void>(() => {});
      await expect(pagesLaidOut(Promise.resolve(), never)).resolves.toBeUndefined();
      await expect(pagesLaidOut(never, Promise.reject(new Error("Pages tree contains circular reference.")))).rejects.toThrow(
        "pdf first page: Pages tree contains circular reference.",
      );
      const waiting = pagesLaidOut(never, never);
      const failed = expect(waiting).rejects.toThrow(`within ${FIRST_PAGE_WAIT_MS} ms`);
      await vi.advanceTimersByTimeAsync(FIRST_PAGE_WAIT_MS);
      await failed;
    } finally {
      vi.useRealTimers();
    }
  });
});


describe("JPEG data the browser's decoder is given", () => {
  const jpeg = (...tail: number[]) => new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0x12, 0x34, ...tail]);
  it.each([
    ["ends with its end-of-image marker", jpeg(0xff, 0xd9), true],
    ["has padding after the marker", jpeg(0xff, 0xd9, 0x0d, 0x0a, 0x00, 0x20), true],
    ["is cut short", jpeg(0x56, 0x78), false],
    ["ends with half a marker", jpeg(0xd9), false],
    ["is empty", new Uint8Array(0), false],
  ])("data that %s: %s", (_what, data, whole) => {
    expect(endsWholeJpeg(data)).toBe(whole);
  });
});
