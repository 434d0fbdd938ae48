// Tasks run one at a time in the order queued, in batches: a batch begins
// when the queue goes from idle to busy and ends when it is idle again. What
// `begin` answers (the reader's place) belongs to the batch, and so does the
// skip flag that any task of the batch may set. A failing task is reported
// and the chain goes on. No window is needed here.

export interface BatchEnd<M> {
  memo: M;
  /** Some task of the batch was queued with {relayout: false}. */
  skip: boolean;
}

export interface SerialQueueHooks<M> {
  begin(): M;
  failed(error: unknown): void;
  end(batch: BatchEnd<M>): void;
}

export interface SerialQueue {
  queue(task: () => unknown, options?: { relayout?: boolean }): Promise<void>;
  pending(): number;
  /** Settles once every task queued so far has run. */
  idle(): Promise<void>;
}

export function serialQueue<M>(hooks: SerialQueueHooks<M>): SerialQueue {
  let tail: Promise<void> = Promise.resolve();
  let pending = 0;
  let batch: BatchEnd<M> | null = null;
  return {
    pending: () => pending,
    idle: () => tail,
    queue(task, options = {}) {
      const current = pending === 0 || !batch ? (batch = { memo: hooks.begin(), skip: false }) : batch;
      if (options.relayout === false) current.skip = true;
      pending++;
      const run = tail.then(async () => {
        try {
          await task();
        } catch (e) {
          hooks.failed(e);
        } finally {
          pending--;
          if (pending === 0) {
            const done = batch as BatchEnd<M>;
            batch = null;
            hooks.end(done);
          }
        }
      });
      tail = run;
      return run;
    },
  };
}
