// When the resume point is written during a run of moves: `waitMs` after the
// last of them, so a burst writes once, but never later than `maxWaitMs`
// after the first move not yet written, so a reader who keeps turning (or a
// program killed while they do) still has a recent place on disk.
export interface SaveTimer {
  /** A move: the save waits for a pause, within the longest wait. */
  schedule(): void;
  /** A save still waiting is made now. */
  flush(): void;
  /** A save still waiting is dropped. */
  cancel(): void;
}

export function makeSaveTimer(save: () => void, waitMs: number, maxWaitMs: number, now: () => number = Date.now): SaveTimer {
  let timer: ReturnType<typeof setTimeout> | null = null;
  // The time of the first move since the last save, while one waits.
  let firstMove: number | null = null;

  const fire = () => {
    timer = null;
    firstMove = null;
    save();
  };
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    firstMove = null;
  };
  return {
    schedule() {
      const t = now();
      firstMove ??= t;
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(fire, Math.max(0, Math.min(waitMs, firstMove + maxWaitMs - t)));
    },
    flush() {
      if (timer === null) return;
      cancel();
      save();
    },
    cancel,
  };
}
