import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  applyAnchorWith,
  parseAnchor,
  resolveAnchor,
  splitAddress,
  type AnchorReader,
} from "../../../viewer/src/startup/anchors";
import type { LocatorLike } from "../../../viewer/src/book/locator_like";

describe("parseAnchor", () => {
  it.each([
    ["", null],
    ["0", null],
    ["000", null],
    ["12", { kind: "position", position: 12 }],
    ["007", { kind: "position", position: 7 }],
    ["ch1.xhtml", { kind: "href", path: "ch1.xhtml" }],
    ["ch1.xhtml#", { kind: "href", path: "ch1.xhtml" }],
    ["ch1.xhtml#p3", { kind: "href", path: "ch1.xhtml", fragment: "p3" }],
    ["ch1.xhtml#a#b", { kind: "href", path: "ch1.xhtml", fragment: "a#b" }],
    ["#p3", null],
    ["12a", { kind: "href", path: "12a" }],
    ["-3", { kind: "href", path: "-3" }],
  ])("%j", (text, expected) => {
    expect(parseAnchor(text)).toEqual(expected);
  });
});

describe("splitAddress", () => {
  it.each([
    ["https://h/m.json", { url: "https://h/m.json", anchor: null }],
    ["https://h/m.json#", { url: "https://h/m.json", anchor: null }],
    ["https://h/m.json#5", { url: "https://h/m.json", anchor: { kind: "position", position: 5 } }],
    [
      "https://h/m.json#text/c.xhtml#sec-2",
      { url: "https://h/m.json", anchor: { kind: "href", path: "text/c.xhtml", fragment: "sec-2" } },
    ],
  ])("%s", (text, expected) => {
    expect(splitAddress(text)).toEqual(expected);
  });
});

const pos = (href: string, position: number): LocatorLike => ({
  href,
  type: "application/xhtml+xml",
  locations: { progression: 0, position },
});

describe("resolveAnchor", () => {
  const positions = [pos("a.xhtml", 1), pos("a.xhtml", 2), pos("b.xhtml", 3)];
  const order = ["OEBPS/intro.xhtml", "OEBPS/text/ch1.xhtml", "ch1.xhtml", "OEBPS/ch2.xhtml"];

  it.each([
    [1, 0],
    [2, 1],
    [12, 2],
    [1e21, 2],
    [2.4, 1],
    [2.6, 2],
  ])("position %d takes entry %d, clamped to the last", (position, index) => {
    expect(resolveAnchor({ kind: "position", position }, positions, [])).toBe(positions[index]);
  });

  it("position with an empty positions list gives none", () => {
    expect(resolveAnchor({ kind: "position", position: 1 }, [], order)).toBeNull();
  });

  it.each([
    ["./ch1.xhtml", "ch1.xhtml"],
    ["/ch1.xhtml", "ch1.xhtml"],
    ["ch2.xhtml", "OEBPS/ch2.xhtml"],
    ["./ch2.xhtml", "OEBPS/ch2.xhtml"],
    ["text/ch1.xhtml", "OEBPS/text/ch1.xhtml"],
    ["OEBPS/intro.xhtml", "OEBPS/intro.xhtml"],
    ["missing.xhtml", "missing.xhtml"],
    ["./", "./"],
    ["/", "/"],
    ["2.xhtml", "2.xhtml"],
  ])("href %s finds %s", (path, href) => {
    const loc = resolveAnchor({ kind: "href", path }, positions, order);
    expect(loc).toEqual({ href, type: "application/xhtml+xml", locations: { progression: 0 } });
  });

  it("an href target carries its fragment as its only fragment", () => {
    const loc = resolveAnchor({ kind: "href", path: "./ch2.xhtml", fragment: "note-4" }, positions, order);
    expect(loc).toEqual({
      href: "OEBPS/ch2.xhtml",
      type: "application/xhtml+xml",
      locations: { progression: 0, fragments: ["note-4"] },
    });
  });

  it("a fragment in a reading-order href moves out of the href", () => {
    const loc = resolveAnchor({ kind: "href", path: "x.xhtml" }, positions, ["OPS/x.xhtml#top"]);
    expect(loc).toEqual({ href: "x.xhtml", type: "application/xhtml+xml", locations: { progression: 0 } });
    const loc2 = resolveAnchor({ kind: "href", path: "OPS/x.xhtml#top" }, positions, []);
    expect(loc2?.href).toBe("OPS/x.xhtml");
    expect(loc2?.locations?.fragments).toEqual(["top"]);
  });
});

describe("applyAnchorWith", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  function fakeReader(current: () => LocatorLike | null, positions = [pos("a.xhtml", 1), pos("b.xhtml", 10)]) {
    const goTo = vi.fn();
    const reader: AnchorReader = { positions: () => positions, readingOrder: () => ["a.xhtml", "b.xhtml"], goTo, currentLocator: current };
    return { reader, goTo };
  }

  it("retries every 700 ms until it runs out: nine go-to calls over 5.6 s", () => {
    const { reader, goTo } = fakeReader(() => null);
    applyAnchorWith(reader, { kind: "position", position: 2 });
    expect(goTo).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(699);
    expect(goTo).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(goTo).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(700 * 20);
    expect(goTo).toHaveBeenCalledTimes(9);
    expect(goTo).toHaveBeenLastCalledWith(pos("b.xhtml", 10));
  });

  it("stops once the reader shows the href without positions", () => {
    let current: LocatorLike | null = null;
    const { reader, goTo } = fakeReader(() => current);
    applyAnchorWith(reader, { kind: "href", path: "b.xhtml", fragment: "x" });
    current = { href: "b.xhtml", locations: { progression: 0.5 } };
    vi.advanceTimersByTime(10_000);
    expect(goTo).toHaveBeenCalledTimes(1);
  });

  it.each([
    [12, 1],
    [9, 1],
    [7, 2],
  ])("with positions it arrives only within 2 (reader at %d → %d calls)", (at, calls) => {
    let current: LocatorLike | null = pos("b.xhtml", at);
    const { reader, goTo } = fakeReader(() => current);
    applyAnchorWith(reader, { kind: "position", position: 2 });
    vi.advanceTimersByTime(700);
    current = pos("b.xhtml", 10);
    vi.advanceTimersByTime(10_000);
    expect(goTo).toHaveBeenCalledTimes(calls);
  });

  it("an unresolvable anchor warns and never goes anywhere", () => {
    const { reader, goTo } = fakeReader(() => null, []);
    applyAnchorWith(reader, { kind: "position", position: 3 });
    vi.advanceTimersByTime(10_000);
    expect(goTo).not.toHaveBeenCalled();
    expect(console.warn).toHaveBeenCalledWith("딥링크 앵커를 위치로 바꾸지 못했다:", { kind: "position", position: 3 });
  });

  it("a go-to that throws or rejects does not stop the retries", () => {
    const { reader, goTo } = fakeReader(() => null);
    goTo.mockImplementationOnce(() => {
      throw new Error("busy");
    });
    goTo.mockImplementationOnce(() => Promise.reject(new Error("busy")));
    applyAnchorWith(reader, { kind: "position", position: 1 }, 2);
    vi.advanceTimersByTime(5_000);
    expect(goTo).toHaveBeenCalledTimes(3);
  });
});
