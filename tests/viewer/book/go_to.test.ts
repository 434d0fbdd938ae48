// Going to a locator while the look is being laid out again: the go waits
// for the relayout and is then made, rather than dropped; one that waits
// too long gives up.
import { afterEach, describe, expect, it } from "vitest";
import { goLoop } from "../../../viewer/src/book/go_to";
import { readerState } from "../../../viewer/src/book/state";

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

function fakeNavigator(gone: string[]) {
  return {
    go(target: { href: string }, _animate: boolean, done: (ok: boolean) => void) {
      gone.push(target.href);
      done(true);
    },
  } as unknown as typeof readerState.navigator;
}

afterEach(() => {
  readerState.navigator = null;
  readerState.relayoutPending = false;
});

describe("a go during a relayout", () => {
  it("is made once the relayout is over", async () => {
    const gone: string[] = [];
    readerState.navigator = fakeNavigator(gone);
    readerState.relayoutPending = true;
    const going = goLoop({ href: "chapter_5.xhtml", type: "application/xhtml+xml" }, 20);
    await wait(200);
    expect(gone).toEqual([]);
    readerState.relayoutPending = false;
    expect(await going).toBe(true);
    expect(gone).toEqual(["chapter_5.xhtml"]);
  });

  it("gives way to a newer go while it waits", async () => {
    const gone: string[] = [];
    readerState.navigator = fakeNavigator(gone);
    readerState.relayoutPending = true;
    const first = goLoop({ href: "a.xhtml", type: "application/xhtml+xml" }, 20);
    await wait(60);
    const second = goLoop({ href: "b.xhtml", type: "application/xhtml+xml" }, 20);
    readerState.relayoutPending = false;
    expect(await Promise.all([first, second])).toEqual([false, true]);
    expect(gone).toEqual(["b.xhtml"]);
  });
});
