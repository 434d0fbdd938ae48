// WebKitGTK collects a signal made by AbortSignal.any once nothing but a
// listener's { signal } option refers to it, and the listener then outlives
// the abort that should have removed it. pdf.js registers its drawing
// listeners that way: a stale one made the next ink stroke stop at its first
// point. Each combined signal is held here until it aborts, which is as long
// as a correct collector would keep it for its listeners.

type AnyOf = (signals: Iterable<AbortSignal>) => AbortSignal;

const KEPT = Symbol.for("brindalvoke.keptCombinedSignals");

/** Makes `AbortSignal.any` keep each signal it returns until that signal aborts; answers how many are held now. */
export function keepCombinedSignalsAlive(scope: typeof globalThis = globalThis): () => number {
  const Signal = scope.AbortSignal as typeof AbortSignal & { [KEPT]?: Set<AbortSignal> };
  const held = Signal?.[KEPT];
  if (held) return () => held.size;
  const anyOf = Signal?.any as AnyOf | undefined;
  if (typeof anyOf !== "function") return () => 0;
  const kept = new Set<AbortSignal>();
  Signal[KEPT] = kept;
  Signal.any = function any(signals: Iterable<AbortSignal>): AbortSignal {
    const signal = anyOf.call(Signal, signals);
    if (!signal.aborted) {
      kept.add(signal);
      signal.addEventListener("abort", () => kept.delete(signal), { once: true });
    }
    return signal;
  };
  return () => kept.size;
}
