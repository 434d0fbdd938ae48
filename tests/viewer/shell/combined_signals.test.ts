import { describe, expect, it } from "vitest";
import { keepCombinedSignalsAlive } from "../../../viewer/src/shell/combined_signals";

// A scope of its own, so the process's AbortSignal stays as it was.
function scope() {
  class Signal extends AbortSignal {}
  Object.defineProperty(Signal, "any", { value: AbortSignal.any.bind(AbortSignal), writable: true, configurable: true });
  return { AbortSignal: Signal } as unknown as typeof globalThis;
}

describe("keepCombinedSignalsAlive", () => {
  it("holds a combined signal until any of its sources aborts, then lets it go", () => {
    const s = scope();
    const held = keepCombinedSignalsAlive(s);
    const a = new AbortController();
    const b = new AbortController();
    const combined = s.AbortSignal.any([a.signal, b.signal]);
    s.AbortSignal.any([b.signal]);
    expect(held()).toBe(2);
    b.abort("gone");
    expect(combined.aborted).toBe(true);
    expect(combined.reason).toBe("gone");
    expect(held()).toBe(0);
  });

  it("does not hold a signal that is aborted from the start, and installs once", () => {
    const s = scope();
    const held = keepCombinedSignalsAlive(s);
    const wrapped = s.AbortSignal.any;
    expect(keepCombinedSignalsAlive(s)).toBeTypeOf("function");
    expect(s.AbortSignal.any).toBe(wrapped);
    expect(s.AbortSignal.any([AbortSignal.abort()]).aborted).toBe(true);
    expect(held()).toBe(0);
  });
});
