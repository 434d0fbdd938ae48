import { describe, expect, it } from "vitest";
import {
  estimatedCounts,
  frameScreens,
  pagesPerScreen,
  pageTarget,
  screenOfProgression,
  totalScreens,
} from "../../../viewer/src/pages/counts";
import {
  cacheSignature,
  fillFromStored,
  isCountSetOf,
  layoutSignature,
  layoutVariables,
  lookSignature,
  parseStoredCounts,
  parseStoredHeights,
  screensKey,
  storedCountsText,
  storedHeightsText,
} from "../../../viewer/src/pages/signature";
import { itemOfFrame } from "../../../viewer/src/pages/live_frame";

describe("estimates and total", () => {
  it.each([
    // counts, positions per item, estimates, total
    [[6, 4, 10, null], [3, 2, 5, 4], [6, 4, 10, 8], 28],
    [[null, null], [3, 5], [3, 5], 8],
    [[2, null, null], [4, 1, 0], [2, 1, 1], 4],
    [[null, 7], [10, 2], [35, 7], 42],
    [[], [], [], 1],
  ])("counts %j over positions %j estimate %j, total %i", (counts, positions, estimates, total) => {
    const e = estimatedCounts(counts, positions);
    expect(e).toEqual(estimates);
    expect(totalScreens(e)).toBe(total);
  });
});

describe("pages per screen and screen of a progression", () => {
  it.each([
    [{ scroll: false, continuous: false, fixed: false, columnCount: 2 }, 2],
    [{ scroll: true, continuous: false, fixed: false, columnCount: 2 }, 1],
    [{ scroll: false, continuous: true, fixed: false, columnCount: 2 }, 1],
    [{ scroll: false, continuous: false, fixed: true, columnCount: 2 }, 1],
    [{ scroll: false, continuous: false, fixed: false, columnCount: 1 }, 1],
    [{ scroll: false, continuous: false, fixed: false, columnCount: null }, 1],
  ])("%j gives %i", (shape, n) => expect(pagesPerScreen(shape)).toBe(n));

  it.each([
    [0.5, 1, 0],
    [0, 4, 0],
    [0.49, 4, 1],
    [1, 4, 3],
    [1.7, 4, 3],
    [-2, 4, 0],
    [Number.NaN, 4, 0],
  ])("progression %d of %i screens is screen %i", (p, c, s) => expect(screenOfProgression(p, c)).toBe(s));
});

describe("going to page n", () => {
  // Ten screens in two items of 4 and 6 screens, 4 and 6 positions each.
  const estimates = [4, 6];
  const positions = [4, 6];
  it.each([
    // n, pages per screen, scroll, item, screen, progression, position index
    [1, 1, false, 0, 0, 0, 0],
    [4, 1, false, 0, 3, 1, 3],
    [5, 1, false, 1, 0, 0, 0],
    [10, 1, false, 1, 5, 1, 5],
    [99, 1, false, 1, 5, 1, 5],
    [0, 1, false, 0, 0, 0, 0],
    [7.4, 1, false, 1, 2, 0.4, 2],
    // two columns: page 4 lies on the second screen, page 20 on the last
    [4, 2, false, 0, 1, 1 / 3, 1],
    [20, 2, false, 1, 5, 1, 5],
    // scrolled: the progression is screen / count
    [4, 1, true, 0, 3, 0.75, 3],
  ])("page %d (%i per screen, scroll %s) is item %i screen %i", (n, pps, scroll, item, screen, progression, index) => {
    const t = pageTarget(n, estimates, positions, pps, scroll);
    expect(t).toMatchObject({ item, screen, positionIndex: index });
    expect(t?.progression).toBeCloseTo(progression);
  });

  it("a one-screen item goes to its start, an item without positions to no position", () => {
    expect(pageTarget(2, [1, 1], [1, 0], 1, false)).toEqual({ item: 1, screen: 0, progression: 0, positionIndex: null });
    expect(pageTarget(1, [], [], 1, false)).toBeNull();
  });
});

describe("screens of a laid-out frame", () => {
  const box = { scrollWidth: 0, scrollHeight: 0, scrollLeft: 0, scrollTop: 0, innerWidth: 0, innerHeight: 0 };
  it.each([
    [{ scrollWidth: 3840, innerWidth: 1280, scrollLeft: 2560 }, false, 3, 2],
    [{ scrollWidth: 3850, innerWidth: 1280, scrollLeft: -1280 }, false, 3, 1],
    [{ scrollWidth: 600, innerWidth: 1280 }, false, 1, 0],
    [{ scrollWidth: 1280, innerWidth: 0 }, false, 1, 0],
    [{ scrollHeight: 2100, innerHeight: 700, scrollTop: 1400 }, true, 3, 2],
    [{ scrollHeight: 2101, innerHeight: 700, scrollTop: 701 }, true, 4, 2],
    [{ scrollHeight: 500, innerHeight: 700 }, true, 1, 0],
  ])("%j (scroll %s) has %i screens, on %i", (b, scroll, count, current) => {
    expect(frameScreens({ ...box, ...b }, scroll)).toEqual({ count, current });
  });
});

describe("signatures and the stored counts", () => {
  it("joins the settings and sizes, empty fields for unset values", () => {
    const layout = layoutSignature({ fontSize: 1.2, lineHeight: 1.6, columnCount: 2, scroll: false }, 1280, 800);
    expect(cacheSignature(layout, 610, 728)).toBe("1.2|1.6|2|false|1280|800|610x728");
    expect(layoutSignature({ fontSize: null, scroll: true }, 800, 600)).toBe("|||true|800|600");
  });

  it("adds the frame's layout variables without the colours to the look signature", () => {
    const root = "--USER__fontSize: 100%; --USER__backgroundColor: #121212; --USER__textColor: #E0E0E0; " +
      "--USER__fontFamily: Batang, serif; --USER__view: readium-paged-on;";
    expect(layoutVariables(root)).toBe("--USER__fontSize: 100%; --USER__fontFamily: Batang, serif; --USER__view: readium-paged-on");
    expect(lookSignature("1||2|false|1280|800|1280x715", root)).toBe(
      "1||2|false|1280|800|1280x715|--USER__fontSize: 100%; --USER__fontFamily: Batang, serif; --USER__view: readium-paged-on");
    // A theme leaves the signature as it was; a font family does not.
    expect(layoutVariables("--USER__fontSize: 100%; --USER__linkColor: blue")).toBe(layoutVariables("--USER__fontSize: 100%;"));
    expect(layoutVariables("--USER__fontSize: 100%; --USER__fontFamily: serif")).not.toBe(layoutVariables("--USER__fontSize: 100%"));
    expect(layoutVariables("")).toBe("");
  });

  it("keys a set by the book id and the first 16 characters of the book key", () => {
    expect(screensKey("urn:x", "0123456789abcdef99")).toBe("screens:urn:x:0123456789abcdef");
    expect(screensKey("urn:x", "")).toBe("screens:urn:x:");
  });

  it("recognises the sets of one book only", () => {
    expect(isCountSetOf("screens:urn:a:0123", "urn:a")).toBe(true);
    expect(isCountSetOf("screens:urn:a:", "urn:a")).toBe(true);
    expect(isCountSetOf("screens:urn:a:b:0123", "urn:a")).toBe(false);
    expect(isCountSetOf("screens:urn:ab:0123", "urn:a")).toBe(false);
    expect(isCountSetOf("resume:urn:a", "urn:a")).toBe(false);
  });

  const sig = "1||2|false|1280|800|1280x715";
  it.each([
    [JSON.stringify({ sig, counts: [3, 1, 2] }), [3, 1, 2]],
    [JSON.stringify({ sig, counts: [3, 0, 2] }), null],
    [JSON.stringify({ sig, counts: [3, 1] }), null],
    [JSON.stringify({ sig, counts: [3, 1, "2"] }), null],
    // A count cut short is kept as far as it went.
    [JSON.stringify({ sig, counts: [3, null, null] }), [3, null, null]],
    [JSON.stringify({ sig, counts: [3, 0, null] }), null],
    [JSON.stringify({ sig: sig + "0", counts: [3, 1, 2] }), null],
    [JSON.stringify([sig, [3, 1, 2]]), null],
    ["{not json", null],
    [null, null],
  ])("stored %s gives %j", (text, counts) => {
    expect(parseStoredCounts(text, sig, 3)).toEqual(counts);
  });

  it.each([
    [{ sig: "c", counts: [1], heights: { sig: "h", values: [300, 0, 12.5] } }, [300, 0, 12.5]],
    [{ heights: { sig: "h", values: [300, 0, 12.5] } }, [300, 0, 12.5]],
    [{ heights: { sig: "other", values: [300, 0, 12.5] } }, null],
    [{ heights: { sig: "h", values: [300, 0] } }, null],
    [{ heights: { sig: "h", values: [300, -1, 2] } }, null],
    [{ heights: { sig: "h", values: [300, "0", 2] } }, null],
    [{ heights: [300, 0, 12.5] }, null],
    [{ sig: "c", counts: [1, 2, 3] }, null],
  ])("stored %j gives the heights %j", (entry, heights) => {
    expect(parseStoredHeights(JSON.stringify(entry), "h", 3)).toEqual(heights);
  });

  it("writes counts and heights into one entry, each keeping the other", () => {
    const counts = storedCountsText(sig, [3, 1, 2], null);
    const both = storedHeightsText("h", [10, 20, 30], counts);
    expect(parseStoredCounts(both, sig, 3)).toEqual([3, 1, 2]);
    expect(parseStoredHeights(both, "h", 3)).toEqual([10, 20, 30]);
    const recounted = storedCountsText("new", [4, 4, 4], both);
    expect(parseStoredCounts(recounted, "new", 3)).toEqual([4, 4, 4]);
    expect(parseStoredHeights(recounted, "h", 3)).toEqual([10, 20, 30]);
    // Heights alone, before any count is known, leave no counts to match.
    expect(parseStoredCounts(storedHeightsText("h", [1, 2, 3], "{bad"), sig, 3)).toBeNull();
  });

  it("fills only the missing counts and says whether all are known", () => {
    const counts = [5, null, null];
    expect(fillFromStored(counts, [1, 2, 3])).toBe(true);
    expect(counts).toEqual([5, 2, 3]);
  });

  it("lets a stored count replace one read off a frame still loading, and leaves what the store lacks", () => {
    const counts = [1, 4, null, null];
    const provisional = new Set([0]);
    expect(fillFromStored(counts, [2, 3, null, 7], provisional)).toBe(false);
    expect(counts).toEqual([2, 4, null, 7]);
    expect([...provisional]).toEqual([]);
  });
});

describe("the item a frame shows", () => {
  const order = ["OPS/chapter_001.xhtml", "OPS/chapter_002.xhtml", "Text/a b.xhtml"];
  it.each([
    ["epub://localhost/abc/OPS/chapter_002.xhtml", undefined, 1],
    ["epub://localhost/abc/Text/a%20b.xhtml", undefined, 2],
    ["epub://localhost/abc/XOPS/chapter_002.xhtml", "OPS/chapter_001.xhtml#x", 0],
    [null, "OPS/chapter_002.xhtml", 1],
    ["not a url", "nowhere.xhtml", -1],
  ])("base %s with href %s is item %i", (base, href, item) => {
    expect(itemOfFrame(base, href, order)).toBe(item);
  });
});
