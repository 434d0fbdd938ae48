// Pure rules of the audiobook player, the image-sequence viewer and their
// reading order: track rows, stored positions that may be damaged.
import { describe, expect, it } from "vitest";
import {
  formatDuration,
  hasStuck,
  parseAudioPosition,
  reopenPlace,
  STUCK_AFTER_MS,
  trackLabel,
  watchMoves,
  type MoveWatch,
  type PlayLook,
} from "../../../viewer/src/media/audio_rules";
import { streamAddress } from "../../../viewer/src/media/track_source";
import { parseImageIndex } from "../../../viewer/src/media/divina_rules";
import { svgPageSize } from "../../../viewer/src/book/svg_size";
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
      { href: "audio/1.wav", url: "epub://localhost/0123/audio/1.wav", title: "One", type: "audio/wav", duration: 12.5 },
      { href: "audio/two.wav", url: "epub://localhost/0123/audio/two.wav", title: null, type: "audio/wav", duration: null },
      { href: "../up.wav", url: "epub://localhost/up.wav", title: null, type: null, duration: null },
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

  it("an SVG page's size comes from its root's width, height and viewBox", () => {
    // [width, height, viewBox, size]
    const cases: Array<[string | null, string | null, string | null, { width: number; height: number } | null]> = [
      ["400", "600", null, { width: 400, height: 600 }],
      ["400px", "6in", "0 0 1 1", { width: 400, height: 576 }],
      ["300pt", null, "0 0 100 200", { width: 400, height: 800 }],
      [null, "50mm", "0,0,100,50", { width: 377.95, height: 188.98 }],
      ["100%", "100%", "0 0 1200 1800", { width: 1200, height: 1800 }],
      [null, null, "0 0 -5 10", null],
      ["auto", null, null, null],
      ["0", "600", null, null],
    ];
    for (const [w, h, vb, size] of cases) {
      const got = svgPageSize(w, h, vb);
      const rounded = got && { width: Math.round(got.width * 100) / 100, height: Math.round(got.height * 100) / 100 };
      expect(rounded, JSON.stringify([w, h, vb])).toEqual(size);
    }
  });

  it("a place within a second of the last track's end reopens at the start of the book", () => {
    // [place, tracks, last track's seconds (null: not known yet), where it reopens]
    const cases: Array<[{ i: number; t: number }, number, number | null, { i: number; t: number }]> = [
      [{ i: 2, t: 600 }, 3, 600, { i: 0, t: 0 }],
      [{ i: 2, t: 599.2 }, 3, 600, { i: 0, t: 0 }],
      [{ i: 2, t: 598.9 }, 3, 600, { i: 2, t: 598.9 }],
      [{ i: 1, t: 600 }, 3, 600, { i: 1, t: 600 }], // not the last track
      [{ i: 2, t: 600 }, 3, null, { i: 2, t: 600 }], // its length not known yet
      [{ i: 0, t: 0.5 }, 1, 1.2, { i: 0, t: 0 }],
      [{ i: 0, t: 0 }, 1, 0.5, { i: 0, t: 0 }],
      [{ i: 0, t: 3 }, 0, 10, { i: 0, t: 3 }],
    ];
    for (const [place, count, last, expected] of cases) expect(reopenPlace(place, count, last), JSON.stringify([place, count, last])).toEqual(expected);
  });

  it("reads the image index, 0 when missing or not a number", () => {
    const cases: Array<[string | null, number]> = [[null, 0], ["", 0], ["2", 2], [" 7 ", 7], ["x", 0], ["NaN", 0], ["2.9", 2]];
    for (const [text, index] of cases) expect(parseImageIndex(text), String(text)).toBe(index);
  });

  it("clamps an index to the reading order", () => {
    expect([clampIndex(-3, 3), clampIndex(1, 3), clampIndex(9, 3), clampIndex(Number.NaN, 3), clampIndex(2, 0)]).toEqual([0, 1, 2, 0, 0]);
  });
});

describe("a playing track that does not move", () => {
  const playing: PlayLook = { paused: false, ended: false, seeking: false, time: 0.064, duration: 240, buffered: [[0, 240]] };
  // Looks once a second from t = 0 and answers whether the player reopens the track by the last look.
  const stuckAfter = (looks: PlayLook[]) => {
    let watch: MoveWatch | null = null;
    let stuck = false;
    looks.forEach((look, i) => {
      watch = watchMoves(watch, look, i * 1000);
      stuck = hasStuck(watch, i * 1000);
    });
    return stuck;
  };
  const standing = (look: PlayLook, n = STUCK_AFTER_MS / 1000 + 1) => Array.from({ length: n }, () => look);

  it("is reopened once it stood for the limit with the whole track at hand, whether the element says playing or waiting", () => {
    // As seen on a busy machine: "playing", then "waiting" with the whole track buffered, and no request more.
    expect(stuckAfter(standing(playing))).toBe(true);
    expect(stuckAfter(standing(playing, STUCK_AFTER_MS / 1000))).toBe(false);
    // Near the end of a track, what is left counts as at hand.
    expect(stuckAfter(standing({ ...playing, time: 238, buffered: [[200, 240]] }))).toBe(true);
    // Unknown length: five seconds ahead are enough.
    expect(stuckAfter(standing({ ...playing, duration: NaN, buffered: [[0, 6]] }))).toBe(true);
  });

  it("is left alone while it moves, or while it is not meant to move", () => {
    const cases: Array<[string, PlayLook[]]> = [
      ["moving", Array.from({ length: 12 }, (_, i) => ({ ...playing, time: 0.064 + i * 0.9 }))],
      ["paused", standing({ ...playing, paused: true })],
      ["ended", standing({ ...playing, ended: true })],
      ["seeking", standing({ ...playing, seeking: true })],
      // A slow stream: the element waits for bytes that have not come.
      ["short of bytes", standing({ ...playing, time: 30, buffered: [[0, 31]] })],
      ["nothing buffered", standing({ ...playing, buffered: [] })],
      ["its place outside what is buffered", standing({ ...playing, time: 100, buffered: [[0, 50], [150, 240]] })],
      // A pause in the middle starts the count again.
      ["paused a while", [...standing(playing, 4), { ...playing, paused: true }, ...standing(playing, 4)]],
    ];
    for (const [name, looks] of cases) expect(stuckAfter(looks), name).toBe(false);
  });
});

describe("track addresses", () => {
  it("tracks under the publication's own base play from the loopback base; others as they are", () => {
    const pub = "epub://localhost/tok/";
    const loop = "http://127.0.0.1:4000/abc/";
    const cases: Array<[string, string | null, string]> = [
      ["epub://localhost/tok/audio/1.mp3", loop, "http://127.0.0.1:4000/abc/audio/1.mp3"],
      ["epub://localhost/tok/audio/%EC%B2%AB.mp3", loop, "http://127.0.0.1:4000/abc/audio/%EC%B2%AB.mp3"],
      ["epub://localhost/tok/audio/1.mp3", null, "epub://localhost/tok/audio/1.mp3"],
      ["https://cdn.example/1.mp3", loop, "https://cdn.example/1.mp3"],
      ["epub://localhost/other/1.mp3", loop, "epub://localhost/other/1.mp3"],
    ];
    for (const [url, base, expected] of cases) expect(streamAddress(url, pub, base), url).toBe(expected);
  });
});
