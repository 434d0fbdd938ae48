// Pure rules of the audiobook player, the image-sequence viewer and their
// reading order: track rows, stored positions that may be damaged.
import { describe, expect, it } from "vitest";
import { formatDuration, parseAudioPosition, trackLabel } from "../../../viewer/src/media/audio_rules";
import { parseImageIndex } from "../../../viewer/src/media/divina_rules";
import { clampIndex, mediaItems } from "../../../viewer/src/media/reading_order";

describe("track rows", () => {
  it("lists the duration as whole minutes and two-digit seconds, rounded down", () => {
    const cases: Array<[number, string]> = [
      [0, "0:00"],
      [59.99, "0:59"],
      [75.5, "1:15"],
      [3599.9, "59:59"],
      [3723.5, "62:03"],
    ];
    for (const [seconds, text] of cases) expect(formatDuration(seconds), String(seconds)).toBe(text);
  });

  it("shows the title, else the href, with the duration only when there is one", () => {
    expect(trackLabel({ href: "a/1.wav", title: "Chapter one", duration: 75.5 })).toBe("Chapter one (1:15)");
    expect(trackLabel({ href: "a/1.wav", title: null, duration: 3599.9 })).toBe("a/1.wav (59:59)");
    expect(trackLabel({ href: "a/1.wav", title: "Chapter one", duration: null })).toBe("Chapter one");
  });

  it("reads the reading order with addresses resolved against the manifest's", () => {
    const manifest = {
      readingOrder: [
        { href: "audio/1.wav", type: "audio/wav", title: "One", duration: 12.5 },
        { href: "audio/two.wav", type: "audio/wav", title: "", duration: "12" },
        { type: "audio/wav" },
        { href: "../up.wav", duration: -1 },
      ],
    };
    expect(mediaItems(manifest, "epub://localhost/0123/manifest.json")).toEqual([
      { href: "audio/1.wav", url: "epub://localhost/0123/audio/1.wav", title: "One", duration: 12.5 },
      { href: "audio/two.wav", url: "epub://localhost/0123/audio/two.wav", title: null, duration: null },
      { href: "../up.wav", url: "epub://localhost/up.wav", title: null, duration: null },
    ]);
    expect(mediaItems({ readingOrder: "x" }, "http://h/m.json")).toEqual([]);
    expect(mediaItems(null, "http://h/m.json")).toEqual([]);
  });
});

describe("stored positions", () => {
  it("falls back to the start of the first track for anything unreadable", () => {
    const cases: Array<[string | null, { i: number; t: number }]> = [
      [null, { i: 0, t: 0 }],
      ['{"i":2,"t":31.5}', { i: 2, t: 31.5 }],
      ["not json", { i: 0, t: 0 }],
      ["null", { i: 0, t: 0 }],
      ["[1,2]", { i: 0, t: 0 }],
      ['{"i":"2","t":"3"}', { i: 0, t: 0 }],
      ['{"i":-1,"t":-5}', { i: 0, t: 0 }],
      ['{"i":1.7,"t":4}', { i: 1, t: 4 }],
      ['{"i":3}', { i: 3, t: 0 }],
    ];
    for (const [text, position] of cases) expect(parseAudioPosition(text), String(text)).toEqual(position);
  });

  it("reads the image index, 0 when missing or not a number", () => {
    const cases: Array<[string | null, number]> = [[null, 0], ["", 0], ["2", 2], [" 7 ", 7], ["x", 0], ["NaN", 0], ["2.9", 2]];
    for (const [text, index] of cases) expect(parseImageIndex(text), String(text)).toBe(index);
  });

  it("clamps an index to the reading order", () => {
    expect([clampIndex(-3, 3), clampIndex(1, 3), clampIndex(9, 3), clampIndex(Number.NaN, 3), clampIndex(2, 0)]).toEqual([0, 1, 2, 0, 0]);
  });
});
