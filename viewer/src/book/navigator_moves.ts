// Every move asked of the navigator (a page turn, a go) passes through one
// queue (./move_queue), so that a move never starts while the one before
// it is still under way; after each, the page display is brought up to date
// by whoever registered for it (the reader, from above).
import type { EpubNavigator } from "@readium/navigator";
import { moveQueue } from "./move_queue";
import { readerState } from "./state";

export const navigatorMoveHooks = {
  /** Runs after every move has answered: the live frame is read again and the page shown. */
  afterMove: (): void => {},
};

const queue = moveQueue(() => navigatorMoveHooks.afterMove());

/**
 * Queues a move of the navigator on view when its turn comes; resolves with
 * the navigator's answer, false when there is no navigator any more or the
 * answer never came.
 */
export function moveNavigator(move: (nav: EpubNavigator, done: (ok: boolean) => void) => void): Promise<boolean> {
  return queue.queue((done) => {
    const nav = readerState.navigator;
    if (!nav) return done(false);
    move(nav, done);
  });
}

/** Moves queued and not yet answered. */
export const pendingMoves = (): number => queue.pending();
