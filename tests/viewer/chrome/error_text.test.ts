import { describe, expect, it } from "vitest";
import {
  OPEN_FAILED_TEXT,
  openErrorText,
  rawErrorText,
  rememberOpenError,
  rememberedOpenError,
} from "../../../viewer/src/chrome/error_text";

// The remembered open error is page-wide state; the cases run in order.
describe("page error-text rule", () => {
  it.each([
    [new Error("HTTP 404"), OPEN_FAILED_TEXT],
    ["network down", OPEN_FAILED_TEXT],
    [new Error("서버에서 책을 받지 못했습니다. 서버가 켜져 있는지 확인해 주세요."), "서버에서 책을 받지 못했습니다. 서버가 켜져 있는지 확인해 주세요."],
    ["잘못된 책", "잘못된 책"],
    [{ message: "파일 없음" }, "파일 없음"],
    // Jamo alone are not Hangul syllables.
    ["\u1100\u1161", OPEN_FAILED_TEXT],
    [null, OPEN_FAILED_TEXT],
    [undefined, OPEN_FAILED_TEXT],
  ])("without a remembered error: %j", (err, expected) => {
    expect(openErrorText(err)).toBe(expected);
  });

  it("a remembered userMessage wins for 5,000 ms, then the error's own text counts again", () => {
    rememberOpenError("", 1000);
    expect(rememberedOpenError()).toBeNull();
    rememberOpenError("로컬 네트워크 항목을 허용해 주세요.", 10_000);
    expect(openErrorText(new Error("download failed"), 13_000)).toBe("로컬 네트워크 항목을 허용해 주세요.");
    expect(openErrorText(new Error("download failed"), 15_000)).toBe("로컬 네트워크 항목을 허용해 주세요.");
    expect(openErrorText(new Error("download failed"), 15_001)).toBe(OPEN_FAILED_TEXT);
    expect(openErrorText(new Error("책이 깨졌습니다."), 16_000)).toBe("책이 깨졌습니다.");
  });
});

describe("raw error text", () => {
  it.each([
    [new TypeError("Failed to fetch"), "TypeError: Failed to fetch"],
    ["no such file", "no such file"],
    [{ message: "m" }, "m"],
    [42, "42"],
  ])("%j", (err, expected) => {
    expect(rawErrorText(err)).toBe(expected);
  });
});
