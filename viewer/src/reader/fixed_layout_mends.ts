// Mends for the navigator's fixed-layout pages.
//
// Its page pool updates the pages on screen after every move: it shows the
// new page or spread, asking each page's frame to take the focus and
// waiting for the answer, then asks the pages left to let go of it and
// waits again. A page turn answers at once, before that update has run, so
// a quick run of turns starts updates that overlap: one asks a page to let
// go while another waits for that page's answer to "take the focus", and
// letting go closes the page's message channel, so the answer is lost and
// the update waits for ever. The pool then holds the pages it was showing,
// and closing the book waits for that update too: the next opening never
// gets past its tear-down. So the pool's updates run one after another
// (./navigator_mends), and a turn counts as done once its update is.
//
// A page that let go keeps its closed channel until the pool shows it
// again; asked to let go once more (closing the book asks every page), it
// would wait for an answer that channel can no longer receive. A page
// whose channel is closed has nothing left to let go of, so it answers at
// once.
import { FrameComms, FXLFrameManager, FXLFramePoolManager, type EpubNavigator } from "@readium/navigator";
import { mendPoolUpdates } from "./navigator_mends";
import { mendFixedLayoutPool } from "./fixed_layout_pool";

interface Channel {
  halt(): void;
  resume(): void;
  __closed?: boolean;
}

interface LettingGo {
  unfocus(): Promise<void>;
}

let mended = false;

export function mendFixedLayoutPages(): void {
  if (mended) return;
  mended = true;
  // Before the updates are made to queue: they queue the mended update.
  mendFixedLayoutPool();
  mendPoolUpdates(FXLFramePoolManager);
  const channel = FrameComms.prototype as unknown as Channel;
  const halt = channel.halt;
  const resume = channel.resume;
  channel.halt = function (this: Channel) {
    this.__closed = true;
    halt.call(this);
  };
  channel.resume = function (this: Channel) {
    this.__closed = false;
    resume.call(this);
  };
  const page = FXLFrameManager.prototype as unknown as LettingGo;
  const unfocus = page.unfocus;
  page.unfocus = function (this: LettingGo & { comms?: Channel }) {
    if (this.comms?.__closed) return Promise.resolve();
    return unfocus.call(this);
  };
}

interface UpdatedPool {
  __updates?: Promise<unknown>;
}

/** Resolves once the page pool has run every update asked of it so far. */
export function poolUpdated(nav: EpubNavigator): Promise<void> {
  let updates: Promise<unknown> | undefined;
  try {
    updates = (nav.pool as unknown as UpdatedPool).__updates;
  } catch {
    updates = undefined;
  }
  return Promise.resolve(updates).then(() => {});
}
