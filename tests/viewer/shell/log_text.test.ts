import { describe, expect, it, vi, afterEach } from "vitest";
import { errorTextAt, messageOf, valueText } from "../../../viewer/src/shell/log_text";
import { startConsoleForwarding } from "../../../viewer/src/shell/console_forward";

function chain(length: number): Error {
  let err = new Error("level " + length);
  for (let i = length - 1; i >= 0; i--) err = new Error("level " + i, { cause: err });
  return err;
}

const count = (text: string, part: string) => text.split(part).length - 1;

describe("error text", () => {
  it.each([
    // [value, expected]
    [{ name: "TypeError", message: "x is not a function" }, "TypeError: x is not a function"],
    [{ message: "" }, "Error"],
    [{ name: "", message: "plain" }, "Error: plain"],
    [{ name: 7, message: 8 }, "Error"],
    // stack beginning with the name is used alone
    [{ name: "RangeError", message: "bad", stack: "RangeError: bad\n    at f (a.js:1:1)\n\n" }, "RangeError: bad\n    at f (a.js:1:1)"],
    // WebKit-style stack without a head line gets the head in front
    [{ name: "Error", message: "boom", stack: "f@app://localhost/a.js:1:2\ng@app://localhost/a.js:3:4" }, "Error: boom\nf@app://localhost/a.js:1:2\ng@app://localhost/a.js:3:4"],
    // first stack line holding the message counts as a head
    [{ name: "X", message: "boom", stack: "Uncaught boom\n at y" }, "Uncaught boom\n at y"],
    [{ name: "X", message: "", stack: "at y" }, "X\nat y"],
  ])("%j", (value, expected) => {
    expect(errorTextAt(value as Record<string, unknown>, 0)).toBe(expected);
  });

  it("a chain of seven causes shows exactly five", () => {
    const text = valueText(chain(7));
    expect(count(text, "Caused by: ")).toBe(5);
    expect(text).toContain("level 5");
    expect(text).not.toContain("level 6");
  });

  it("a cyclic cause stops at five", () => {
    const err = new Error("loop") as Error & { cause?: unknown };
    err.cause = err;
    expect(count(valueText(err), "Caused by: ")).toBe(5);
  });

  it("a non-error cause is given as its text", () => {
    const text = valueText({ name: "E", message: "m", cause: { code: 3 } });
    expect(text).toBe("E: m\nCaused by: {\"code\":3}");
    expect(valueText({ message: "m", cause: "disk full" })).toBe("Error: m\nCaused by: disk full");
    expect(valueText({ message: "m", cause: null })).toBe("Error: m");
  });
});

describe("value text", () => {
  const cyclic: Record<string, unknown> = { a: 1 };
  cyclic.self = cyclic;
  it.each([
    ["text", "text"],
    [12, "12"],
    [null, "null"],
    [undefined, "undefined"],
    [{ a: [1, "b"] }, '{"a":[1,"b"]}'],
    [cyclic, "[object Object]"],
    [10n, "10"],
    [Symbol("s"), "Symbol(s)"],
  ])("%s", (value, expected) => {
    expect(valueText(value)).toBe(expected);
  });

  it("joins arguments with single spaces", () => {
    expect(messageOf(["book open failed:", "https://h/m.json", { message: "HTTP 500", name: "Error" }])).toBe(
      "book open failed: https://h/m.json Error: HTTP 500",
    );
  });
});

describe("console forwarding", () => {
  afterEach(() => vi.restoreAllMocks());

  it("calls the previous method, then sends one entry per call at the matching level", async () => {
    const seen: unknown[][] = [];
    const fake = {
      error: (...a: unknown[]) => seen.push(["error", ...a]),
      warn: (...a: unknown[]) => seen.push(["warn", ...a]),
      info: (...a: unknown[]) => seen.push(["info", ...a]),
      log: (...a: unknown[]) => seen.push(["log", ...a]),
    } as unknown as Console;
    const sent: [string, string][] = [];
    startConsoleForwarding(async (level, message) => {
      sent.push([level, message]);
    }, fake);
    fake.error("a", 1);
    fake.warn({ x: 1 });
    fake.info("i");
    fake.log("not forwarded");
    expect(seen).toEqual([["error", "a", 1], ["warn", { x: 1 }], ["info", "i"], ["log", "not forwarded"]]);
    expect(sent).toEqual([
      ["error", "a 1"],
      ["warning", '{"x":1}'],
      ["information", "i"],
    ]);
  });

  it("ignores a failed send, and a send that logs does not loop", async () => {
    const fake = { error: () => {}, warn: () => {}, info: () => {} } as unknown as Console;
    let calls = 0;
    startConsoleForwarding((level) => {
      calls++;
      if (level === "error") fake.error("inner");
      return Promise.reject(new Error("log down"));
    }, fake);
    fake.error("outer");
    await new Promise((r) => setTimeout(r, 0));
    expect(calls).toBe(1);
  });
});
