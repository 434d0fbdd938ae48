// The navigator's moves one at a time: a move starts only once the one
// before has answered (or failed to within the wait), none is dropped, and
// the page display is refreshed after each.
import { afterEach, describe, expect, it, vi } from "vitest";
import { moveQueue } from "../../../viewer/src/book/move_queue";

afterEach(() => vi.useRealTimers());

describe("the move queue", () => {
  it("starts each move after the answer to the one before, refreshing after each", async () => {
    const log: string[] = [];
    const answers: ((ok: boolean) => void)[] = [];
    const q = moveQueue(() => log.push("refresh"));
    const moves = [1, 2, 3].map((n) => q.queue((done) => (log.push(`start ${n}`), answers.push(done))));
    await Promise.resolve();
    expect(log).toEqual(["start 1"]);
    expect(q.pending()).toBe(3);
    answers[0](true);
    await moves[0];
    await Promise.resolve();
    expect(log).toEqual(["start 1", "refresh", "start 2"]);
    answers[1](false);
    await moves[1];
    answers[2](true);
    expect(await Promise.all(moves)).toEqual([true, false, true]);
    expect(log).toEqual(["start 1", "refresh", "start 2", "refresh", "start 3", "refresh"]);
    expect(q.pending()).toBe(0);
  });

  it("goes on past a move that never answers, and past one that throws", async () => {
    vi.useFakeTimers();
    const q = moveQueue(() => {}, 3000);
    const silent = q.queue(() => {});
    const throwing = q.queue(() => {
      throw new Error("no frame");
    });
    const last = q.queue((done) => done(true));
    await vi.advanceTimersByTimeAsync(3000);
    expect(await silent).toBe(false);
    expect(await throwing).toBe(false);
    expect(await last).toBe(true);
  });

  it("takes a late answer once only", async () => {
    vi.useFakeTimers();
    let answer: (ok: boolean) => void = () => {};
    const q = moveQueue(() => {}, 100);
    const first = q.queue((done) => (answer = done));
    await vi.advanceTimersByTimeAsync(100);
    answer(true);
    expect(await first).toBe(false);
  });
});
