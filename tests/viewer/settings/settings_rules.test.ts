// The view settings' window-free rules: font size steps and their label, the
// look a new navigator starts with, and the serial queue's order, batches
// and failures.
import { describe, expect, it } from "vitest";
import { fontSizeLabel, steppedFontSize } from "../../../viewer/src/settings/font_size";
import { fontStack, keptPreferences } from "../../../viewer/src/settings/look";
import { serialQueue, type BatchEnd } from "../../../viewer/src/settings/serial_queue";

describe("font size steps", () => {
  it.each([
    [1, 1, 1.1, "110%"],
    [undefined, 1, 1.1, "110%"],
    [1.3, -1, 1.2, "120%"],
    [0.7, -1, 0.7, "70%"],
    [0.75, -1, 0.7, "70%"],
    [4, 1, 4, "400%"],
    [3.95, 1, 4, "400%"],
    [1.2, 1, 1.3, "130%"],
  ] as const)("%s stepped by %s gives %s, shown as %s", (from, dir, size, label) => {
    const next = steppedFontSize(from, dir);
    expect(next).toBe(size);
    expect(fontSizeLabel(next)).toBe(label);
  });

  it("adds up over many steps without drifting off the tenths", () => {
    let size = 1;
    for (let i = 0; i < 7; i++) size = steppedFontSize(size, 1);
    expect(size).toBe(1.7);
    for (let i = 0; i < 40; i++) size = steppedFontSize(size, -1);
    expect(size).toBe(0.7);
  });
});

describe("the look a new navigator starts with", () => {
  it.each([
    [{ theme: "light", fontFamily: "", lineHeight: "" }, {}],
    [{ theme: "sepia", fontFamily: "", lineHeight: "" }, { backgroundColor: "#FAF4E8", textColor: "#5B4636" }],
    [{ theme: "dark", fontFamily: "Batang, serif", lineHeight: "1.6" },
      { backgroundColor: "#121212", textColor: "#E0E0E0", linkColor: "#8AB4F8", visitedColor: "#C58AF9", fontFamily: "Batang, 'Noto Serif CJK KR', serif", lineHeight: 1.6 }],
    [{ theme: "light", fontFamily: "", lineHeight: "2" }, { lineHeight: 2 }],
  ] as const)("%j starts with %j", (look, prefs) => {
    expect(keptPreferences({ ...look })).toEqual(prefs);
  });
});

describe("the Korean faces after a chosen family", () => {
  it.each([
    ["Batang, serif", "Batang, 'Noto Serif CJK KR', serif"],
    ["'Malgun Gothic', sans-serif", "'Malgun Gothic', 'Noto Sans CJK KR', sans-serif"],
    ["Batang, 'Noto Serif CJK KR', serif", "Batang, 'Noto Serif CJK KR', serif"],
    ["Georgia", "Georgia"],
    ["monospace", "monospace"],
  ])("%s becomes %s", (value, stack) => {
    expect(fontStack(value)).toBe(stack);
  });
});

const tick = () => new Promise<void>((r) => setTimeout(r, 0));

function recorder() {
  const log: string[] = [];
  const ends: BatchEnd<number>[] = [];
  let begun = 0;
  const q = serialQueue<number>({
    begin: () => ++begun,
    failed: (e) => log.push(`failed ${String(e)}`),
    end: (b) => {
      ends.push(b);
      log.push(`end ${b.memo}`);
    },
  });
  const task = (name: string, ms: number, fail = false) => async () => {
    log.push(`start ${name}`);
    await new Promise((r) => setTimeout(r, ms));
    log.push(`done ${name}`);
    if (fail) throw name;
  };
  return { q, log, ends, task };
}

describe("serial relayout queue", () => {
  it("runs tasks one at a time in the order queued, a slow one first", async () => {
    const { q, log, task } = recorder();
    const all = [q.queue(task("a", 30)), q.queue(task("b", 0)), q.queue(task("c", 5))];
    expect(q.pending()).toBe(3);
    await Promise.all(all);
    expect(log).toEqual(["start a", "done a", "start b", "done b", "start c", "done c", "end 1"]);
    expect(q.pending()).toBe(0);
  });

  it("takes the place once per batch, and a new batch takes it again", async () => {
    const { q, ends, task } = recorder();
    q.queue(task("a", 5));
    q.queue(task("b", 5), { relayout: false });
    await q.idle();
    q.queue(task("c", 0));
    await q.idle();
    expect(ends).toEqual([{ memo: 1, skip: true }, { memo: 2, skip: false }]);
  });

  it("a task queued while the batch runs joins it", async () => {
    const { q, ends, log, task } = recorder();
    q.queue(async () => {
      log.push("first");
      q.queue(task("late", 0));
      await tick();
    });
    await q.idle();
    await q.idle();
    expect(log).toEqual(["first", "start late", "done late", "end 1"]);
    expect(ends).toHaveLength(1);
  });

  it("a failing task is reported and the chain goes on to the batch's end", async () => {
    const { q, log, task } = recorder();
    const first = q.queue(task("a", 0, true));
    q.queue(task("b", 0));
    await expect(first).resolves.toBeUndefined();
    await q.idle();
    expect(log).toEqual(["start a", "done a", "failed a", "start b", "done b", "end 1"]);
  });
});
