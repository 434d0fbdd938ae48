// Marks written on a full disk: the reader is told they were not saved, the
// page keeps them and reads them back, and writes them once there is room.
// The storage here behaves as the web view's does: it keeps its own copy of
// every text, drops the write to disk silently when the disk is full, and
// takes a text equal to its copy as no change.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeKeptMarks, notSavedText, savedLateText } from "../../../viewer/src/chrome/kept_marks";

const WORDS = { object: "스크랩을", subject: "스크랩이" };
const FULL = "디스크에 빈 공간이 없습니다.";

function webViewStorage() {
  const copy = new Map<string, string>();
  const disk = new Map<string, string>();
  const state = { full: false };
  const storage = {
    getItem: (k: string) => copy.get(k) ?? null,
    setItem: (k: string, v: string) => {
      if (copy.get(k) === v) return;
      copy.set(k, v);
      if (!state.full) disk.set(k, v);
    },
  } as unknown as Storage;
  return { storage, disk, state };
}

function setUp() {
  const web = webViewStorage();
  const said: string[] = [];
  const marks = makeKeptMarks({
    storage: () => web.storage,
    room: () => (web.state.full ? Promise.reject(FULL) : Promise.resolve(null)),
    status: (t) => said.push(t),
    retryMs: 3000,
  });
  return { web, said, marks };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("marks written to the web view's storage", () => {
  it("with room: written, nothing said", async () => {
    const { web, said, marks } = setUp();
    expect(await marks.write("scraps:b", "[1]", WORDS)).toBe(true);
    expect(web.disk.get("scraps:b")).toBe("[1]");
    expect(said).toEqual([]);
  });

  it("on a full disk: told, kept in hand, and written once there is room", async () => {
    const { web, said, marks } = setUp();
    await marks.write("scraps:b", "[1]", WORDS);
    web.state.full = true;
    expect(await marks.write("scraps:b", "[1,2]", WORDS)).toBe(false);
    expect(said).toEqual([notSavedText(WORDS, FULL)]);
    expect(said[0]).toBe("스크랩을 저장하지 못했습니다. 디스크에 빈 공간이 없습니다. 공간이 생기면 저장합니다.");
    expect(marks.read("scraps:b")).toBe("[1,2]");
    expect(web.disk.get("scraps:b")).toBe("[1]");

    // Still full at the next look: nothing written, nothing more said.
    await vi.advanceTimersByTimeAsync(3000);
    expect(web.disk.get("scraps:b")).toBe("[1]");
    expect(said).toHaveLength(1);

    web.state.full = false;
    await vi.advanceTimersByTimeAsync(3000);
    expect(web.disk.get("scraps:b")).toBe("[1,2]");
    expect(said.at(-1)).toBe(savedLateText(WORDS));
    expect(said.at(-1)).toBe("스크랩이 이제 저장됐습니다.");
    expect(marks.waitingKeys()).toEqual([]);
    await vi.advanceTimersByTimeAsync(30000);
    expect(said).toHaveLength(2);
  });

  it("a later change while the disk is full is the one written", async () => {
    const { web, said, marks } = setUp();
    web.state.full = true;
    await marks.write("scraps:b", "[1]", WORDS);
    await marks.write("scraps:b", "[1,2]", WORDS);
    await marks.write("highlights:b", "[3]", { object: "하이라이트를", subject: "하이라이트가" });
    expect(marks.waitingKeys().sort()).toEqual(["highlights:b", "scraps:b"]);
    web.state.full = false;
    await vi.advanceTimersByTimeAsync(3000);
    expect(web.disk.get("scraps:b")).toBe("[1,2]");
    expect(web.disk.get("highlights:b")).toBe("[3]");
    expect(said.slice(-2).sort()).toEqual(["스크랩이 이제 저장됐습니다.", "하이라이트가 이제 저장됐습니다."].sort());
  });

  it("a lost text written again as it was, once there is room, reaches the disk", async () => {
    const { web, marks } = setUp();
    web.state.full = true;
    await marks.write("scraps:b", "[1]", WORDS);
    web.state.full = false;
    // Before the next look, the same text again (a bookmark taken off and put back).
    expect(await marks.write("scraps:b", "[1]", WORDS)).toBe(true);
    expect(web.disk.get("scraps:b")).toBe("[1]");
  });
});
