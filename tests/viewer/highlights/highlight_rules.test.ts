// The highlights' rules without a page: reading a stored list (what is
// dropped, how ids are repaired), new records and ids, which record a
// selection means, the panel's filter, order and row texts, and the
// gestures' word, menu placement and long press.
import { describe, expect, it, vi } from "vitest";
import {
  makeRecord,
  matchingIndex,
  newHighlightId,
  paletteColor,
  parseHighlights,
  recordsMatch,
  type HighlightRecord,
} from "../../../viewer/src/highlights/records";
import { cutText, passesFilter, rowLabel, rowTooltip, sortForPanel } from "../../../viewer/src/highlights/list_rules";
import { longPress, menuPlacement, wordAround } from "../../../viewer/src/highlights/gesture_rules";

const rec = (fields: Partial<HighlightRecord>): HighlightRecord =>
  ({ id: "x", href: "a.xhtml", text: "t", progression: 0, color: "#ffe08a", at: 1, ...fields }) as HighlightRecord;

describe("the stored list", () => {
  it.each([null, "", "not json", "{}", '"text"', "42"])("%j reads as no highlights", (stored) => {
    expect(parseHighlights(stored)).toEqual([]);
  });

  it("drops what cannot be a highlight and keeps the rest as stored", () => {
    const stored = JSON.stringify([
      { href: "a.xhtml", text: "kept", at: 5, color: "#a8e6a1", id: "k", extra: { keep: true }, name: "n", position: 3 },
      { href: "a.xhtml", text: "no time", color: "#ffe08a" },
      { href: "a.xhtml", text: "time not finite", at: "5", color: "#ffe08a" },
      { href: "", text: "no href", at: 1, color: "#ffe08a" },
      { href: "a.xhtml", text: "", at: 1, color: "#ffe08a" },
      { href: "a.xhtml", text: "no colour", at: 1 },
      null,
      ["array"],
      { href: "b.xhtml", text: "odd fields", at: 2, color: "blue", cfi: 7, progression: "x", position: null, name: "  " },
    ]);
    const list = parseHighlights(stored);
    expect(list.map((r) => r.text)).toEqual(["kept", "odd fields"]);
    expect(list[0]).toEqual({ href: "a.xhtml", text: "kept", at: 5, color: "#a8e6a1", id: "k", extra: { keep: true }, name: "n", position: 3, progression: 0 });
    expect(list[1]).toEqual({ href: "b.xhtml", text: "odd fields", at: 2, color: "blue", progression: 0, id: "hl-2" });
  });

  it("gives a record without an id hl- and its time, and a repeated id the first free suffix", () => {
    const list = parseHighlights(JSON.stringify([
      { id: "same", href: "a", text: "1", at: 1, color: "c" },
      { id: "same", href: "a", text: "2", at: 2, color: "c" },
      { id: "same-2", href: "a", text: "3", at: 3, color: "c" },
      { id: "same", href: "a", text: "4", at: 4, color: "c" },
      { href: "a", text: "5", at: 9, color: "c" },
      { id: "", href: "a", text: "6", at: 9, color: "c" },
    ]));
    expect(list.map((r) => r.id)).toEqual(["same", "same-3", "same-2", "same-4", "hl-9", "hl-9-2"]);
  });

  it("reads a stored colour outside the palette as the first colour", () => {
    expect([paletteColor("#a9d4ff"), paletteColor("#A9D4FF"), paletteColor(null), paletteColor("red")]).toEqual([
      "#a9d4ff", "#ffe08a", "#ffe08a", "#ffe08a",
    ]);
  });
});

describe("new records", () => {
  it("writes the keys in the page's order, each optional key only with a value", () => {
    const full = makeRecord({ text: "t", href: "a", progression: 0.5, position: 4, cfi: "/4/2,/1:0,/1:1" }, "#f7b1d8", 10, "hl-10-abcd");
    expect(Object.keys(full)).toEqual(["href", "cfi", "text", "progression", "position", "color", "at", "id"]);
    expect(Object.keys(makeRecord({ text: "t", href: "a", progression: 0 }, "#ffe08a", 10, "i"))).toEqual([
      "href", "text", "progression", "color", "at", "id",
    ]);
  });

  it("makes ids of four base-36 digits, padded, drawn again while taken", () => {
    const draws = [0.5, 0.5, 0.123456];
    const random = () => draws.shift()!;
    const first = newHighlightId(7, () => false, () => 0.5);
    expect(first).toBe("hl-7-i000");
    expect(newHighlightId(7, (id) => id === first, random)).toBe(`hl-7-${(0.123456).toString(36).slice(2, 6)}`);
  });
});

describe("which record a selection means", () => {
  it.each([
    [{ href: "b.xhtml" }, { href: "a.xhtml" }, false],
    [{ cfi: "/4/2,/1:0,/1:3" }, { cfi: "/4/2,/1:0,/1:3", text: "other" }, true],
    [{ cfi: "/4/2,/1:0,/1:3" }, { cfi: "/4/2,/1:0,/1:4" }, false],
    [{ cssSelector: "#p1" }, { cssSelector: "#p1" }, true],
    [{ cssSelector: "#p1" }, { cssSelector: "#p2" }, false],
    [{ cssSelector: "#p1", text: "x" }, { cssSelector: "#p1" }, false],
    // Only one side with a path: texts and the text before decide.
    [{ cfi: "/4/2,/1:0,/1:3" }, {}, true],
    [{ before: "" }, {}, true],
    [{ before: "call me " }, {}, false],
  ])("%j against %j: %s", (stored, candidate, same) => {
    expect(recordsMatch(rec(stored), rec(candidate))).toBe(same);
  });

  it("means the first matching record of the resource", () => {
    const list = [rec({ id: "1", href: "b.xhtml" }), rec({ id: "2" }), rec({ id: "3" })];
    expect(matchingIndex(list, { href: "a.xhtml", text: "t" })).toBe(1);
    expect(matchingIndex(list, { href: "a.xhtml", text: "u" })).toBe(-1);
  });
});

describe("the panel list", () => {
  it.each([
    ["", "anything", undefined, true],
    ["WHALE", "the white whale", undefined, true],
    ["  white\n whale ", "the white   whale", undefined, true],
    ["ca l", "Call me", undefined, true], // white space removed on both sides
    ["mob", "the white whale", "Moby", true],
    ["squid", "the white whale", "Moby", false],
  ])("filter %j on %j (named %j): %s", (query, text, name, passes) => {
    expect(passesFilter({ text, name }, query)).toBe(passes);
  });

  it("orders by reading order, then progression, then time, with resources outside the order last", () => {
    const list = [
      rec({ id: "gone", href: "old.xhtml", at: 1 }),
      rec({ id: "b-late", href: "b.xhtml", progression: 0.5, at: 9 }),
      rec({ id: "b-early", href: "b.xhtml", progression: 0.5, at: 2 }),
      rec({ id: "b-start", href: "b.xhtml", progression: 0.1, at: 10 }),
      rec({ id: "a", href: "a.xhtml", progression: 0.9, at: 11 }),
    ];
    expect(sortForPanel(list, ["a.xhtml", "b.xhtml"]).map((r) => r.id)).toEqual(["a", "b-start", "b-early", "b-late", "gone"]);
  });

  it("labels a row with its name, else its text cut to 22 characters", () => {
    const long = "가나다라마바사아자차카타파하 and a long tail of words";
    expect(cutText(long, 22)).toBe(Array.from(long).slice(0, 21).join("") + "…");
    expect(cutText("exactly\ntwenty-two chars", 22)).toBe("exactly twenty-two ch…");
    expect(cutText("twenty-two characters!", 22)).toBe("twenty-two characters!");
    expect(rowLabel({ text: "some  text" })).toBe("some text");
    expect(rowLabel({ text: "some text", name: "mine" })).toBe("mine");
    expect(rowTooltip({ text: "some text" })).toBe("눌러서 별명 붙이기");
    expect(rowTooltip({ text: "x".repeat(100), name: "mine" })).toBe("x".repeat(79) + "… (눌러서 별명 수정)");
  });
});

describe("gestures", () => {
  it.each([
    ["call me Ishmael", 9, "Ishmael"],
    ["call me Ishmael", 15, "Ishmael"], // at the end
    ["call me Ishmael", 7, "me"], // on the blank just after a word
    ["call me Ishmael", 0, "call"],
    ["call  me", 5, null], // between two blanks
    ["\n   \n", 2, null],
    ["", 0, null],
  ])("the word around %j at %i is %j", (text, offset, word) => {
    const at = wordAround(text, offset);
    expect(at ? text.slice(at[0], at[1]) : null).toBe(word);
  });

  const view = { width: 800, height: 600 };
  const menu = { width: 200, height: 40 };
  it.each([
    [{ x: 100, y: 100 }, { left: 100, top: 108 }],
    [{ x: 700, y: 100 }, { left: 500, top: 108 }], // flipped left of the anchor
    [{ x: 100, y: 580 }, { left: 100, top: 532 }], // flipped above
    [{ x: 150, y: 20 }, { left: 150, top: 28 }],
    [{ x: 100, y: 30 }, { left: 100, top: 38 }],
  ])("a menu anchored at %j goes to %j", (anchor, spot) => {
    expect(menuPlacement(anchor, menu, view)).toEqual(spot);
  });

  it("keeps a menu larger than the room inside the window", () => {
    expect(menuPlacement({ x: 50, y: 10 }, { width: 900, height: 700 }, view)).toEqual({ left: 0, top: 0 });
  });

  it("brings up the menu once for a long press within 10 px, and never for one that moved 11 px", () => {
    vi.useFakeTimers();
    try {
      const fired: number[][] = [];
      const press = longPress((x, y) => fired.push([x, y]));
      press.down(10, 10, 0);
      press.move(16, 18); // exactly 10 px
      vi.advanceTimersByTime(600);
      expect(fired).toEqual([[10, 10]]);
      expect(press.up(600)).toEqual({ x: 10, y: 10 }); // the caller sees the menu open and does not open it again

      press.down(10, 10, 1000);
      press.move(21, 10);
      press.move(10, 10);
      vi.advanceTimersByTime(600);
      expect(press.up(1600)).toBeNull();
      expect(fired.length).toBe(1);

      press.down(10, 10, 2000);
      expect(press.up(2300)).toBeNull(); // too short
      vi.advanceTimersByTime(600);
      press.down(10, 10, 3000);
      press.cancel();
      vi.advanceTimersByTime(600);
      expect(fired.length).toBe(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
