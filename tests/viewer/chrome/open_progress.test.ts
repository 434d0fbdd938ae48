import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// A stand-in for the two elements the bar draws on.
function fakeBar() {
  const attrs = new Map<string, string>();
  const classes = new Set<string>();
  const bar = {
    hidden: true,
    classList: { toggle: (c: string, on: boolean) => (on ? classes.add(c) : classes.delete(c)) },
    setAttribute: (k: string, v: string) => attrs.set(k, v),
    removeAttribute: (k: string) => attrs.delete(k),
  };
  const fill = { style: { width: "", transition: "" } };
  const doc = { getElementById: (id: string) => (id === "open-progress" ? bar : id === "open-progress-fill" ? fill : null) };
  return { doc, bar, fill, attrs, classes };
}

let ui: ReturnType<typeof fakeBar>;
let progress: typeof import("../../../viewer/src/chrome/progress");

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  ui = fakeBar();
  vi.stubGlobal("document", ui.doc);
  progress = await import("../../../viewer/src/chrome/progress");
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("open progress bar", () => {
  it("the opening part never goes back: step 3 then step 2 stays at 60 %", () => {
    progress.step(3);
    progress.step(2);
    expect(ui.fill.style.width).toBe("60%");
    expect(ui.attrs.get("aria-valuenow")).toBe("60");
    expect(ui.bar.hidden).toBe(false);
  });

  it("a download at 80 % followed by step 1 jumps back to 20 % without sliding", () => {
    progress.download(80, 100);
    expect(progress.downloading()).toBe(true);
    expect(ui.fill.style.width).toBe("80%");
    progress.step(1);
    expect(ui.fill.style.width).toBe("20%");
    expect(ui.fill.style.transition).toBe("none");
    progress.step(2);
    expect(ui.fill.style.transition).toBe("");
  });

  it("a download without a total is indeterminate", () => {
    progress.download(10, null);
    expect(ui.classes.has("indeterminate")).toBe(true);
    expect(ui.fill.style.width).toBe("");
    expect(ui.attrs.has("aria-valuenow")).toBe(false);
    progress.download(150, 100);
    expect(ui.fill.style.width).toBe("100%");
  });

  it("downloaded turns into opening step 0 after 200 ms", () => {
    progress.downloaded();
    expect(ui.fill.style.width).toBe("100%");
    vi.advanceTimersByTime(200);
    expect(progress.downloading()).toBe(false);
    expect(ui.fill.style.width).toBe("0%");
  });

  it("a good end shows 100 % and hides after 250 ms; a failed end hides on the next turn", () => {
    progress.step(2);
    progress.end();
    expect(ui.fill.style.width).toBe("100%");
    vi.advanceTimersByTime(249);
    expect(ui.bar.hidden).toBe(false);
    vi.advanceTimersByTime(1);
    expect(ui.bar.hidden).toBe(true);

    progress.step(2);
    progress.end(false);
    expect(ui.fill.style.width).toBe("40%");
    vi.advanceTimersByTime(0);
    expect(ui.bar.hidden).toBe(true);
  });

  it("a new step cancels a pending hide", () => {
    progress.step(1);
    progress.end();
    progress.step(1);
    vi.advanceTimersByTime(300);
    expect(ui.bar.hidden).toBe(false);
  });

  it("a track's loading runs the bar without a fraction, and never takes over an opening's bar", () => {
    progress.busy();
    expect(ui.bar.hidden).toBe(false);
    expect(ui.classes.has("indeterminate")).toBe(true);
    progress.idle();
    vi.advanceTimersByTime(250);
    expect(ui.bar.hidden).toBe(true);

    progress.step(2);
    progress.busy();
    progress.idle();
    expect(ui.fill.style.width).toBe("40%");
    expect(ui.classes.has("indeterminate")).toBe(false);
    vi.advanceTimersByTime(300);
    expect(ui.bar.hidden).toBe(false);
  });
});
