// The navigator's moves, one at a time. A move asked for while the one
// before is still under way (a quick run of key presses that crosses a
// chapter, a go while a chapter loads) is taken by the navigator as if the
// first had not happened: it measures from a chapter it is leaving, skips a
// chapter, or leaves two chapter frames on screen. So every move waits for
// the answer to the one before, none is dropped, and after each the page
// display is brought up to date. A move that never answers holds the line
// no longer than `MOVE_WAIT_MS`.

export const MOVE_WAIT_MS = 3000;

/** Starts a move; it calls `done` with the navigator's answer. */
export type Move = (done: (ok: boolean) => void) => void;

export interface MoveQueue {
  /** Runs the move after every move queued before it; resolves with its answer (false when it never came). */
  queue(move: Move): Promise<boolean>;
  /** Moves queued and not yet answered, the running one included. */
  pending(): number;
}

export function moveQueue(afterEach: () => void, waitMs = MOVE_WAIT_MS): MoveQueue {
  let tail: Promise<unknown> = Promise.resolve();
  let pending = 0;
  const runOne = (move: Move) =>
    new Promise<boolean>((resolve) => {
      let settled = false;
      const finish = (ok: boolean) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        resolve(ok);
      };
      const timer = setTimeout(() => finish(false), waitMs);
      try {
        move(finish);
      } catch (e) {
        console.warn("move", e);
        finish(false);
      }
    });
  return {
    pending: () => pending,
    queue(move) {
      pending++;
      const run = tail.then(async () => {
        try {
          return await runOne(move);
        } finally {
          pending--;
          try {
            afterEach();
          } catch (e) {
            console.warn("after move", e);
          }
        }
      });
      tail = run;
      return run;
    },
  };
}
