import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeSaveTimer } from "../../../viewer/src/bookmarks/save_timer";

beforeEach(() => vi.useFakeTimers({ now: 0 }));
afterEach(() => vi.useRealTimers());

// Moves at the given times (ms); the times at which a save is made, up to 10 s.
function savesFor(moves: number[]): number[] {
  const saves: number[] = [];
  const timer = makeSaveTimer(() => saves.push(Date.now()), 800, 2000);
  for (const at of moves) {
    vi.advanceTimersByTime(at - Date.now());
    timer.schedule();
  }
  vi.advanceTimersByTime(10000 - Date.now());
  return saves;
}

describe("the resume save timer", () => {
  it.each([
    ["one move", [0], [800]],
    ["a quick burst writes once, after its last move", [0, 200, 400, 600], [1400]],
    ["moves 0.7 s apart write every 2 s while they go on", [0, 700, 1400, 2100, 2800, 3500], [2000, 4100]],
    ["a pause longer than the wait ends a burst", [0, 900, 1800], [800, 1700, 2600]],
    ["a move that lands on the longest wait saves at once", [0, 700, 1400, 2000], [2000, 2800]],
  ])("%s", (_name, moves, saves) => {
    expect(savesFor(moves)).toEqual(saves);
  });

  it("flush writes a waiting save now and once; cancel drops it", () => {
    let saves = 0;
    const timer = makeSaveTimer(() => saves++, 800, 2000);
    timer.flush();
    expect(saves).toBe(0);
    timer.schedule();
    timer.flush();
    expect(saves).toBe(1);
    vi.advanceTimersByTime(5000);
    expect(saves).toBe(1);
    timer.schedule();
    timer.cancel();
    vi.advanceTimersByTime(5000);
    expect(saves).toBe(1);
  });
});
